// relaxbench-rate run as a user would, with copies of the real benchmark. The
// test's environment preloads a shim that speeds up the copies' CPU time, so
// that a step takes about a second; the copies inherit it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rate_process.hpp"
#include "schema_check.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string rate = RATE_BINARY;
const std::string bench = RELAXBENCH_BINARY;

// An executable sh script.
std::string script(const scratch& s, const std::string& name, const std::string& body) {
  const std::string path = s.path(name);
  spill(path, "#!/bin/sh\n" + body, fs::perms::owner_all | fs::perms::group_read);
  return path;
}

// The rate program started with these arguments, standard input at its end,
// its output streams into files of s, the interrupts at their defaults
// whatever this process was given.
pid_t start(const scratch& s, const std::vector<std::string>& args,
            const std::string& program = rate) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (s.path("out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, (s.path("err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&dfl, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

struct outcome {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string out, err;
  long max_rss_kb = 0;  // the rate program's own peak memory
};

outcome finish(const scratch& s, pid_t pid) {
  outcome o;
  int st = 0;
  rusage ru{};
  if (pid > 0 && ::wait4(pid, &st, 0, &ru) == pid && WIFEXITED(st)) o.status = WEXITSTATUS(st);
  o.max_rss_kb = ru.ru_maxrss;
  o.out = slurp(s.path("out"));
  o.err = slurp(s.path("err"));
  return o;
}

outcome run(const scratch& s, const std::vector<std::string>& args,
            const std::string& program = rate) {
  return finish(s, start(s, args, program));
}

// The first two CPUs this test may use; empty when it has fewer.
std::vector<int> two_cpus() {
  std::vector<int> cpus = usable_cpus();
  if (cpus.size() < 2) return {};
  cpus.resize(2);
  return cpus;
}

std::string cpu_list(const std::vector<int>& cpus) {
  return std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
}

// The lines of a report, split at CR LF; the prompt is the rest.
std::vector<std::string> records(const std::string& report, std::string& rest) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = report.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(report.substr(from, at - from));
  rest = report.substr(from);
  return lines;
}

// The number after a label in a record.
double number_after(const std::string& line, const std::string& label) {
  const std::size_t at = line.find(label);
  return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + label.size(), nullptr);
}

