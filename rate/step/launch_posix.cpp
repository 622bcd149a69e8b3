#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "step/launch_os.hpp"

namespace {

// Interrupts and child exits are turned into bytes on this pipe, which the
// waiting call polls beside the copies' streams: nothing but a write happens
// in a handler.
int wake_read = -1;
int wake_write = -1;
// Set while copies may exist: an interrupt is then left to the caller of
// os_wait_event, which ends them before the process ends.
volatile sig_atomic_t in_step = 0;
// A child's end was signalled: perhaps one a copy left behind, to be reaped.
bool child_signalled = false;

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// How long an interrupted step may take to end its copies before this
// process ends them itself: an interrupt ends the run whatever the step is
// waiting for.
constexpr unsigned interrupt_grace_seconds = 2;

// How long a copy's streams may stay open after it has ended: whatever still
// holds them is not the copy, and must not hold the step.
constexpr double stream_grace = 2.0;

// The copies' process ids, for the handler of a late interrupt: it cannot
// look at the copies' table. A slot is 0 when free.
constexpr int pid_slots = 4096;
volatile sig_atomic_t copy_pids[pid_slots];
volatile sig_atomic_t first_interrupt = 0;

void say(const char* text) {
  [[maybe_unused]] const ssize_t n = ::write(2, text, std::strlen(text));
}

// The children of this process that are not copies, found with system
// calls alone (a signal handler may make no other): /proc's entries read
// raw, each one's parent taken from its stat line. Each found is killed
// (its group too when it leads one) and reaped. What they started in turn
// becomes a child of this process, the subreaper, as they end: found by the
// next round.
void end_left_behind_from_handler(pid_t self) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char entries[4096];
  for (long n; (n = ::syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
    for (long at = 0; at < n;) {
      struct raw_entry {
        unsigned long long ino;
        long long off;
        unsigned short len;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const raw_entry*>(entries + at);
      at += e->len;
      pid_t pid = 0;
      const char* c = e->name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != 0 || pid <= 0) continue;
      char path[32] = "/proc/";
      std::size_t k = 6;
      for (const char* d = e->name; *d && k < 24; ++d) path[k++] = *d;
      for (const char* d = "/stat"; *d; ++d) path[k++] = *d;
      path[k] = 0;
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char stat[512];
      const ssize_t got = ::read(fd, stat, sizeof stat - 1);
      ::close(fd);
      if (got <= 0) continue;
      // "pid (name) state ppid": after the last parenthesis.
      ssize_t paren = got - 1;
      while (paren > 0 && stat[paren] != ')') --paren;
      ssize_t i = paren + 4;  // ") S " then the parent
      pid_t parent = 0;
      for (; i < got && stat[i] >= '0' && stat[i] <= '9'; ++i)
        parent = parent * 10 + (stat[i] - '0');
      if (parent != self) continue;
      if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ::close(dir);
}

// The interrupted step did not end in time: every copy's group is ended,
// then what the copies left behind, and this process ends as the interrupt
// asked.
void on_late_interrupt(int) {
  for (int i = 0; i < pid_slots; ++i)
    if (const pid_t pid = copy_pids[i]; pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
  // Once a copy is reaped, what it started has become a child of this
  // process.
  for (int i = 0; i < pid_slots; ++i)
    if (const pid_t pid = copy_pids[i]; pid > 0) ::waitpid(pid, nullptr, 0);
  const pid_t self = ::getpid();
  for (int round = 0; round < 4; ++round) end_left_behind_from_handler(self);
  const int signo = first_interrupt;
  char digits[] = {char('0' + signo / 10 % 10), char('0' + signo % 10), ')', '\n', 0};
  say("relaxbench-rate: interrupted (signal ");
  say(signo >= 10 ? digits : digits + 1);
  _exit(128 + signo);
}

void on_signal(int signo) {
  if (signo != SIGCHLD && !in_step) _exit(128 + signo);
  if (signo != SIGCHLD && first_interrupt == 0) {
    first_interrupt = signo;
    ::alarm(interrupt_grace_seconds);
  }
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

void catch_signal(int signo) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocked call returns so that the wait looks at the pipe.
  sa.sa_flags = signo == SIGCHLD ? SA_NOCLDSTOP : 0;
  ::sigaction(signo, &sa, nullptr);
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
      if (buf[k] == SIGCHLD)
        child_signalled = true;
      else if (interrupt == 0)
        interrupt = buf[k];
  return interrupt;
}

// What a child reports through its error pipe when it cannot become the copy.
struct child_failure {
  int stage;  // 1: pinning, 2: standard streams, 3: exec
  int error;
};

enum stage : int { stage_pin = 1, stage_streams = 2, stage_exec = 3 };

// One copy as this process tracks it.
struct copy_state {
  pid_t pid = -1;
  int cpu = -1;
  int out = -1;  // read ends
  int err = -1;
  int failure = -1;  // error pipe's read end, until exec or failure is known
  int release = -1;  // the release pipe's write end, until released
  bool reaped = false;
  double reaped_at = 0;
  bool end_handed_out = false;  // its ended event has left os_wait_event
  copy_exit exit;
  int slot = -1;  // in copy_pids
};

std::map<int, copy_state> copies;
int next_copy = 0;
std::string program_of_step;  // for the exec failure's message
// Events seen by one poll and not handed out yet: at most three per copy.
std::deque<copy_event> pending;

// The copy's group, and the copy itself should it not have made its group yet.
void kill_copy(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int take_pid_slot(pid_t pid) {
  for (int i = 0; i < pid_slots; ++i)
    if (copy_pids[i] == 0) {
      copy_pids[i] = pid;
      return i;
    }
  return -1;
}

bool is_copy(pid_t pid) {
  for (const auto& [id, s] : copies)
    if (s.pid == pid) return true;
  return false;
}

// The parent of process pid as /proc tells it, or -1.
pid_t parent_of(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  // "pid (name) state ppid ...": the name may hold anything but ends at the
  // last parenthesis.
  const char* close = std::strrchr(buf, ')');
  if (close == nullptr) return -1;
  char state = 0;
  int ppid = -1;
  if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

// This process is the subreaper of the copies' descendants: whatever a copy
// started and left behind, in a session of its own or not, becomes a child
// of this process when the copy ends. Those are ended and reaped here, so
// that nothing a copy started outlives its step or holds its streams.
void end_left_behind() {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return;
  const pid_t self = ::getpid();
  std::vector<pid_t> found;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (parent_of(e->d_name) != self) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (!is_copy(pid)) found.push_back(pid);
  }
  ::closedir(d);
  for (const pid_t pid : found) {
    if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // Reaped now if it has ended; its end's signal brings this back if not.
    ::waitpid(pid, nullptr, WNOHANG);
  }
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
  // One byte releases the copy; an end of file means the rate process ended
  // it before its release.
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
bool try_reap(int id, copy_state& s) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
    return false;
  if (info.si_pid != s.pid) return false;
  ::kill(-s.pid, SIGKILL);
  int status = 0;
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.reaped = true;
  s.reaped_at = os_now();
  // Its number is free for the system to give again: no longer one to end.
  if (s.slot >= 0) copy_pids[s.slot] = 0;
  s.slot = -1;
  copy_event e;
  e.kind = copy_event::ended;
  e.copy = id;
  e.at = os_now();
  if (WIFEXITED(status)) {
    e.exit.exited = true;
    e.exit.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.exit.signal = WTERMSIG(status);
  }
  s.exit = e.exit;
  pending.push_back(e);
  return true;
}

// Ends the streams of a copy that ended stream_grace ago: what holds them
// open was started by the copy, and has been ended already if it could be.
void close_held_streams(int id, copy_state& s) {
  if (!s.reaped || os_now() - s.reaped_at < stream_grace) return;
  for (const bool is_err : {false, true}) {
    int& fd = is_err ? s.err : s.out;
    if (fd < 0) continue;
    close_fd(fd);
    copy_event e;
    e.kind = copy_event::closed;
    e.copy = id;
    e.is_err = is_err;
    e.at = os_now();
    pending.push_back(e);
  }
}

// When the soonest held streams are to be closed, or a day from now.
double next_stream_deadline() {
  double t = os_now() + 86400;
  for (const auto& [id, s] : copies)
    if (s.reaped && (s.out >= 0 || s.err >= 0)) t = std::min(t, s.reaped_at + stream_grace);
  return t;
}

// Forgets copies whose end and streams' ends are all reported; with none
// left, interrupts end this process at once again.
void forget_finished() {
  for (auto it = copies.begin(); it != copies.end();) {
    const copy_state& s = it->second;
    if (s.reaped && s.out < 0 && s.err < 0) {
      if (s.slot >= 0) copy_pids[s.slot] = 0;
      it = copies.erase(it);
    } else
      ++it;
  }
  if (copies.empty() && in_step) {
    in_step = 0;
    // An interrupt that came during the step is handled by now.
    ::alarm(0);
    // An interrupt that came as the last copy ended still ends the process.
    if (const int signo = drain_wake_pipe(); signo != 0) _exit(128 + signo);
  }
}

// Reads what one stream has into an event.
void take(int id, copy_state& s, bool is_err) {
  int& fd = is_err ? s.err : s.out;
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  copy_event e;
  e.copy = id;
  e.is_err = is_err;
  e.at = os_now();
  if (n > 0) {
    e.kind = copy_event::output;
    e.bytes.assign(buf, static_cast<std::size_t>(n));
  } else {
    e.kind = copy_event::closed;
    close_fd(fd);
  }
  pending.push_back(std::move(e));
}

bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

double os_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int os_start_copy(const std::string& program, int cpu, std::string& error) {
  if (cpu < 0) {
    error = "no CPU to pin it to";
    return -1;
  }
  if (!ensure_wake_pipe()) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  static bool catching_children = false;
  if (!catching_children) {
    catch_signal(SIGCHLD);
    struct sigaction sa {};
    sa.sa_handler = on_late_interrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    catching_children = true;
  }
  program_of_step = program;
  const std::size_t mask_size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpu + 1));
  cpu_set_t* mask = CPU_ALLOC(static_cast<std::size_t>(cpu + 1));
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out[2] = {-1, -1}, err[2] = {-1, -1}, failure[2] = {-1, -1}, release[2] = {-1, -1};
  const auto close_all = [&] {
    for (int fd :
         {out[0], out[1], err[0], err[1], failure[0], failure[1], release[0], release[1], devnull})
      if (fd >= 0) ::close(fd);
    if (mask) CPU_FREE(mask);
  };
  if (mask == nullptr || devnull < 0 || !make_pipe(out) || !make_pipe(err) || !make_pipe(failure) ||
      !make_pipe(release)) {
    error = std::string("cannot set up the copy: ") + std::strerror(errno);
    close_all();
    return -1;
  }
  CPU_ZERO_S(mask_size, mask);
  CPU_SET_S(static_cast<std::size_t>(cpu), mask_size, mask);

  // An interrupt while the copy is being made waits until it is known, so
  // that it is never left behind.
  const sigset_t blocked = interrupt_set();
  sigset_t old_mask;
  ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);
  in_step = 1;
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0)
    become_copy(program.c_str(), mask, mask_size, devnull, out[1], err[1], failure[1], release[0],
                release[1], self, &old_mask);
  const int fork_error = errno;
  if (pid > 0) {
    ::setpgid(pid, pid);
    copy_state s;
    s.pid = pid;
    s.cpu = cpu;
    s.out = out[0];
    s.err = err[0];
    s.failure = failure[0];
    s.release = release[1];
    s.slot = take_pid_slot(pid);
    out[0] = err[0] = failure[0] = release[1] = -1;
    copies[next_copy] = s;
  } else if (copies.empty()) {
    in_step = 0;
  }
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  close_all();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(fork_error);
    return -1;
  }
  return next_copy++;
}

