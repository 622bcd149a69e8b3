// Runs the closing pause (pause_probe) with standard input from /dev/null, a
// file, a pipe or a pseudo-terminal, and checks the exact bytes it wrote to
// standard output and which commands ran. Commands leave their trace by
// appending to the file named in $T.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/pause.hpp"

namespace {

const std::string P(pause_prompt);

enum class source { devnull, file, pipe, tty };
enum class sink { file, broken_pipe, closed };

struct pause_case {
  const char* name;
  source from;
  std::string input;
  std::string out;    // standard output, when it is a file
  std::string trace;  // what the commands appended to $T
  bool quiet;         // nothing expected on standard error
  sink to = sink::file;
};

// A command that appends the word to the trace.
std::string mark(const char* word) { return std::string("echo ") + word + " >>\"$T\""; }

// The command followed by a comment, to exactly size bytes.
std::string padded(const std::string& command, std::size_t size) {
  std::string s = command + " #";
  s.resize(size, 'x');
  return s;
}

// A 1500-byte line: one read of at most 1024 bytes takes a complete command,
// the next read the other 476 bytes and the line end. At offset 477 the first
// piece hides a command in its comment: it runs only if bytes of the first
// read leak into the second command.
std::string long_line() {
  return padded(mark("one"), 477) + padded(mark("stale"), 547) + padded(mark("two"), 476) + "\n";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class PauseRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "pauseXXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    trace = dir + "/trace";
    ::setenv("T", trace.c_str(), 1);
  }

  void TearDown() override {
    if (master >= 0) ::close(master);
    for (const char* f : {"/trace", "/input", "/out", "/err"}) ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());
  }

  // A pseudo-terminal in canonical mode without echo: each read of the slave
  // returns at most one line. The master stays open until the test ends.
  int open_tty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    slave_path = ::ptsname(master);
    const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &t);
    return slave;
  }

  int open_source(source from, const std::string& input) {
    switch (from) {
      case source::devnull:
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      case source::file: {
        std::ofstream(dir + "/input", std::ios::binary) << input;
        return ::open((dir + "/input").c_str(), O_RDONLY | O_CLOEXEC);
      }
      case source::pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;
        put(p[1], input);
        ::close(p[1]);
        return p[0];
      }
      case source::tty: {
        const int slave = open_tty();
        put(master, input);
        return slave;
      }
    }
    return -1;
  }

  // -1 for a closed standard output.
  int open_sink(sink to) {
    switch (to) {
      case sink::file:
        return ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      case sink::broken_pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;
        ::close(p[0]);
        return p[1];
      }
      case sink::closed:
        return -1;
    }
    return -1;
  }

  // Starts the probe on these streams. It starts with SIGUSR2 blocked and
  // SIGTERM ignored, a state its commands must not inherit. With a
  // controlling terminal it leads a session of its own on the slave.
  void start(int in, int out, bool controlling = false) {
    const int err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(err, 0);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (controlling) {
        ::setsid();
        in = ::open(slave_path.c_str(), O_RDWR);
      }
      ::dup2(in, 0);
      if (out >= 0) {
        ::dup2(out, 1);
      } else {
        ::close(1);
      }
      ::dup2(err, 2);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGUSR2);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      ::signal(SIGTERM, SIG_IGN);
      // Guards against a pause that never ends.
      ::alarm(30);
      ::execl(PAUSE_PROBE, "pause_probe", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in);
    if (out >= 0) ::close(out);
    ::close(err);
  }

  bool running() {
    if (!ended) ended = ::waitpid(pid, &status, WNOHANG) == pid;
    return !ended;
  }

  // Waits until the probe's file (relative to the temporary directory) holds
  // the text; false if the probe ended first.
  bool wait_for(const char* file, const std::string& text) {
    while (slurp(dir + file) != text) {
      if (!running()) return false;
      ::usleep(1000);
    }
    return true;
  }

  void finish() {
    if (!ended) {
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    ended = true;
  }

  std::string dir;
  std::string trace;
  std::string slave_path;
  int master = -1;
  pid_t pid = -1;
  bool ended = false;
  int status = 0;
};

class ClosingPause : public PauseRun, public ::testing::WithParamInterface<pause_case> {};

// Names the case in failure messages in place of a dump of its bytes.
void PrintTo(const pause_case& c, std::ostream* os) { *os << c.name; }

TEST_P(ClosingPause, PromptsReadsAndRuns) {
  const pause_case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(open_source(c.from, c.input), open_sink(c.to)));
  finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (c.to == sink::file) {
    EXPECT_EQ(slurp(dir + "/out"), c.out);
  }
  EXPECT_EQ(slurp(trace), c.trace);
  if (c.quiet) {
    EXPECT_EQ(slurp(dir + "/err"), "");
  }
}