// Well-formed XML as far as a chart needs: every element closed in order,
// one root, attributes quoted, no stray '<' or '&'.
bool well_formed(const std::string& x, std::string& why) {
  std::vector<std::string> open;
  bool had_root = false;
  std::size_t i = 0;
  if (x.compare(0, 5, "<?xml") == 0) i = x.find("?>") + 2;
  while (i < x.size()) {
    if (x[i] != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(x[i])))
        return why = "text outside the root", false;
      if (x[i] == '&') {
        const std::size_t semi = x.find(';', i);
        const std::string ent = x.substr(i, semi == std::string::npos ? 0 : semi - i + 1);
        if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" &&
            ent != "&apos;" && ent.compare(0, 2, "&#") != 0)
          return why = "bad entity at " + std::to_string(i), false;
      }
      ++i;
      continue;
    }
    if (x.compare(i, 4, "<!--") == 0) {
      const std::size_t end = x.find("-->", i);
      if (end == std::string::npos) return why = "open comment", false;
      i = end + 3;
      continue;
    }
    const std::size_t end = x.find('>', i);
    if (end == std::string::npos) return why = "open tag", false;
    std::string tag = x.substr(i + 1, end - i - 1);
    i = end + 1;
    if (std::count(tag.begin(), tag.end(), '"') % 2 != 0 || tag.find('<') != std::string::npos)
      return why = "bad tag <" + tag + ">", false;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return why = "mismatched </" + tag, false;
      open.pop_back();
      continue;
    }
    const bool empty = tag.back() == '/';
    const std::string name = tag.substr(0, tag.find_first_of(" \t\n/"));
    if (open.empty() && had_root) return why = "second root <" + name + ">", false;
    had_root = true;
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) return why = "unclosed <" + open.back() + ">", false;
  return had_root || (why = "no root", false);
}

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RateEndToEnd, TwoStepsKeptAsJsonAndChartThenCollected) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  const int a = cpus[0], b = cpus[1];
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  const std::string keep = s.path("kept");
  fs::create_directory(keep);
  const outcome o = run(s, {"--program", bench, "--copies", "1,2", "--cpus", cpu_list(cpus),
                            "--keep", keep, "--json", s.path("r.json"), "--svg", s.path("r.svg")});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // Standard error is a file: the plan's estimate, no progress line, and
  // every copy passed.
  EXPECT_EQ(o.err,
            "relaxbench-rate: 2 steps of 1 run, about 65 s a run (the benchmark's minute, its "
            "set-up and rehearsal): about 2 min in all\n");

  // One file per copy and step, nothing else.
  const std::vector<std::string> names{"copies-1.cpu-" + std::to_string(a) + ".txt",
                                       "copies-2.cpu-" + std::to_string(a) + ".txt",
                                       "copies-2.cpu-" + std::to_string(b) + ".txt"};
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(keep)) found.push_back(e.path().filename());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);

  const json j = written_json(s.path("r.json"));
  EXPECT_EQ(j.at("program"), bench);
  ASSERT_EQ(j.at("steps").size(), 2u);
  const std::vector<std::vector<int>> step_cpus{{a}, {a, b}};
  for (std::size_t k = 0; k < 2; ++k) {
    const json& step = j["steps"][k];
    SCOPED_TRACE("step " + std::to_string(k + 1));
    EXPECT_EQ(step.at("copies"), k + 1);
    ASSERT_EQ(step.at("runs").size(), k + 1);
    double sum = 0.0;
    for (std::size_t c = 0; c <= k; ++c) {
      const json& r = step["runs"][c];
      EXPECT_EQ(r.at("cpu"), step_cpus[k][c]);
      EXPECT_TRUE(r.at("file").is_null());
      EXPECT_EQ(r.at("ok"), true);
      EXPECT_TRUE(r.at("error").is_null());
      // The run's numbers are the kept report's printed ones.
      const std::string kept = slurp(keep + "/copies-" + std::to_string(k + 1) + ".cpu-" +
                                     std::to_string(step_cpus[k][c]) + ".txt");
      std::string prompt;
      const auto rec = records(kept, prompt);
      ASSERT_EQ(rec.size(), 13u) << kept;
      EXPECT_EQ(prompt.rfind("Pause", 0), 0u) << prompt;
      EXPECT_FLOAT_EQ(r.at("mflops").get<float>(),
                      static_cast<float>(number_after(rec[11], "MFLOPS:")));
      EXPECT_FLOAT_EQ(r.at("seconds").get<float>(),
                      static_cast<float>(number_after(rec[11], "time(s):")));
      EXPECT_EQ(r.at("sweeps").get<double>(), number_after(rec[9], "executed for"));
      EXPECT_FLOAT_EQ(r.at("gosa").get<float>(),
                      static_cast<float>(number_after(rec[10], "Gosa :")));
      sum += r["mflops"].get<double>();
    }
    EXPECT_NEAR(step.at("aggregate_mflops").get<double>(), sum, sum * 1e-9);
    EXPECT_NEAR(step.at("score").get<double>(), sum / 82.84, sum * 1e-9);
    EXPECT_GE(step.at("overlap").get<double>(), 0.0);
    EXPECT_LE(step.at("overlap").get<double>(), 1.0);
  }
  EXPECT_EQ(j["steps"][0].at("efficiency").get<double>(), 1.0);
  EXPECT_GT(j["steps"][1].at("efficiency").get<double>(), 0.0);
  // Steady load by default; one copy needs no load copy, two need some.
  EXPECT_EQ(j["steps"][1].at("fill"), true);
  EXPECT_EQ(j["steps"][0].at("load_copies"), 0);
  EXPECT_GE(j["steps"][1].at("load_copies").get<int>(), 1);

  // The chart is XML a browser and xmllint take.
  const std::string svg = slurp(s.path("r.svg"));
  std::string why;
  EXPECT_TRUE(well_formed(svg, why)) << why;
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("http://www.w3.org/2000/svg"), std::string::npos);
  if (have("xmllint")) {
    EXPECT_EQ(std::system(("xmllint --noout " + quoted(s.path("r.svg"))).c_str()), 0);
  }

  // The kept reports of step 2, summarised as another launcher's files,
  // give that step's numbers.
  const std::string f1 = keep + "/" + names[1], f2 = keep + "/" + names[2];
  const outcome c = run(s, {"--collect", f1, f2, "--json", s.path("c.json")});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  const json cj = written_json(s.path("c.json"));
  EXPECT_TRUE(cj.at("program").is_null());
  ASSERT_EQ(cj.at("steps").size(), 1u);
  const json& cs = cj["steps"][0];
  EXPECT_EQ(cs.at("copies"), 2);
  EXPECT_EQ(cs.at("aggregate_mflops"), j["steps"][1]["aggregate_mflops"]);
  EXPECT_EQ(cs.at("score"), j["steps"][1]["score"]);
  EXPECT_TRUE(cs.at("overlap").is_null());
  ASSERT_EQ(cs.at("runs").size(), 2u);
  for (std::size_t c2 = 0; c2 < 2; ++c2) {
    EXPECT_EQ(cs["runs"][c2].at("file"), c2 == 0 ? f1 : f2);
    EXPECT_TRUE(cs["runs"][c2].at("cpu").is_null());
    for (const char* key : {"mflops", "seconds", "sweeps", "gosa"})
      EXPECT_EQ(cs["runs"][c2].at(key), j["steps"][1]["runs"][c2].at(key)) << key;
  }
}