std::string os_release_copy(int copy) {
  const auto it = copies.find(copy);
  if (it == copies.end()) return "no such copy";
  copy_state& s = it->second;
  if (s.release < 0) return {};
  const char go = 'g';
  ssize_t w;
  while ((w = ::write(s.release, &go, 1)) < 0 && errno == EINTR) {
  }
  close_fd(s.release);
  // The error pipe ends at the exec, or carries why the copy failed.
  std::string error;
  child_failure f{};
  ssize_t got;
  while ((got = ::read(s.failure, &f, sizeof f)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof f)) error = failure_text(f, s.cpu, program_of_step);
  close_fd(s.failure);
  return error;
}

void os_end_copy(int copy) {
  const auto it = copies.find(copy);
  if (it == copies.end()) return;
  copy_state& s = it->second;
  if (!s.reaped) kill_copy(s.pid);
  close_fd(s.out);
  close_fd(s.err);
  close_fd(s.release);
  close_fd(s.failure);
  // What was seen of its streams and not handed out goes too.
  for (auto e = pending.begin(); e != pending.end();)
    if (e->copy == copy && e->kind != copy_event::ended)
      e = pending.erase(e);
    else
      ++e;
  // Its ended event comes after this call even when the copy had ended
  // before: a caller ending a copy that has exited but whose streams were
  // still open hears of it once more, and is not left waiting for events
  // that no longer come.
  if (s.end_handed_out) {
    copy_event e;
    e.kind = copy_event::ended;
    e.copy = copy;
    e.exit = s.exit;
    e.at = os_now();
    pending.push_back(e);
  }
  forget_finished();
}