const pause_case cases[] = {
    {"EmptyLineEndsAtOnce", source::tty, "\n" + mark("after") + "\n", P, "", true},
    {"CarriageReturnEndsAndTheRestOfTheReadIsDropped", source::pipe, "\r\n" + mark("after") + "\n",
     P, "", true},
    {"LineOfBlanksIsACommand", source::tty, "   \n\n", P + P, "", true},
    {"EndOfInputAtOnce", source::devnull, "", P, "", true},
    {"EmptyFile", source::file, "", P, "", true},
    {"FileWithCommandAndEmptyLineIsOneCommand", source::file, mark("one") + "\n\n", P + P, "one\n",
     true},
    // A reader of lines would stop at the empty line and never run "two".
    {"OneReadTakesAllTheFileHolds", source::file, mark("one") + "\n\n" + mark("two") + "\n", P + P,
     "one\ntwo\n", true},
    {"TerminalDeliversOneLinePerRead", source::tty,
     mark("one") + "\n" + mark("two") + "\n\n" + mark("three") + "\n", P + P + P, "one\ntwo\n",
     true},
    // 2048 bytes: two full reads, then the line end alone ends the pause.
    {"LongTerminalLineInFullPiecesThenItsEnd", source::tty,
     padded(mark("one"), 1024) + padded(mark("two"), 1024) + "\n", P + P + P, "one\ntwo\n", true},
    {"LongTerminalLineInPiecesThenEmptyLine", source::tty, long_line() + "\n", P + P + P,
     "one\ntwo\n", true},
    {"LongPipeInputInPieces", source::pipe, long_line(), P + P + P, "one\ntwo\n", true},
    {"ZeroByteCutsTheCommand", source::pipe,
     mark("one") + "\n" + std::string(1, '\0') + mark("two") + "\n", P + P, "one\n", true},
    {"ZeroFirstByteIsAnEmptyCommand", source::pipe, std::string(1, '\0') + mark("two") + "\n",
     P + P, "", true},
    // The shell's own "not found" goes to standard error; the pause says nothing.
    {"FailingAndMissingCommandsPromptAgain", source::tty, "false\nexit 7\nno_such_command_here\n\n",
     P + P + P + P, "", false},
    {"CommandOutputInOrderWithPrompts", source::tty, "echo hi\necho there\n\n",
     P + "hi\n" + P + "there\n" + P, "", true},
    {"CommandReadsStandardInput", source::tty, "read x; echo \"got $x\"\ndata\n\n",
     P + "got data\n" + P, "", true},
    // With SIGPIPE ignored, yes would complain on standard error.
    {"PipelineEndsAsInAShell", source::tty, "yes | head -n 1\n\n", P + "y\n" + P, "", true},
    // Each signal sent to a fresh shell ends it unless the command inherited
    // it ignored or blocked (the probe starts with SIGTERM ignored, SIGUSR2
    // blocked, and ignores SIGPIPE itself; dash clears a blocked mask on its
    // own, other shells keep it). The outer shell reports the deaths on
    // standard error.
    {"CommandStartsWithDefaultSignalState", source::tty,
     "for s in INT QUIT PIPE TERM USR2; do sh -c \"kill -$s \\$\\$; echo $s\"; done; echo done\n\n",
     P + "done\n" + P, "", false},
    // The commands still run after every prompt write failed; the echo to
    // the broken pipe is ended silently by SIGPIPE.
    {"BrokenPipeOnStandardOutput", source::tty,
     mark("one") + "\necho lost\n" + mark("two") + "\n\n", "", "one\ntwo\n", true,
     sink::broken_pipe},
    {"ClosedStandardOutput", source::tty, mark("one") + "\n" + mark("two") + "\n\n", "",
     "one\ntwo\n", true, sink::closed},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClosingPause, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

// ^C while a command runs stops the command; the pause prompts again.
TEST_F(PauseRun, InterruptStopsTheCommandNotThePause) {
  const int slave = open_tty();
  ASSERT_GE(slave, 0);
  ASSERT_NO_FATAL_FAILURE(start(slave, open_sink(sink::file), true));
  put(master, mark("started") + "; read x; " + mark("not") + "\n");
  ASSERT_TRUE(wait_for("/trace", "started\n"));
  // ^C also drops the terminal's pending input: the empty line waits for the
  // prompt that follows the stopped command.
  put(master, "\x03");
  ASSERT_TRUE(wait_for("/out", P + P));
  put(master, "\n");
  finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(dir + "/out"), P + P);
  EXPECT_EQ(slurp(trace), "started\n");
}

// A signal caught while the pause waits for input does not end it.
TEST_F(PauseRun, InterruptedReadIsRetried) {
  if (::access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc";
  const int slave = open_tty();
  ASSERT_GE(slave, 0);
  ASSERT_NO_FATAL_FAILURE(start(slave, open_sink(sink::file)));
  ASSERT_TRUE(wait_for("/out", P));
  // After the prompt the only place the probe sleeps is its read.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    const std::string s = slurp(stat);
    const auto at = s.rfind(')');
    ASSERT_NE(at, std::string::npos);
    if (s.compare(at, 3, ") S") == 0) break;
    ASSERT_TRUE(running());
    ::usleep(1000);
  }
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  ASSERT_TRUE(wait_for("/err", "!"));
  put(master, mark("after") + "\n\n");
  finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(dir + "/out"), P + P);
  EXPECT_EQ(slurp(trace), "after\n");
}

}  // namespace
