#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launch.hpp"

namespace {

// Interrupts and child exits are turned into bytes on this pipe, which the
// waiting loop polls beside the copies' streams: nothing but a write happens
// in a handler.
int wake_read = -1;
int wake_write = -1;
// Set while copies may exist: an interrupt is then left to the waiting loop,
// which ends them before the process ends.
volatile sig_atomic_t in_step = 0;

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int signo) {
  if (signo != SIGCHLD && !in_step) _exit(128 + signo);
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
  errno = saved;
}

bool ensure_wake_pipe() {
  if (wake_read >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_read = fds[0];
  wake_write = fds[1];
  return true;
}

void catch_signal(int signo, struct sigaction* old = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocked call returns so that the loop looks at the pipe.
  sa.sa_flags = signo == SIGCHLD ? SA_NOCLDSTOP : 0;
  ::sigaction(signo, &sa, old);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : interrupt_signals) sigaddset(&set, s);
  return set;
}

// Reads what is on the wake pipe; returns the first interrupt among it, or 0.
int drain_wake_pipe() {
  int interrupt = 0;
  unsigned char buf[64];
  for (ssize_t n; (n = ::read(wake_read, buf, sizeof buf)) > 0;)
    for (ssize_t k = 0; k < n; ++k)
      if (buf[k] != SIGCHLD && interrupt == 0) interrupt = buf[k];
  return interrupt;
}

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t0) {
  return std::chrono::duration<double>(steady::now() - t0).count();
}

// What a child reports through its error pipe when it cannot become the copy.
struct child_failure {
  int stage;  // 1: pinning, 2: standard streams, 3: exec
  int error;
};

enum stage : int { stage_pin = 1, stage_streams = 2, stage_exec = 3 };

// One copy as the parent tracks it.
struct copy_state {
  pid_t pid = -1;
  int out = -1;  // read ends
  int err = -1;
  int failure = -1;  // error pipe's read end, until exec or failure is known
  bool reaped = false;
  double last_heard = 0.0;
};

// The copy's group, and the copy itself should it not have made its group yet.
void end_copy(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child, between fork and exec: only async-signal-safe calls. Pins
// itself, takes its streams, waits for the release byte, then becomes the
// program. Never returns.
[[noreturn]] void become_copy(const char* path, const cpu_set_t* mask, std::size_t mask_size,
                              int devnull, int out_w, int err_w, int failure_w, int release_r,
                              int release_w, pid_t parent, const sigset_t* old_mask) {
  const auto fail = [&](int stage) {
    const child_failure f{stage, errno};
    [[maybe_unused]] const ssize_t n = ::write(failure_w, &f, sizeof f);
    _exit(127);
  };
  // Ended with the rate process, however that ends; a parent gone already
  // means nobody waits for this copy.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) _exit(127);
  // Only the rate process may end the wait for the release.
  ::close(release_w);
  // A group of its own: ending the copy ends whatever it started too.
  ::setpgid(0, 0);
  if (::sched_setaffinity(0, mask_size, mask) != 0) fail(stage_pin);
  // Copies above the standard numbers first, so that no source is a target.
  const int in = ::fcntl(devnull, F_DUPFD, 3);
  const int o = ::fcntl(out_w, F_DUPFD, 3);
  const int e = ::fcntl(err_w, F_DUPFD, 3);
  if (in < 0 || o < 0 || e < 0) fail(stage_streams);
  if (::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) fail(stage_streams);
  ::close(in);
  ::close(o);
  ::close(e);
  // The program starts with the dispositions a shell would give it; this
  // process's handlers would write to its wake pipe.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) ::sigaction(s, &dfl, nullptr);
  // One byte each releases the step's copies together; an end of file means
  // the rate process is gone.
  char go = 0;
  ssize_t n;
  while ((n = ::read(release_r, &go, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) _exit(127);
  ::sigprocmask(SIG_SETMASK, old_mask, nullptr);
  char* const argv[] = {const_cast<char*>(path), nullptr};
  ::execv(path, argv);
  fail(stage_exec);
  _exit(127);
}

std::string failure_text(const child_failure& f, int cpu, const std::string& program) {
  const std::string why = std::strerror(f.error);
  switch (f.stage) {
    case stage_pin:
      return "cannot pin to CPU " + std::to_string(cpu) + ": " + why;
    case stage_streams:
      return "cannot set up its standard streams: " + why;
    default:
      return "cannot start " + program + ": " + why;
  }
}

// Reaps the copy if it has ended: its group is ended first, while the
// ended leader still holds the group's number, so that nothing it started
// outlives it.
bool try_reap(copy_state& s, copy_result& r, bool block) {
  siginfo_t info{};
  const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  if (::waitid(P_PID, static_cast<id_t>(s.pid), &info, flags) != 0) return false;
  if (info.si_pid != s.pid) return false;
  ::kill(-s.pid, SIGKILL);
  int status = 0;
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.reaped = true;
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return true;
}

// Ends and reaps every copy still there.
void end_all(std::vector<copy_state>& states, std::vector<copy_result>& results) {
  for (auto& s : states)
    if (s.pid > 0 && !s.reaped) end_copy(s.pid);
  for (std::size_t k = 0; k < states.size(); ++k)
    if (states[k].pid > 0 && !states[k].reaped) {
      while (!try_reap(states[k], results[k], true) && errno == EINTR) {
      }
    }
}

// Reads what one stream has; false at its end.
bool take(int fd, std::string& into, std::vector<double>* line_times, double now) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  if (line_times)
    for (ssize_t k = 0; k < n; ++k)
      if (buf[k] == '\n') line_times->push_back(now);
  return true;
}

bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

std::vector<int> os_usable_cpus() {
  // Masks wider than cpu_set_t's default occur on large machines.
  for (int count = CPU_SETSIZE;; count *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(count));
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(count));
    if (set == nullptr) return {};
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      std::vector<int> cpus;
      for (int c = 0; c < count; ++c)
        if (CPU_ISSET_S(static_cast<std::size_t>(c), size, set)) cpus.push_back(c);
      CPU_FREE(set);
      return cpus;
    }
    CPU_FREE(set);
    if (errno != EINVAL || count > (1 << 20)) return {};
  }
}