copy_event os_wait_event(double seconds) {
  const double until = os_now() + seconds;
  std::vector<pollfd> fds;
  // Which copy and stream each polled descriptor belongs to.
  std::vector<std::pair<int, bool>> owner;
  while (pending.empty()) {
    bool any_ended = false;
    for (auto& [id, s] : copies)
      if (!s.reaped && try_reap(id, s)) any_ended = true;
    if (any_ended || child_signalled) {
      child_signalled = false;
      end_left_behind();
    }
    for (auto& [id, s] : copies) close_held_streams(id, s);
    if (!pending.empty()) break;
    fds.clear();
    owner.clear();
    fds.push_back({wake_read, POLLIN, 0});
    owner.emplace_back(-1, false);
    for (const auto& [id, s] : copies) {
      if (s.out >= 0) fds.push_back({s.out, POLLIN, 0}), owner.emplace_back(id, false);
      if (s.err >= 0) fds.push_back({s.err, POLLIN, 0}), owner.emplace_back(id, true);
    }
    const double left = std::min(until, next_stream_deadline()) - os_now();
    const int wait_ms = left <= 0.0 ? 0 : static_cast<int>(left * 1000.0) + 1;
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    const bool broken = ready < 0 && errno != EINTR;
    if (wake_read >= 0)
      if (const int signo = drain_wake_pipe(); signo != 0) {
        copy_event e;
        e.kind = copy_event::interrupt;
        e.signal = signo;
        e.at = os_now();
        return e;
      }
    if (ready > 0)
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents != 0) take(owner[i].first, copies[owner[i].first], owner[i].second);
    if (pending.empty() && (broken || (ready == 0 && os_now() >= until))) return copy_event{};
  }
  copy_event e = std::move(pending.front());
  pending.pop_front();
  if (e.kind == copy_event::ended)
    if (const auto it = copies.find(e.copy); it != copies.end()) it->second.end_handed_out = true;
  forget_finished();
  return e;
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