TEST(RateEndToEnd, KeptReportsAreTheBytesTheCopiesWrote) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  fs::create_directory(s.path("kept"));
  fs::create_directory(s.path("seen"));
  // Each copy's output also goes to a file of its own on the way.
  const std::string tee =
      script(s, "tee-bench", quoted(bench) + " | tee " + quoted(s.path("seen")) + "/$$\n");
  const outcome o = run(
      s, {"--program", tee, "--copies", "2", "--cpus", cpu_list(cpus), "--keep", s.path("kept")});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  std::vector<std::string> kept, seen;
  for (const auto& e : fs::directory_iterator(s.path("kept"))) kept.push_back(slurp(e.path()));
  for (const auto& e : fs::directory_iterator(s.path("seen"))) seen.push_back(slurp(e.path()));
  // The load copies wrote too; the kept reports are the counted copies'.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_GT(seen.size(), kept.size());
  for (const std::string& k : kept)
    EXPECT_NE(std::find(seen.begin(), seen.end(), k), seen.end()) << k;
}

// One copy runs the benchmark, the other (on the second CPU) goes wrong in
// one way: the step fails, the message names that copy and its CPU, and the
// good copy's result is still there.
TEST(RateEndToEnd, AFailingCopyFailsItsStepAndIsNamed) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  struct failing {
    const char* name;
    std::string body;  // what the copy on the second CPU runs
    const char* said;  // part of the message
  };
  const std::string b = quoted(bench);
  const failing cases[] = {
      {"cut report", b + " | head -n 9\n", "record 10"},
      {"killed by a signal", b + " | head -n 3\nkill -TERM $$\n", "signal 15"},
      {"exit status", b + "\nexit 3\n", "exit status 3"},
      {"standard error", b + "\necho trouble >&2\n", "trouble"},
      // Another residual after the rehearsal: other arithmetic.
      {"residual", b + " | sed '5s/E-0\\([0-9]\\)/E-1\\1/'\n", "record 5"},
  };
  const std::string second = std::to_string(cpus[1]);
  for (const failing& f : cases) {
    SCOPED_TRACE(f.name);
    scratch s;
    ASSERT_FALSE(s.dir.empty());
    const std::string program =
        script(s, "copy",
               "cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)\n"
               "if [ \"$cpu\" != " +
                   second + " ]; then exec " + b + "; fi\n" + f.body);
    // The counted copies alone: under steady load a load copy on that CPU
    // would fail first (see the test below).
    const outcome o = run(s, {"--program", program, "--copies", "2", "--cpus", cpu_list(cpus),
                              "--json", s.path("r.json"), "--no-fill"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string all = o.out + o.err;
    const std::size_t at = all.find("on CPU " + second);
    ASSERT_NE(at, std::string::npos) << all;
    const std::string line = all.substr(at, all.find('\n', at) - at);
    EXPECT_NE(line.find(f.said), std::string::npos) << line;
    EXPECT_EQ(all.find("on CPU " + std::to_string(cpus[0])), std::string::npos) << all;

    const json j = written_json(s.path("r.json"));
    ASSERT_EQ(j.at("steps").size(), 1u);
    const json& runs = j["steps"][0].at("runs");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].at("ok"), true);
    EXPECT_GT(runs[0].at("mflops").get<double>(), 0.0);
    EXPECT_EQ(runs[1].at("ok"), false);
    EXPECT_TRUE(runs[1].at("error").is_string());
    // The failed copy enters no sum; its warning is its failure alone.
    EXPECT_EQ(j["steps"][0].at("aggregate_mflops"), runs[0].at("mflops"));
    EXPECT_EQ(j["steps"][0].at("measured_copies"), 1);
    EXPECT_EQ(all.find("another program shared it"), std::string::npos) << all;
  }
}