std::string os_self_dir() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : buf.substr(0, slash);
}

std::string os_program_file_name() { return "relaxbench"; }

bool os_is_executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string os_find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string all = path;
  std::size_t from = 0;
  while (from <= all.size()) {
    std::size_t colon = all.find(':', from);
    if (colon == std::string::npos) colon = all.size();
    // An empty entry is the current directory, as the shell reads it.
    const std::string dir = colon == from ? "." : all.substr(from, colon - from);
    const std::string candidate = dir + "/" + name;
    if (os_is_executable(candidate)) return candidate;
    from = colon + 1;
  }
  return {};
}

bool os_stderr_is_terminal() { return ::isatty(2) == 1; }

std::vector<copy_result> os_run_step(const std::string& program, const std::vector<int>& cpus,
                                     double silence_limit, const step_progress& progress) {
  const std::size_t n = cpus.size();
  std::vector<copy_result> results(n);
  std::vector<copy_state> states(n);
  for (std::size_t k = 0; k < n; ++k) results[k].cpu = cpus[k];
  if (n == 0) return results;

  if (!ensure_wake_pipe()) {
    for (auto& r : results) r.start_error = std::string("cannot make a pipe: ") + strerror(errno);
    return results;
  }
  struct sigaction old_chld {};
  catch_signal(SIGCHLD, &old_chld);
  drain_wake_pipe();

  // An interrupt while copies are being made waits until every one of them
  // is known, so that none is left behind.
  const sigset_t blocked = interrupt_set();
  sigset_t old_mask;
  ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);
  in_step = 1;

  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int release[2] = {-1, -1};
  const bool have_release = make_pipe(release);
  const pid_t self = ::getpid();
  const int cpu_count = [&] {
    int top = 0;
    for (int c : cpus) top = c + 1 > top ? c + 1 : top;
    return top;
  }();
  const std::size_t mask_size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpu_count));
  cpu_set_t* mask = CPU_ALLOC(static_cast<std::size_t>(cpu_count));

  for (std::size_t k = 0; k < n; ++k) {
    auto& s = states[k];
    auto& r = results[k];
    int out[2] = {-1, -1}, err[2] = {-1, -1}, failure[2] = {-1, -1};
    if (cpus[k] < 0) {
      r.start_error = "no CPU to pin it to";
      continue;
    }
    if (devnull < 0 || !have_release || mask == nullptr || !make_pipe(out) || !make_pipe(err) ||
        !make_pipe(failure)) {
      r.start_error = std::string("cannot set up the copy: ") + std::strerror(errno);
      for (int fd : {out[0], out[1], err[0], err[1], failure[0], failure[1]})
        if (fd >= 0) ::close(fd);
      continue;
    }
    CPU_ZERO_S(mask_size, mask);
    CPU_SET_S(static_cast<std::size_t>(cpus[k]), mask_size, mask);
    const pid_t pid = ::fork();
    if (pid == 0)
      become_copy(program.c_str(), mask, mask_size, devnull, out[1], err[1], failure[1], release[0],
                  release[1], self, &old_mask);
    ::close(out[1]);
    ::close(err[1]);
    ::close(failure[1]);
    if (pid < 0) {
      r.start_error = std::string("cannot start a process: ") + std::strerror(errno);
      ::close(out[0]);
      ::close(err[0]);
      ::close(failure[0]);
      continue;
    }
    ::setpgid(pid, pid);
    s.pid = pid;
    s.out = out[0];
    s.err = err[0];
    s.failure = failure[0];
  }
  if (mask) CPU_FREE(mask);
  if (devnull >= 0) ::close(devnull);

  // The release: one byte per copy, all at once.
  const auto t0 = steady::now();
  if (have_release) {
    const std::string go(n, 'g');
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(release[1], go.data() + done, n - done);
      if (w <= 0 && errno != EINTR) break;
      if (w > 0) done += static_cast<std::size_t>(w);
    }
    close_fd(release[0]);
    close_fd(release[1]);
  }
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  // Each copy's error pipe ends at its exec, or carries why it failed.
  for (std::size_t k = 0; k < n; ++k) {
    auto& s = states[k];
    if (s.failure < 0) continue;
    child_failure f{};
    ssize_t got;
    while ((got = ::read(s.failure, &f, sizeof f)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof f))
      results[k].start_error = failure_text(f, cpus[k], program);
    close_fd(s.failure);
  }

  double next_progress = 1.0;
  std::vector<pollfd> fds;
  // Which copy and stream each polled descriptor belongs to.
  std::vector<std::pair<std::size_t, bool>> owner;
  for (;;) {
    const double now = seconds_since(t0);
    bool running = false;
    for (std::size_t k = 0; k < n; ++k) {
      auto& s = states[k];
      if (s.pid <= 0) continue;
      if (!s.reaped) try_reap(s, results[k], false);
      const bool open = s.out >= 0 || s.err >= 0;
      if (!s.reaped || open) {
        if (now - s.last_heard >= silence_limit && !results[k].silenced) {
          results[k].silenced = true;
          if (!s.reaped) end_copy(s.pid);
        }
        // Streams held open by something outside the copy's group: once
        // the copy is gone and was silent that long, stop listening.
        if (s.reaped && results[k].silenced) {
          close_fd(s.out);
          close_fd(s.err);
          continue;
        }
        running = true;
      }
    }
    if (!running) break;

    if (now >= next_progress) {
      if (progress) progress(now, results);
      next_progress = now + 1.0;
    }

    fds.clear();
    owner.clear();
    fds.push_back({wake_read, POLLIN, 0});
    owner.emplace_back(0, false);
    double deadline = next_progress;
    for (std::size_t k = 0; k < n; ++k) {
      const auto& s = states[k];
      if (s.pid <= 0) continue;
      if (!results[k].silenced && s.last_heard + silence_limit < deadline)
        deadline = s.last_heard + silence_limit;
      if (s.out >= 0) fds.push_back({s.out, POLLIN, 0}), owner.emplace_back(k, true);
      if (s.err >= 0) fds.push_back({s.err, POLLIN, 0}), owner.emplace_back(k, false);
    }
    const double wait = deadline - seconds_since(t0);
    const int wait_ms = wait <= 0.0 ? 0 : static_cast<int>(wait * 1000.0) + 1;
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) break;

    if (const int signo = drain_wake_pipe(); signo != 0) {
      end_all(states, results);
      in_step = 0;
      std::exit(128 + signo);
    }
    if (ready <= 0) continue;
    const double at = seconds_since(t0);
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto& s = states[owner[i].first];
      auto& r = results[owner[i].first];
      int& fd = owner[i].second ? s.out : s.err;
      std::string& into = owner[i].second ? r.out : r.err;
      const std::size_t before = into.size();
      if (!take(fd, into, owner[i].second ? &r.line_times : nullptr, at)) close_fd(fd);
      if (into.size() != before) s.last_heard = at;
    }
  }

  // Nothing is running now; whatever a failure left open is closed.
  for (auto& s : states) {
    close_fd(s.out);
    close_fd(s.err);
  }
  end_all(states, results);
  in_step = 0;
  ::sigaction(SIGCHLD, &old_chld, nullptr);
  // An interrupt that came as the last copy ended still ends the process.
  if (const int signo = drain_wake_pipe(); signo != 0) std::exit(128 + signo);
  return results;
}

void os_install_interrupt_handling() {
  if (!ensure_wake_pipe()) return;
  // A signal ignored from the start stays ignored: nohup and a shell's
  // background jobs rely on that.
  for (int s : interrupt_signals) {
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    catch_signal(s);
  }
}