namespace {

// The start of a small /proc file of a process, at most 4 KiB: the fields
// wanted stand near its start.
std::string proc_text(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[4096];
  std::size_t got = 0;
  for (ssize_t n; got < sizeof buf && (n = ::read(fd, buf + got, sizeof buf - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::string(buf, got);
}

// The nanoseconds the scheduler ran it (schedstat's first field): exact,
// where stat's user and system times are whole clock ticks.
std::optional<double> scheduled_seconds(pid_t pid) {
  const std::string text = proc_text(pid, "schedstat");
  unsigned long long ns = 0;
  if (std::sscanf(text.c_str(), "%llu", &ns) != 1) return std::nullopt;
  return static_cast<double>(ns) * 1e-9;
}

// User plus system time from stat, fields 14 and 15.
std::optional<double> stat_seconds(pid_t pid) {
  const std::string text = proc_text(pid, "stat");
  // The name may hold anything but ends at the last parenthesis.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(text.c_str() + close + 1,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return std::nullopt;
  const long tick = ::sysconf(_SC_CLK_TCK);
  if (tick <= 0) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(tick);
}

std::optional<std::int64_t> involuntary_switches(pid_t pid) {
  const std::string text = proc_text(pid, "status");
  const char* key = "nonvoluntary_ctxt_switches:";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  long long n = 0;
  if (std::sscanf(text.c_str() + at + std::strlen(key), "%lld", &n) != 1) return std::nullopt;
  return n;
}

}  // namespace

std::optional<cpu_sample> os_copy_cpu(int copy) {
  const auto it = copies.find(copy);
  if (it == copies.end() || it->second.reaped || it->second.pid <= 0) return std::nullopt;
  const pid_t pid = it->second.pid;
  std::optional<double> seconds = scheduled_seconds(pid);
  if (!seconds) seconds = stat_seconds(pid);
  if (!seconds) return std::nullopt;
  return cpu_sample{*seconds, involuntary_switches(pid)};
}