std::string host_name() {
  char name[257] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// A cluster of two nodes on this machine: two rate runs at once on disjoint
// CPUs, each writing its JSON as a node does, their hosts then told apart as
// two machines' would be, and the two files collected.
TEST(RateEndToEnd, TwoNodesRunApartAndCollected) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  scratch sa, sb;  // each run's output streams
  const std::string ja = s.path("rate.a.json"), jb = s.path("rate.b.json");
  const pid_t a = start(sa, {"--program", bench, "--cpus", std::to_string(cpus[0]), "--json", ja});
  const pid_t b = start(sb, {"--program", bench, "--cpus", std::to_string(cpus[1]), "--json", jb});
  const outcome oa = finish(sa, a), ob = finish(sb, b);
  ASSERT_EQ(oa.status, 0) << oa.out << oa.err;
  ASSERT_EQ(ob.status, 0) << ob.out << ob.err;

  double sum = 0;
  int k = 0;
  for (const std::string& file : {ja, jb}) {
    json j = written_json(file);
    // The run names its node and the CPUs it was given.
    EXPECT_EQ(j.at("host"), host_name());
    EXPECT_EQ(j.at("cpus"), json::array({cpus[static_cast<std::size_t>(k)]}));
    // Its default steps: one copy, then one per CPU, here one again.
    ASSERT_EQ(j.at("steps").size(), 2u);
    sum += j["steps"][1].at("aggregate_mflops").get<double>();
    j["host"] = k == 0 ? "node-a" : "node-b";
    std::ofstream(file, std::ios::binary) << j.dump(2);
    ++k;
  }

  const outcome c = run(s, {"--collect", ja, jb, "--json", s.path("c.json")});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_NE(c.out.find("\nnode-a "), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\nnode-b "), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\ntotal "), std::string::npos) << c.out;
  const json cj = written_json(s.path("c.json"));
  // The machine that collected, apart from the nodes it names.
  EXPECT_EQ(cj.at("host"), host_name());
  ASSERT_EQ(cj.at("steps").size(), 1u);
  EXPECT_EQ(cj["steps"][0].at("copies"), 2);
  EXPECT_NEAR(cj["steps"][0].at("aggregate_mflops").get<double>(), sum, sum * 1e-12);
  ASSERT_EQ(cj.at("nodes").size(), 2u);
  for (std::size_t n = 0; n < 2; ++n) {
    const json& node = cj["nodes"][n];
    EXPECT_EQ(node.at("host"), n == 0 ? "node-a" : "node-b");
    EXPECT_EQ(node.at("file"), n == 0 ? ja : jb);
    EXPECT_EQ(node.at("step"), 2);
    EXPECT_EQ(cj["steps"][0]["runs"][n].at("cpu"), cpus[n]);
  }
  // Slowest node first.
  const bool a_slower = cj["nodes"][0]["aggregate_mflops"] <= cj["nodes"][1]["aggregate_mflops"];
  EXPECT_EQ(c.out.find("\nnode-a ") < c.out.find("\nnode-b "), a_slower) << c.out;

  // Stored, each node's one run has nothing to be set against: the gate's
  // JSON says so of both, valid under its schema.
  const std::string db = s.path("s.db");
  const outcome added = run(s, {"--store", db, "--add", ja, jb});
  if (added.status != 0) {
    EXPECT_NE(added.err.find("built without the store"), std::string::npos) << added.err;
    return;
  }
  const outcome g =
      run(s, {"--store", db, "--regressions", "--fail-below", "5", "--json", s.path("g.json")});
  EXPECT_EQ(g.status, 3) << g.out << g.err;
  const json gj = written_json(s.path("g.json"), regressions_schema);
  EXPECT_EQ(gj.at("status"), 3);
  EXPECT_EQ(gj.at("counts").at("not_judged"), 2);
  ASSERT_EQ(gj.at("hosts").size(), 2u);
  for (const json& h : gj["hosts"]) EXPECT_EQ(h.at("verdict"), "not_judged") << h.dump();
}

// Whether the process is gone or only a zombie waiting for its parent.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

