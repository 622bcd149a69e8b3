// relaxbench-rate under faults and hostile input, run end to end: fake
// programs (a few lines of sh printing a report the real benchmark wrote
// under the test's CPU-time shim), hostile files for --collect, signals and
// outputs that cannot be written. Each case ends within its limit or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks/figures.hpp"
#include "checks/reference.hpp"
#include "checks/report_reader.hpp"
#include "rate_process.hpp"
#include "schema_check.hpp"
#include "step/launch_os.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using clock_type = std::chrono::steady_clock;

const std::string rate = RATE_BINARY;
const std::string bench = RELAXBENCH_BINARY;

std::string words(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += " " + quoted(a);
  return out;
}

struct outcome {
  bool ended = false;  // within the limit
  int status = -1;     // exit status, -1 when it did not exit
  double seconds = 0;
  std::string out, err;
};

// sh -c command, its output streams into out and err of s unless the
// command sends them elsewhere, in a process group of its own; sig is sent
// to it after signal_after seconds (0: none). Killed, group and all, at the
// limit.
outcome run_sh(const scratch& s, const std::string& command, double limit, int sig = 0,
               double signal_after = 0) {
  const std::string sh = "/bin/sh", c = "-c";
  std::vector<char*> argv{const_cast<char*>(sh.c_str()), const_cast<char*>(c.c_str()),
                          const_cast<char*>(command.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, s.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, s.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  for (int g : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&dfl, g);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const auto t0 = clock_type::now();
  if (posix_spawn(&pid, sh.c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  outcome o;
  if (pid <= 0) return o;
  const auto since = [&] { return std::chrono::duration<double>(clock_type::now() - t0).count(); };
  bool signalled = sig == 0;
  int st = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &st, WNOHANG);
    if (got == pid) {
      o.ended = true;
      if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
      break;
    }
    if (!signalled && since() >= signal_after) {
      ::kill(pid, sig);
      signalled = true;
    }
    if (since() >= limit) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  o.seconds = since();
  o.out = slurp(s.path("out"));
  o.err = slurp(s.path("err"));
  return o;
}

std::string first_cpu() { return std::to_string(usable_cpus().at(0)); }

// A report the real benchmark wrote, once per process: the fake programs
// print it.
const std::string& real_report() {
  static const std::string report = [] {
    const std::string dir = ::testing::TempDir() + "relaxbench_faults_report";
    fs::create_directories(dir);
    const std::string path = dir + "/report.txt";
    const std::string command = "exec " + quoted(bench) + " </dev/null >" + quoted(path);
    const int rc = std::system(command.c_str());
    std::string bytes = rc == 0 ? slurp(path) : std::string();
    fs::remove_all(dir);
    return bytes;
  }();
  return report;
}

// The report as a file of s, and a program printing it after body.
std::string fake_program(const scratch& s, const std::string& body) {
  spill(s.path("report.txt"), real_report());
  const std::string path = s.path("program");
  spill(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string report_cat(const scratch& s) { return "cat " + quoted(s.path("report.txt")); }

bool gone(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

pid_t pid_in(const std::string& path) {
  std::ifstream in(path);
  pid_t p = -1;
  in >> p;
  return p;
}

TEST(RateFaults, TheReferenceResidualIsTheOneARealReportPrints) {
  const report_outcome r = read_report(real_report());
  ASSERT_TRUE(r.ok) << describe(r);
  EXPECT_EQ(reference_residual(), r.values.rehearsal_gosa);
  // And a real report's figures agree with each other.
  EXPECT_EQ(figures_fault(r.values).value_or(""), "");
  EXPECT_EQ(extents_fault(real_report()).value_or(""), "");
}

// A fake program's run: what it does before printing its report (or
// instead), the signal sent to the rate program and when, what must follow.
struct step_case {
  const char* what;
  const char* body;  // $LEFT names the file for the pid of what it leaves behind
  bool prints;       // the report follows body
  int sig;
  double after;
  int status;
  const char* err;  // on standard error (empty: anything)
};

TEST(RateFaults, EveryStepEndsAndEverySignalEndsIt) {
  const step_case cases[] = {
      {"a grandchild in its own session holding standard output",
       "setsid sleep 25 & echo $! >\"$LEFT\"; sleep 0.5", true, 0, 0, 0, ""},
      {"SIGTERM mid-step, a grandchild in its own session",
       "setsid sleep 25 & echo $! >\"$LEFT\"; exec sleep 30", false, SIGTERM, 1, 128 + SIGTERM, ""},
      {"SIGINT mid-step", "sleep 25 & echo $! >\"$LEFT\"; exec sleep 30", false, SIGINT, 1,
       128 + SIGINT, ""},
      {"SIGHUP with the report cut short",
       "printf ' partial\\r\\n'; setsid sleep 25 & echo $! >\"$LEFT\"; exec sleep 30", false,
       SIGHUP, 1, 128 + SIGHUP, ""},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch s;
    const std::string left = s.path("left");
    const std::string program = fake_program(
        s, "LEFT=" + quoted(left) + "\n" + c.body + (c.prints ? "\n" + report_cat(s) : ""));
    const outcome o = run_sh(
        s,
        "exec " + quoted(rate) +
            words({"--program", program, "--copies", "1", "--no-fill", "--cpus", first_cpu()}),
        c.sig ? c.after + 4 : 10, c.sig, c.after);
    ASSERT_TRUE(o.ended) << "still running after " << o.seconds << " s\n" << o.out << o.err;
    // The step did not wait for what the copy left behind.
    EXPECT_LT(o.seconds, c.sig ? c.after + 3 : 5) << o.out << o.err;
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    // What the copy left behind was ended with it.
    const pid_t p = pid_in(left);
    ASSERT_GT(p, 0);
    const auto until = clock_type::now() + std::chrono::seconds(3);
    while (!gone(p) && clock_type::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone(p)) << "process " << p << " left behind";
    if (!gone(p)) ::kill(p, SIGKILL);
  }
}

// The platform's own bound: a step that takes no notice of an interrupt
// (here a loop that waits for events without end) is ended with its copies
// and what they started, 128 + the signal, a line on standard error.
TEST(RateFaults, AStuckStepIsEndedByItsInterrupt) {
  scratch s;
  const std::string left = s.path("left");
  const std::string program =
      fake_program(s, "setsid sleep 25 & echo $! >" + quoted(left) + "\necho $$ >" +
                          quoted(s.path("copy")) + "\nexec sleep 30");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(s.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    os_install_interrupt_handling();
    std::string error;
    const int copy = os_start_copy(program, usable_cpus().at(0), error);
    if (copy < 0 || !os_release_copy(copy).empty()) _exit(3);
    while (!fs::exists(s.path("copy")) || !fs::exists(left)) os_wait_event(0.01);
    ::kill(::getpid(), SIGTERM);
    for (;;) os_wait_event(1);
  }
  ASSERT_GT(pid, 0);
  const auto t0 = clock_type::now();
  int st = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &st, WNOHANG)) == 0 &&
         clock_type::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (got != pid) ::kill(pid, SIGKILL), ::waitpid(pid, &st, 0);
  ASSERT_EQ(got, pid) << "the interrupt did not end it";
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM);
  EXPECT_EQ(slurp(s.path("err")), "relaxbench-rate: interrupted (signal 15)\n");
  for (const pid_t p : {pid_in(s.path("copy")), pid_in(left)}) {
    const auto until = clock_type::now() + std::chrono::seconds(3);
    while (!gone(p) && clock_type::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone(p)) << "process " << p << " outlived the run";
    if (!gone(p)) ::kill(p, SIGKILL);
  }
}

// The run loop says the interrupt before it returns 128 + signal.
TEST(RateFaults, AnInterruptIsSaidOnStandardError) {
  scratch s;
  const std::string program = fake_program(s, "exec sleep 30");
  const outcome o =
      run_sh(s,
             "exec " + quoted(rate) +
                 words({"--program", program, "--copies", "1", "--no-fill", "--cpus", first_cpu()}),
             6, SIGTERM, 1);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.status, 128 + SIGTERM);
  EXPECT_NE(o.err.find("relaxbench-rate: interrupted (signal 15)\n"), std::string::npos) << o.err;
}

// Copies that print a good report and exit at once, under steady load: the
// step hands over or fails with its reason, and its row is printed either
// way (the scripted step tests show the failure deterministically).
TEST(RateFaults, ShortCopiesUnderSteadyLoadEnd) {
  const std::vector<int> cpus = usable_cpus();
  if (cpus.size() < 3) GTEST_SKIP() << "needs three usable CPUs";
  scratch s;
  const std::string program = fake_program(s, report_cat(s));
  const std::string list =
      std::to_string(cpus[0]) + "," + std::to_string(cpus[1]) + "," + std::to_string(cpus[2]);
  const outcome o = run_sh(
      s, "exec " + quoted(rate) + words({"--program", program, "--copies", "3", "--cpus", list}),
      30);
  ASSERT_TRUE(o.ended) << o.out << o.err;
  EXPECT_LT(o.seconds, 20);
  EXPECT_NE(o.out.find("\n     3  "), std::string::npos) << o.out << o.err;
}

// A rate run's JSON of one step of one copy, made by running the program
// with a fake copy.
json rate_json(const scratch& s) {
  const std::string program = fake_program(s, report_cat(s));
  const outcome o = run_sh(s,
                           "exec " + quoted(rate) +
                               words({"--program", program, "--copies", "1", "--no-fill", "--cpus",
                                      first_cpu(), "--json", s.path("node.json")}),
                           20);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  return written_json(s.path("node.json"));
}

// A hostile file for --collect: its bytes, what must follow.
struct collect_case {
  const char* what;
  std::string (*bytes)(const json& node, const std::string& report);
  const char* file;  // its name
  bool svg;
  bool fails;         // exit status not 0
  std::string shown;  // in the table or on standard error (empty: anything)
};

void check_collect(const collect_case& c) {
  SCOPED_TRACE(c.what);
  scratch s;
  const json node = rate_json(s);
  fs::create_directories(fs::path(s.path(c.file)).parent_path());
  spill(s.path(c.file), c.bytes(node, real_report()));
  std::vector<std::string> args{"--collect", s.path(c.file)};
  if (c.svg) args.insert(args.end(), {"--svg", s.path("chart.svg")});
  const outcome o = run_sh(s, "exec " + quoted(rate) + words(args), 10);
  ASSERT_TRUE(o.ended) << "still running after " << o.seconds << " s";
  EXPECT_EQ(o.status != 0, c.fails) << o.status << "\n" << o.out << o.err;
  EXPECT_NE((o.out + o.err).find(c.shown), std::string::npos) << o.out << o.err;
  // Nothing read reaches the terminal as a control character.
  for (const std::string& text : {o.out, o.err})
    for (const char ch : text)
      ASSERT_TRUE(ch == '\n' || ch == '\r' ||
                  !(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f))
          << o.out << o.err;
  if (c.svg && fs::exists(s.path("chart.svg"))) {
    EXPECT_LT(fs::file_size(s.path("chart.svg")), 1u << 20);
  }
}

std::string with_host(json node, const std::string& host) {
  node["host"] = host;
  return node.dump(2);
}

TEST(RateFaults, HostileCollectedFilesAreShownSafely) {
  const collect_case cases[] = {
      {"control characters in a host name",
       [](const json& n, const std::string&) {
         return with_host(n, "evil\x1b[2J\x1b]0;owned\x07\nforged-node");
       },
       "node.json", false, false, "evil\\x1b[2J\\x1b]0;owned\\x07\\nforged-node"},
      {"a host name of 440 characters",
       [](const json& n, const std::string&) { return with_host(n, std::string(440, 'h')); },
       "node.json", false, false, std::string(440, 'h') + "      1       1"},
      {"a saved report at a path of about 460 characters",
       [](const json&, const std::string& r) { return r; },
       "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
       "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
       "dddddddddddddddddddddddddddddddddddddddd/"
       "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
       "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
       "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee/report.txt",
       false, false, "  ok\n"},
  };
  for (const collect_case& c : cases) check_collect(c);
}

// Files in another encoding are named as such; a node's own failure is
// carried to its row and the exit status; figures its runs do not make are
// refused before the table or the chart meets them.
TEST(RateFaults, HostileCollectedFilesAreRefused) {
  const collect_case cases[] = {
      {"a sum of 1.7e308 with --svg",
       [](const json& n, const std::string&) {
         json j = n;
         j["steps"][0]["aggregate_mflops"] = 1.7e308;
         return j.dump(2);
       },
       "node.json", true, true, "\"aggregate_mflops\" 1.7e+308 is not the sum of its runs' rates"},
      {"a run's rate of 3.4e38",
       [](const json& n, const std::string&) {
         json j = n;
         j["steps"][0]["runs"][0]["mflops"] = 3.4e38;
         return j.dump(2);
       },
       "node.json", true, true, "run 1: record 12: a rate of 3.4e+38 MFLOPS is outside"},
      {"a JSON with a UTF-8 byte-order mark",
       [](const json& n, const std::string&) { return "\xef\xbb\xbf" + n.dump(2); }, "node.json",
       false, true, "starts with a UTF-8 byte-order mark"},
      {"a report with a UTF-8 byte-order mark",
       [](const json&, const std::string& r) { return "\xef\xbb\xbf" + r; }, "report.txt", false,
       true, "starts with a UTF-8 byte-order mark"},
      {"a report in UTF-16, as PowerShell's redirection writes it",
       [](const json&, const std::string& r) {
         std::string out = "\xff\xfe";
         for (char ch : r) out += std::string{ch, '\0'};
         return out;
       },
       "report.txt", false, true,
       "is UTF-16 (little-endian), as PowerShell's redirection writes it; save it as UTF-8"},
      {"a node whose step failed",
       [](const json& n, const std::string&) {
         json j = n;
         // The step failed by its load copy; its counted copy passed.
         j["steps"][0]["ok"] = false;
         for (json& r : j["steps"][0]["repeats"]) {
           r["ok"] = false;
           r["load_error"] = "load copy on CPU 1: exit status 1";
         }
         return j.dump(2);
       },
       "node.json", false, true,
       "its step failed in its rate run: load copy on CPU 1: exit status 1"},
      {"a sum that disagrees with its copies",
       [](const json& n, const std::string&) {
         json j = n;
         j["steps"][0]["aggregate_mflops"] = 1e9;
         return j.dump(2);
       },
       "node.json", false, true, "1e+09"},
  };
  for (const collect_case& c : cases) check_collect(c);
}

// An output fault: the shell words around the rate program's, and what
// must follow.
struct output_case {
  const char* what;
  std::string before, after;  // before: in front of "exec rate"; after: its last words
  int status;
  const char* err;
  bool runs;  // a copy runs before the fault shows
};

// Every output path is checked before any copy starts (2), a write that
// fails after the run is said (2 for a file, 1 for standard output), and an
// old file stays whole.
TEST(RateFaults, OutputsAreWrittenWholeOrTheFaultIsSaid) {
  scratch s;
  const std::string fifo = s.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string program =
      fake_program(s, "touch " + quoted(s.path("ran")) + "\n" + report_cat(s));
  const std::string old = s.path("old.json");
  const output_case cases[] = {
      {"one file for --json and --svg", "", words({"--json", s.path("r"), "--svg", s.path("r")}), 2,
       "--json and --svg name the same file", false},
      {"--json - to a full standard output", "", words({"--json", "-"}) + " >/dev/full", 1,
       "standard output: cannot be written: No space left on device", true},
      {"--json - to a closed standard output", "", words({"--json", "-"}) + " >&-", 1,
       "standard output: cannot be written: Bad file descriptor", true},
      {"the table to a full standard output", "", " >/dev/full", 1,
       "standard output: cannot be written: No space left on device", true},
      {"an empty path", "", words({"--json", ""}), 2, "--json: the path is empty", false},
      {"/proc/x.json", "", words({"--json", "/proc/x.json"}), 2,
       "--json /proc/x.json: cannot be written: ", false},
      {"/dev/full", "", words({"--svg", "/dev/full"}), 2, "--svg /dev/full: is a device", false},
      {"a FIFO with no reader", "", words({"--json", fifo}), 2, ": is a FIFO", false},
      {"the --keep directory itself", "",
       words({"--keep", s.path("kept"), "--json", s.path("kept")}), 2, "name the same file", false},
      {"a write cut short by ulimit -f 1", "ulimit -f 1; ", words({"--json", old}), 2,
       "cannot be written: File too large", true},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(s.path("ran"));
    spill(old, "{\"old\": true}\n");
    const outcome o = run_sh(
        s,
        c.before + "exec " + quoted(rate) +
            words({"--program", program, "--copies", "1", "--no-fill", "--cpus", first_cpu()}) +
            c.after,
        10);
    EXPECT_TRUE(o.ended) << "still running after " << o.seconds << " s";
    if (!o.ended) continue;
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    EXPECT_EQ(fs::exists(s.path("ran")), c.runs);
    // The old file is whole, and nothing is left beside it.
    EXPECT_EQ(slurp(old), "{\"old\": true}\n");
    for (const auto& e : fs::directory_iterator(s.dir)) EXPECT_NE(e.path().extension(), ".part");
  }
}

// A closed pipe, a full or closed standard output: the files are still
// written, the fault is said with its reason, status 1 (never SIGPIPE's 141
// or a silent 0), in a run, a collect and a compare alike.
TEST(RateFaults, ALostStandardOutputIsSaidAndTheFilesAreWritten) {
  scratch s;
  // The copy reports only once the reader of the pipe has gone, so that the
  // row's write meets a closed pipe, every time.
  const std::string program = fake_program(
      s, "while [ ! -e " + quoted(s.path("closed")) + " ]; do sleep 0.01; done\n" + report_cat(s));
  const std::string run =
      quoted(rate) + words({"--program", program, "--copies", "1", "--no-fill", "--cpus",
                            first_cpu(), "--json", s.path("r.json"), "--svg", s.path("r.svg")});
  const outcome piped = run_sh(
      s,
      "( " + run + " 2>" + quoted(s.path("run.err")) + "; echo $? >" + quoted(s.path("status")) +
          " ) | ( head -c 1 >/dev/null; exec <&-; touch " + quoted(s.path("closed")) + " )",
      20);
  ASSERT_TRUE(piped.ended);
  EXPECT_EQ(slurp(s.path("status")), "1\n");
  EXPECT_NE(slurp(s.path("run.err")).find("standard output: cannot be written: Broken pipe"),
            std::string::npos)
      << slurp(s.path("run.err"));
  ASSERT_TRUE(fs::exists(s.path("r.json")));
  EXPECT_TRUE(fs::exists(s.path("r.svg")));
  const std::string a = s.path("r.json");
  // A file is not compared with itself: a copy of it is.
  const std::string b = s.path("copy.json");
  fs::copy_file(a, b);

  const struct {
    const char* what;
    std::string args;
    const char* err;
  } cases[] = {
      {"--compare to a full output", words({"--compare", a, b}) + " >/dev/full",
       "standard output: cannot be written: No space left on device"},
      {"--compare --json - to a full output",
       words({"--compare", a, b, "--json", "-"}) + " >/dev/full",
       "standard output: cannot be written: No space left on device"},
      {"--compare --json - to a closed output", words({"--compare", a, b, "--json", "-"}) + " >&-",
       "standard output: cannot be written: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const outcome o = run_sh(s, "exec " + quoted(rate) + c.args, 10);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

// What was read or typed is never printed raw: --compare's files, hosts
// and provenance, the names in refusals of --program, --json, --cpus and
// unknown options. The same file twice, by any name, is refused.
TEST(RateFaults, CompareAndRefusalsShowWhatWasReadEscaped) {
  scratch s;
  const std::string program = fake_program(s, report_cat(s));
  const outcome made =
      run_sh(s,
             "exec " + quoted(rate) +
                 words({"--program", program, "--copies", "1", "--no-fill", "--cpus", first_cpu(),
                        "--repeat", "3", "--json", s.path("a.json")}),
             30);
  ASSERT_TRUE(made.ended && made.status == 0) << made.err;
  json doc = written_json(s.path("a.json"));
  doc["host"] = "evil\x1b]0;owned\x07";
  doc["system"]["kernel"] = "6.1\r\n  forged line\x1b[2J";
  doc["system"]["cpu_model"] = "cpu\x1b[31m";
  const std::string evil = s.path("evil\x1b[1m.json");
  spill(evil, doc.dump(2));
  const auto raw = [](const std::string& t) {
    return t.find('\x1b') != std::string::npos || t.find('\x07') != std::string::npos ||
           t.find('\r') != std::string::npos;
  };
  const outcome cmp =
      run_sh(s, "exec " + quoted(rate) + words({"--compare", s.path("a.json"), evil}), 10);
  ASSERT_TRUE(cmp.ended);
  EXPECT_EQ(cmp.status, 0) << cmp.err;
  EXPECT_FALSE(raw(cmp.out)) << cmp.out;
  EXPECT_NE(cmp.out.find("6.1\\r\\n  forged line\\x1b[2J"), std::string::npos) << cmp.out;
  EXPECT_EQ(cmp.out.find("\n  forged line"), std::string::npos) << cmp.out;

  fs::create_symlink(s.path("a.json"), s.path("link.json"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {"--program", {"--program", "bad\x1b]0;x\x07"}, "--program: bad\\x1b]0;x\\x07 is missing"},
      {"--json", {"--json", "/nonexistent\x1b[2J/r.json"}, "\\x1b[2J"},
      {"--cpus", {"--cpus", "0,\x1b[2J"}, "--cpus: \"\\x1b[2J\""},
      {"an unknown option", {"--bo\x1b]0;x\x07gus"}, "--bo\\x1b]0;x\\x07gus"},
      {"a compared file's name",
       {"--compare", s.path("a.json"), s.path("no\x1b.json")},
       "no\\x1b.json"},
      {"one file by a link",
       {"--collect", s.path("a.json"), s.path("link.json")},
       "link.json is the same file as "},
      {"one file by another path",
       {"--collect", s.path("a.json"), s.dir.string() + "/./a.json"},
       "is the same file as "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const outcome o = run_sh(s, "exec " + quoted(rate) + words(c.args), 10);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_FALSE(raw(o.err)) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

// No mode writes over the store or a file it reads, by any name (another
// spelling, a link, a hard link), nor reads one file twice: refused before
// anything runs or is written, 2, every byte as it was.
TEST(RateFaults, NoOutputReplacesTheStoreOrAnInput) {
  scratch s;
  const std::string program =
      fake_program(s, "touch " + quoted(s.path("ran")) + "\n" + report_cat(s));
  const std::string run = quoted(rate) + words({"--program", program, "--copies", "1", "--no-fill",
                                                "--cpus", first_cpu()});
  const std::string a = s.path("a.json"), b = s.path("b.json"), db = s.path("s.db");
  const outcome made = run_sh(s, "exec " + run + words({"--json", a}), 20);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  fs::copy_file(a, b);
  const outcome added = run_sh(s, "exec " + quoted(rate) + words({"--store", db, "--add", a}), 10);
  // Built without SQLite, the store's cases are left out.
  const bool store = added.status == 0;
  if (!store) {
    ASSERT_NE(added.err.find("built without the store"), std::string::npos) << added.err;
  }
  const std::string r1 = s.path("r1.txt"), r2 = s.path("r2.txt");
  spill(r1, real_report());
  spill(r2, real_report());
  fs::create_symlink(b, s.path("link.json"));
  fs::create_hard_link(r1, s.path("hard.txt"));
  const struct {
    const char* what;
    std::string command;
    std::string kept;  // a file whose bytes must stay
    std::string err;
    bool needs_store = false;
  } cases[] = {
      {"the history's page over the store",
       quoted(rate) + words({"--store", db, "--history", "--html", db}), db,
       "name the same file: the output would replace what is read", true},
      {"a run's JSON over its store",
       run + words({"--store", db, "--json", s.dir.string() + "/./s.db"}), db,
       "name the same file: the output would replace what is read", true},
      {"a comparison's JSON over a candidate",
       quoted(rate) + words({"--compare", a, b, "--json", b}), b,
       "--json " + std::string(b) + " and --compare " + b + " name the same file"},
      {"a page over a candidate by a link",
       quoted(rate) + words({"--compare", a, b, "--html", s.path("link.json")}), b,
       "name the same file"},
      {"a collect's JSON over a report", quoted(rate) + words({"--collect", r1, r2, "--json", r1}),
       r1, "name the same file"},
      {"a collect's chart over a report by a hard link",
       quoted(rate) + words({"--collect", r1, r2, "--svg", s.path("hard.txt")}), r1,
       "name the same file"},
      {"a file compared with itself",
       quoted(rate) + words({"--compare", a, s.dir.string() + "/./a.json"}), a,
       "is the same file as " + a},
      {"a file added twice", quoted(rate) + words({"--store", db, "--add", b, s.path("link.json")}),
       db, "is the same file as " + b, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_store && !store) continue;
    fs::remove(s.path("ran"));
    const std::string before = slurp(c.kept);
    ASSERT_FALSE(before.empty());
    const outcome o = run_sh(s, "exec " + c.command, 10);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    EXPECT_EQ(slurp(c.kept), before);
    EXPECT_FALSE(fs::exists(s.path("ran")));
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
