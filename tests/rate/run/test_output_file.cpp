#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/output_file.hpp"
#include "run/output_os.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Opened in binary so that the bytes compare exactly. A file that cannot be opened reads as an
// empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in dir: a write leaves nothing beside its file.
std::size_t entries(const fs::path& dir) {
  // Counts direct entries of any kind, so a FIFO or a leftover temporary file counts too.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(OutputFile, WrittenWholeOrNotAtAll) {
  scratch s;
  const std::string path = s.path("out.json");
  ASSERT_FALSE(write_whole(path, "old\n"));
  ASSERT_FALSE(write_whole(path, "new\n"));
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_EQ(entries(s.dir), 1u);

  // A write cut short by the file size limit (ulimit -f 1) keeps the old
  // file and says why; run in a child, whose limit is its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Has to come before the write: passing the file size limit raises SIGXFSZ, which by default
    // ends the process, and the child must survive to get the error "File too large".
    os_prepare_outputs();
    const rlimit one_block{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &one_block);
    // 4096 bytes against a limit of 1024, so the write cannot complete.
    const auto e = write_whole(path, std::string(4096, 'x'));
    // A failed expectation in the child would not reach the parent, so the result travels as the
    // exit status. _exit also skips the exit handlers and stream buffers inherited from the
    // parent.
    _exit(e && e->find("out.json: cannot be written: File too large") != std::string::npos ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_EQ(entries(s.dir), 1u);
}

// A file replaced keeps its mode, as one rewritten in place would; a link
// is written through, as a shell's redirection does: its target whole, in
// the target's own directory, the link left a link.
TEST(OutputFile, AReplacedFileKeepsItsModeAndALinkItsTarget) {
  scratch s;
  fs::create_directory(s.dir / "dated");
  const std::string target = s.path("dated/r.json"), link = s.path("latest.json");
  const struct {
    std::string path;  // written
    fs::perms mode;    // of the old target
  } cases[] = {
      {target, fs::perms::owner_read | fs::perms::owner_write},
      {link, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
  };
  fs::create_symlink("dated/r.json", link);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(write_whole(target, "old\n"));
    fs::permissions(target, c.mode);
    ASSERT_FALSE(write_whole(c.path, "new\n"));
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, c.mode);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entries(s.path("dated")), 1u);
    EXPECT_EQ(entries(s.dir), 2u);
  }
  // A link to a file not there yet makes it.
  fs::remove(target);
  ASSERT_FALSE(write_whole(link, "made\n"));
  EXPECT_EQ(slurp(target), "made\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(OutputFile, PathsThatCannotBeWrittenAreRefusedUpFront) {
  scratch s;
  const std::string fifo = s.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_FALSE(write_whole(s.path("old.json"), "x"));
  const struct {
    std::string path;
    std::string fault;  // empty: none
  } cases[] = {
      {s.path("new.json"), ""},
      {s.path("old.json"), ""},
      {"", "--json: the path is empty"},
      {s.path(""), "--json " + s.path("") + ": is a directory"},
      {s.dir.string(), "--json " + s.dir.string() + ": is a directory"},
      {"/proc/x.json", "--json /proc/x.json: cannot be written: "},
      {"/dev/full", "--json /dev/full: is a device, not a regular file"},
      {fifo, "--json " + fifo + ": is a FIFO, not a regular file"},
      {s.path("no/x.json"), "--json " + s.path("no/x.json") + ": no directory " + s.path("no")},
  };
  for (const auto& c : cases) {
    const auto fault = output_fault("--json", c.path);
    if (c.fault.empty()) {
      EXPECT_FALSE(fault) << c.path << ": " << *fault;
    } else {
      ASSERT_TRUE(fault) << c.path;
      // Only the beginning is compared, because the text after "cannot be written: " is the
      // system's own.
      EXPECT_EQ(fault->substr(0, c.fault.size()), c.fault);
    }
  }
  // The check leaves nothing behind, and the old file as it was.
  EXPECT_EQ(entries(s.dir), 2u);
  EXPECT_EQ(slurp(s.path("old.json")), "x");
  // The system's reason is said.
  EXPECT_NE(output_fault("--svg", "/proc/x.svg")->find(": cannot be written: "), std::string::npos);
}