TEST(RateEndToEnd, AnInterruptEndsEveryCopyAndTheRun) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  // Without fill both copies run; with it the interrupt comes during the
  // hand-over, while the load copy waits for its measured run.
  for (const bool fill : {false, true})
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(strsignal(sig) + std::string(fill ? " with fill" : " without fill"));
      const std::size_t running = fill ? 1 : 2;
      scratch s;
      ASSERT_FALSE(s.dir.empty());
      // Each copy starts a process of its own too, then names both.
      const std::string program = script(
          s, "copy",
          "sleep 60 &\necho $$ $! >" + quoted(s.path("p")) + ".$$.tmp\nmv " + quoted(s.path("p")) +
              ".$$.tmp " + quoted(s.path("pids")) + ".$$\necho started\nexec sleep 60\n");
      std::vector<std::string> args{"--program", program,  "--copies",
                                    "2",         "--cpus", cpu_list(cpus)};
      if (!fill) args.push_back("--no-fill");
      const pid_t pid = start(s, args);
      ASSERT_GT(pid, 0);
      std::vector<pid_t> copies, started;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (copies.size() < running && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        copies.clear();
        started.clear();
        for (const auto& e : fs::directory_iterator(s.dir)) {
          if (e.path().filename().string().rfind("pids.", 0) != 0) continue;
          std::ifstream in(e.path());
          pid_t c = 0, g = 0;
          if (in >> c >> g) copies.push_back(c), started.push_back(g);
        }
      }
      ASSERT_EQ(copies.size(), running) << "the copies did not start";
      ::kill(pid, sig);
      const outcome o = finish(s, pid);
      EXPECT_EQ(o.status, 128 + sig) << o.out << o.err;
      // The copies were reaped before the run ended.
      for (pid_t c : copies) EXPECT_TRUE(::kill(c, 0) != 0 && errno == ESRCH) << "copy " << c;
      // What they started was ended with them; its new parent may take a
      // moment to reap it.
      for (pid_t g : started) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ended(g) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ended(g)) << "process " << g << " started by a copy";
        if (!ended(g)) ::kill(g, SIGKILL);
      }
    }
}

// Steady load with the real benchmark, and the same steps without it: every
// copy started (counted or load) is ended when the run ends, only the
// counted copies' reports are kept, and under fill every CPU had a copy
// through each measured run.
TEST(RateEndToEnd, SteadyLoadAndNoFill) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill" : "no fill");
    scratch s;
    ASSERT_FALSE(s.dir.empty());
    fs::create_directory(s.path("pids"));
    fs::create_directory(s.path("kept"));
    const std::string program = script(
        s, "copy", "echo $$ >" + quoted(s.path("pids")) + "/$$\nexec " + quoted(bench) + "\n");
    std::vector<std::string> args{"--program", program,         "--copies", "1,2",
                                  "--cpus",    cpu_list(cpus),  "--keep",   s.path("kept"),
                                  "--json",    s.path("r.json")};
    if (!fill) args.push_back("--no-fill");
    const outcome o = run(s, args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    const json j = written_json(s.path("r.json"));
    ASSERT_EQ(j.at("steps").size(), 2u);
    int load = 0;
    for (const json& step : j["steps"]) {
      EXPECT_EQ(step.at("fill"), fill);
      EXPECT_EQ(step.at("ok"), true);
      ASSERT_EQ(step.at("repeats").size(), 1u);
      load += step.at("load_copies").get<int>();
      EXPECT_LE(step.at("shortest_seconds").get<double>(),
                step.at("longest_seconds").get<double>());
      EXPECT_GT(step.at("shortest_seconds").get<double>(), 0.0);
    }
    if (fill) {
      EXPECT_GE(load, 1);
      EXPECT_GE(j["steps"][1].at("overlap").get<double>(), 0.99) << o.out;
    } else {
      EXPECT_EQ(load, 0);
    }
    EXPECT_EQ(j["steps"][0].at("overlap").get<double>(), 1.0);

    // Three counted copies and the load copies started; none left.
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator(s.path("pids")))
      pids.push_back(std::stoi(e.path().filename()));
    EXPECT_EQ(pids.size(), 3u + static_cast<std::size_t>(load));
    for (pid_t p : pids) EXPECT_TRUE(::kill(p, 0) != 0 && errno == ESRCH) << "copy " << p;
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(s.path("kept"))) kept += e.is_regular_file();
    EXPECT_EQ(kept, 3u);
  }
}