// One file by any name: a link, a hard link, another spelling, a directory
// linked; for a file not there yet (an output, the store to be made), by its
// path as the write will make it.
TEST(OutputFile, TwoNamesOfOneFileAreOneFile) {
  scratch s;
  fs::create_directory(s.dir / "d");
  fs::create_symlink(s.dir / "d", s.dir / "link");
  const std::string a = s.path("d/a.json");
  ASSERT_FALSE(write_whole(a, "{}"));
  fs::create_hard_link(a, s.path("hard.json"));
  fs::create_symlink(a, s.path("sym.json"));
  fs::create_symlink(s.path("d/new.json"), s.path("dangling.json"));
  const std::string here = fs::relative(a, fs::current_path()).string();
  const struct {
    named_file first, then;
    std::string fault;  // empty: none
  } cases[] = {
      {{"--json", s.path("d/r.json"), true},
       {"--svg", s.path("d/../d/./r.json"), true},
       "--json and --svg name the same file, " + s.path("d/../d/./r.json")},
      {{"--json", s.path("d/r.json"), true},
       {"--svg", s.path("link/r.json"), true},
       "--json and --svg name the same file, " + s.path("link/r.json")},
      {{"--json", s.path("dangling.json"), true},
       {"--svg", s.path("d/new.json"), true},
       "--json and --svg name the same file, " + s.path("d/new.json")},
      {{"--json", s.path("d/r.json"), true}, {"--svg", s.path("d/r.svg"), true}, ""},
      {{"--svg", "-", true},
       {"--store", "./-", false, true},
       "--svg - and --store ./- name the same file: the output would replace what is read"},
      {{"--json", s.path("hard.json"), true},
       {"--collect", a},
       "--json " + s.path("hard.json") + " and --collect " + a +
           " name the same file: the output would replace what is read"},
      {{"--html", s.path("sym.json"), true},
       {"--store", a, false, true},
       "--html " + s.path("sym.json") + " and --store " + a +
           " name the same file: the output would replace what is read"},
      {{"--json", s.path("d/s.db"), true},
       {"--store", s.path("link/s.db"), false, true},
       "--json " + s.path("d/s.db") + " and --store " + s.path("link/s.db") +
           " name the same file: the output would replace what is read"},
      {{"--compare", a}, {"--compare", here}, "--compare: " + here + " is the same file as " + a},
      {{"--add", s.path("sym.json")},
       {"--add", s.path("hard.json")},
       "--add: " + s.path("hard.json") + " is the same file as " + s.path("sym.json")},
      {{"--collect", s.path("d/gone.txt")}, {"--collect", s.path("d/gone.txt")}, ""},
      {{"--store", s.path("d/s.db"), false, true}, {"--add", s.path("d/s.db")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.path + " " + c.then.path);
    EXPECT_EQ(shared_file_fault({c.first, c.then}).value_or(""), c.fault);
  }
  // The store and a file it is given to read, when both are there.
  EXPECT_TRUE(shared_file_fault({{"--store", a, false, true}, {"--add", s.path("hard.json")}}));
}

TEST(OutputFile, AStreamThatCannotBeWrittenIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Three bytes fit in the stream's buffer, and /dev/full refuses them only when they are really
  // written, so write_stream has to flush to see the error.
  EXPECT_EQ(write_stream(full, "{}\n", "standard output").value_or(""),
            "standard output: cannot be written: No space left on device");
  std::fclose(full);

  // A closed standard output as os_prepare_outputs holds it: a stream over
  // a descriptor open for reading only.
  std::FILE* closed = std::fopen("/dev/null", "w");
  ASSERT_NE(closed, nullptr);
  const int held = ::open("/dev/null", O_RDONLY);
  // Puts the read-only descriptor under the number the stream already uses; the stream still
  // accepts data, and the write below it fails with EBADF.
  ASSERT_EQ(::dup2(held, ::fileno(closed)), ::fileno(closed));
  ::close(held);
  EXPECT_EQ(write_stream(closed, "row\n", "standard output").value_or(""),
            "standard output: cannot be written: Bad file descriptor");
  std::fclose(closed);

  std::FILE* fine = std::fopen("/dev/null", "w");
  EXPECT_FALSE(write_stream(fine, "row\n", "standard output"));
  std::fclose(fine);
}

}  // namespace