// A load copy that fails by itself fails its step, named by its CPU; the
// counted copies are not run.
TEST(RateEndToEnd, AFailingLoadCopyFailsItsStep) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  const std::string second = std::to_string(cpus[1]);
  const std::string program =
      script(s, "copy",
             "cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)\n"
             "if [ \"$cpu\" = " +
                 second + " ]; then exit 3; fi\nexec " + quoted(bench) + "\n");
  const outcome o = run(s, {"--program", program, "--copies", "2", "--cpus", cpu_list(cpus),
                            "--json", s.path("r.json")});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("relaxbench-rate: load copy on CPU " + second + ": exit status 3\n"),
            std::string::npos)
      << o.err;
  const json j = written_json(s.path("r.json"));
  EXPECT_EQ(j["steps"][0].at("ok"), false);
  EXPECT_EQ(j["steps"][0]["repeats"][0].at("load_error"),
            "load copy on CPU " + second + ": exit status 3");
  for (const json& r : j["steps"][0].at("runs")) EXPECT_EQ(r.at("ok"), false);
}

// A copy that writes without end is ended at 1 MiB and fails its step, and
// the rate program's memory stays small.
TEST(RateEndToEnd, ACopyWritingPastTheLimitIsEnded) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  struct stream_case {
    const char* body;
    const char* said;
  };
  const stream_case cases[] = {
      {"exec yes\n", "wrote more than 1 MiB on standard output: not a relaxbench report"},
      {"exec yes >&2\n", "wrote more than 1 MiB on standard error: not a relaxbench report"},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.body);
    scratch s;
    ASSERT_FALSE(s.dir.empty());
    const auto t0 = std::chrono::steady_clock::now();
    const outcome o = run(s, {"--program", script(s, "copy", c.body), "--copies", "1", "--cpus",
                              std::to_string(cpus[0])});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    // Two streams of 1 MiB at most, and the program itself.
    EXPECT_LT(o.max_rss_kb, 64 * 1024) << "kB";
  }
}

// Bad input that takes a real file: status 2, one line on standard error
// naming what is wrong, nothing run or printed.
TEST(RateEndToEnd, BadFilesAreRefusedBeforeAnyCopyStarts) {
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  const std::string plain = s.path("plain");
  spill(plain, "#!/bin/sh\ntouch " + quoted(s.path("ran")) + "\n",
        fs::perms::owner_read | fs::perms::owner_write);
  const std::string cut = s.path("cut.txt");
  {
    // A report that stops after its first record.
    std::ofstream(cut, std::ios::binary)
        << "  mimax=         129  mjmax=          65  mkmax=          65\r\n";
  }
  const std::string fifo = s.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = s.path("huge.json");
  {
    // Sparse: a terabyte of nothing, in no block of the disk.
    std::ofstream(huge, std::ios::binary) << "{";
    fs::resize_file(huge, std::uintmax_t{1} << 40);
  }
  const std::string report = s.path("report.txt");
  const std::string node = s.path("rate.json");
  // Its figures agree: 9 sweeps in 60 s make 2.470154 MFLOPS.
  spill(node,
        R"({"program": "relaxbench", "host": "n1", "cpus": [0], "steps": [{"copies": 1,)"
        R"( "aggregate_mflops": 2.470154, "score": 0.029818372766779334, "efficiency": 1,)"
        R"( "overlap": 1, "runs": [)"
        R"({"cpu": 0, "file": null, "mflops": 2.470154, "seconds": 60, "sweeps": 9, "gosa": 0.5,)"
        R"( "ok": true, "error": null}]}]})",
        fs::perms::owner_read | fs::perms::owner_write);
  // A report as the benchmark writes it.
  ASSERT_EQ(std::system((quoted(bench) + " </dev/null >" + quoted(report)).c_str()), 0);
  struct bad {
    std::vector<std::string> args;
    std::vector<std::string> named;  // parts of the message
  };
  const bad cases[] = {
      {{"--collect", s.dir}, {s.dir, "is a directory"}},
      {{"--collect", "/dev/zero"}, {"/dev/zero", "is a character device"}},
      {{"--collect", fifo}, {fifo, "is a FIFO"}},
      {{"--collect", huge}, {huge, "is 1 TiB, more than the 64 MiB"}},
      {{"--collect", report, node}, {node, "is a rate run's JSON, but", report}},
      {{"--collect", node, report}, {report, "is a saved report, but", node}},
      {{"--collect", node, node}, {node, "is the same file as"}},
      {{"--program", s.path("missing"), "--copies", "1"}, {s.path("missing")}},
      {{"--program", plain, "--copies", "1"}, {plain}},
      {{"--program", s.dir, "--copies", "1"}, {s.dir}},
      {{"--collect", s.path("missing.txt")}, {s.path("missing.txt")}},
      {{"--collect", cut}, {cut, "record 2"}},
      {{"--collect", plain}, {plain, "record 1"}},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const outcome o = run(s, c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    for (const std::string& part : c.named) EXPECT_NE(o.err.find(part), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(s.path("ran")));
  }
}

// What the machine says of itself, as a reader would check a result file:
// the first processor's name in /proc/cpuinfo, the kernel's release (uname
// -r), the CPUs of this process's affinity.
std::string cpuinfo_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) {
      std::string v = line.substr(line.find(':') + 1);
      v.erase(0, v.find_first_not_of(" \t"));
      v.erase(v.find_last_not_of(" \t") + 1);
      return v;
    }
  return {};
}

int affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// A real run's provenance is the machine's; a file of today's and one from
// before provenance both read through --collect and --compare.
TEST(RateEndToEnd, ProvenanceIsTheMachinesAndReadsBack) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  const outcome o = run(s, {"--program", bench, "--copies", "1", "--cpus", cpu_list(cpus), "--json",
                            s.path("r.json")});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const json j = written_json(s.path("r.json"));
  EXPECT_EQ(j.at("schema"), 2);
  const json& sys = j.at("system");
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(sys.at("os"), "Linux");
  EXPECT_EQ(sys.at("kernel"), u.release);
  EXPECT_EQ(sys.at("arch"), u.machine);
  const std::string model = cpuinfo_model();
  if (!model.empty()) {
    EXPECT_EQ(sys.at("cpu_model"), model);
  }
  EXPECT_EQ(sys.at("cpus_usable"), affinity_count());
  EXPECT_GE(sys.at("cpus_online").get<int>(), affinity_count());
  // The benchmark run is the one built beside the rate program.
  EXPECT_EQ(j.at("sweep_form").get<std::string>().rfind("exact/", 0), 0u);
  EXPECT_EQ(j.at("program_sha256").get<std::string>().size(), 64u);
  EXPECT_LE(j.at("started").get<std::string>(), j.at("ended").get<std::string>());
  const json& step = j.at("steps").at(0);
  EXPECT_LE(j.at("started").get<std::string>(), step.at("started").get<std::string>());
  EXPECT_FALSE(step.at("conditions").at("load_1min").is_null());
  const json& r = step.at("runs").at(0);
  EXPECT_LE(step.at("started").get<std::string>(), r.at("started").get<std::string>());
  EXPECT_LT(r.at("started").get<std::string>(), r.at("ended").get<std::string>());
  EXPECT_GT(r.at("cpu_share").get<double>(), 0.0);
  EXPECT_LT(r.at("cpu_share").get<double>(), 1.1);
  EXPECT_FALSE(r.at("involuntary_switches").is_null());
  EXPECT_GT(r.at("rehearsal_mflops").get<double>(), 0.0);
  // The table's first line names the machine.
  EXPECT_NE(o.out.substr(0, o.out.find('\n')).find(sys.at("kernel").get<std::string>()),
            std::string::npos)
      << o.out;

  // The same run as a file from before provenance.
  json old = j;
  for (const char* key : {"schema", "relaxbench_rate_version", "program_sha256", "sweep_form",
                          "sweep_form_reason", "started", "ended", "system", "launcher"})
    old.erase(key);
  std::ofstream(s.path("old.json")) << old.dump(2);

  const outcome c = run(s, {"--collect", s.path("r.json"), "--json", s.path("c.json")});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  const json cj = written_json(s.path("c.json"));
  EXPECT_EQ(cj.at("schema"), 2);
  EXPECT_EQ(cj.at("nodes").at(0).at("provenance").at("cpu_model"), sys.at("cpu_model"));
  EXPECT_EQ(cj["nodes"][0]["provenance"].at("sweep_form"), j.at("sweep_form"));
  const outcome oc = run(s, {"--collect", s.path("old.json"), "--json", s.path("oc.json")});
  ASSERT_EQ(oc.status, 0) << oc.out << oc.err;
  EXPECT_TRUE(written_json(s.path("oc.json"))["nodes"][0].at("provenance").is_null());

  const outcome cmp = run(s, {"--compare", s.path("old.json"), s.path("r.json"), "--json", "-"});
  ASSERT_EQ(cmp.status, 0) << cmp.out << cmp.err;
  spill(s.path("cmp.json"), cmp.out);
  const json cmpj = written_json(s.path("cmp.json"), comparison_schema);
  ASSERT_EQ(cmpj.at("comparisons").size(), 1u);
  EXPECT_EQ(cmpj["comparisons"][0].at("verdict"), "too few repeats");
  EXPECT_EQ(cmpj["comparisons"][0].at("ratio"), 1.0);
  EXPECT_NE(cmp.err.find("no provenance"), std::string::npos) << cmp.err;
}

// A copy of the rate program with a relaxbench beside it, run with its
// default --program: the sweep form is recorded for a copy of the benchmark
// built with it, moved elsewhere, and not for a stand-in script of that name
// and place, however good its reports.
TEST(RateEndToEnd, TheFormIsRecordedOnlyForTheBuildsOwnBenchmark) {
  const auto cpus = two_cpus();
  if (cpus.empty()) GTEST_SKIP() << "needs two usable CPUs";
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "a copy of the benchmark" : "a stand-in script");
    scratch s;
    ASSERT_FALSE(s.dir.empty());
    const std::string copied = s.path("relaxbench-rate");
    fs::copy_file(rate, copied);
    if (own)
      fs::copy_file(bench, s.path("relaxbench"));
    else
      script(s, "relaxbench", "exec " + quoted(bench) + "\n");
    const outcome o = run(s,
                          {"--copies", "1", "--no-fill", "--cpus", std::to_string(cpus[0]),
                           "--json", s.path("r.json")},
                          copied);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const json j = written_json(s.path("r.json"));
    EXPECT_EQ(j.at("program"), s.path("relaxbench"));
    if (own) {
      EXPECT_EQ(j.at("sweep_form").get<std::string>().rfind("exact/", 0), 0u) << j.dump(2);
      EXPECT_FALSE(j.contains("sweep_form_reason") && !j["sweep_form_reason"].is_null());
    } else {
      EXPECT_TRUE(j.at("sweep_form").is_null()) << j.dump(2);
      EXPECT_EQ(j.at("sweep_form_reason"), "not the relaxbench built with this relaxbench-rate");
      // The table's machine line says so too.
      EXPECT_NE(o.out.substr(0, o.out.find('\n')).find("form unknown"), std::string::npos) << o.out;
    }
  }
}

// A process that spins on one CPU until it is killed.
pid_t busy_on(int cpu) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(1);
  for (;;) asm volatile("");
}

// Each usable CPU's idle ticks over a short while, from /proc/stat.
std::vector<std::pair<long long, int>> idle_ticks(double seconds) {
  auto sample = [] {
    std::map<int, long long> idle;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
      int cpu = -1;
      long long f[5] = {};
      if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld", &cpu, &f[0], &f[1], &f[2],
                      &f[3], &f[4]) == 6)
        idle[cpu] = f[3];
    }
    return idle;
  };
  const auto before = sample();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = sample();
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<std::pair<long long, int>> idle;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return idle;
  for (const auto& [cpu, ticks] : after)
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set) && before.count(cpu))
      idle.emplace_back(ticks - before.at(cpu), cpu);
  std::sort(idle.rbegin(), idle.rend());
  return idle;
}

// A copy whose CPU a busy process shares runs about half its measured run,
// and the table says so naming that CPU; the copy beside it, alone on its
// CPU, runs all of it.
TEST(RateEndToEnd, ACopySharingItsCpuIsSeenAndNamed) {
  // The machine may be shared: the two CPUs idle most, so that "alone" is.
  const auto idle = idle_ticks(0.5);
  if (idle.size() < 2) GTEST_SKIP() << "needs two usable CPUs";
  const std::vector<int> cpus{idle[0].second, idle[1].second};
  scratch s;
  ASSERT_FALSE(s.dir.empty());
  const int alone = cpus[0], shared = cpus[1];
  const pid_t busy = busy_on(shared);
  ASSERT_GT(busy, 0);
  const outcome o = run(s, {"--program", bench, "--copies", "2", "--cpus", cpu_list(cpus),
                            "--no-fill", "--json", s.path("r.json")});
  ::kill(busy, SIGKILL);
  ::waitpid(busy, nullptr, 0);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const json j = written_json(s.path("r.json"));
  const json& runs = j.at("steps").at(0).at("runs");
  ASSERT_EQ(runs.size(), 2u);
  for (const json& r : runs) {
    const double share = r.at("cpu_share").get<double>();
    if (r.at("cpu") == shared) {
      EXPECT_GT(share, 0.3);
      EXPECT_LT(share, 0.7);
    } else {
      EXPECT_GT(share, 0.9);
    }
  }
  const std::string named = "warning: CPU " + std::to_string(shared) + ": ";
  EXPECT_NE(o.out.find(named), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("another program shared it"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("warning: CPU " + std::to_string(alone) + ": "), std::string::npos) << o.out;
}

}  // namespace
