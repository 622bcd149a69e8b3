#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "step/launch_os.hpp"
#include "system/wide_win32.hpp"

namespace {
using steady = std::chrono::steady_clock;

// The system's text for an error code, on one line and without its period.
std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!w.empty() &&
         (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) {
    w.pop_back();
  }
  std::string s = narrow(w);
  return s.empty() ? "error " + std::to_string(code) : s;
}

std::string last_error() { return error_text(::GetLastError()); }

// --- Interrupts ----------------------------------------------------------

// Held while a copy is being created and put into its job, so that an
// interrupt never finds a copy outside one (a suspended copy left behind
// would never end), and by the handler while it ends the jobs.
CRITICAL_SECTION start_lock;
std::once_flag start_lock_once;
std::vector<HANDLE> live_jobs;  // guarded by start_lock: one per copy

void init_start_lock() {
  std::call_once(start_lock_once, [] { ::InitializeCriticalSection(&start_lock); });
}

// The status for each console event, as 128 + the number of the POSIX signal
// that means the same: Ctrl-C SIGINT (2), Ctrl-Break the C runtime's SIGBREAK
// (21), the console closing SIGHUP (1), logoff and shutdown SIGTERM (15).
DWORD interrupt_status(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return 128 + 2;
    case CTRL_BREAK_EVENT:
      return 128 + 21;
    case CTRL_CLOSE_EVENT:
      return 128 + 1;
    default:
      return 128 + 15;
  }
}

// Runs on a thread of its own that the system starts. TerminateProcess, not
// exit(): the main thread may be anywhere, and nothing of this process's
// state (the C runtime's locks and buffers) is safe to touch from here.
BOOL WINAPI end_everything(DWORD event) {
  const DWORD status = interrupt_status(event);
  ::EnterCriticalSection(&start_lock);
  for (HANDLE job : live_jobs) ::TerminateJobObject(job, status);
  ::TerminateProcess(::GetCurrentProcess(), status);
  return TRUE;
}

// --- Copies --------------------------------------------------------------

struct pipe_pair {
  HANDLE read = nullptr;   // ours, not inheritable
  HANDLE write = nullptr;  // the copy's, inheritable
};

bool make_pipe(pipe_pair& p) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  if (!::CreatePipe(&p.read, &p.write, &sa, 0)) return false;
  return ::SetHandleInformation(p.read, HANDLE_FLAG_INHERIT, 0) != 0;
}

void close(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

// One copy: a job of its own (ending it ends whatever the copy started), and
// three threads that turn its streams and its end into events.
struct win_copy {
  int cpu = -1;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  HANDLE job = nullptr;
  pipe_pair out, err;
  std::thread out_reader, err_reader, waiter;
  // Guarded by the event lock:
  bool ignored = false;       // os_end_copy was called
  int in_flight[2] = {0, 0};  // output events not handed out yet, per stream
  int threads_done = 0;       // of the three
  copy_exit exit;             // set by the waiting thread
  bool end_handed_out = false;
};

std::mutex event_lock;
std::condition_variable event_ready;
std::deque<copy_event> queue;                     // guarded by event_lock
std::map<int, std::unique_ptr<win_copy>> copies;  // guarded by event_lock
int next_copy = 0;

// The last of a copy's three threads to finish reports its end, so that the
// end comes after the streams' ends and a copy is done with once its end is
// handed out. Called with event_lock held.
void thread_done(int id, win_copy* copy) {
  if (++copy->threads_done < 3) return;
  copy_event e;
  e.kind = copy_event::ended;
  e.copy = id;
  e.exit = copy->exit;
  e.at = os_now();
  queue.push_back(e);
  event_ready.notify_all();
}

// Reads one stream to its end, each chunk an event; waits until the chunk
// is handed out before reading on, so that a copy writing without end holds
// no more than a chunk of this process's memory.
void read_stream(int id, win_copy* copy, bool is_err) {
  HANDLE pipe = is_err ? copy->err.read : copy->out.read;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    const bool ok = ::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0;
    std::unique_lock<std::mutex> guard(event_lock);
    copy_event e;
    e.copy = id;
    e.is_err = is_err;
    e.at = os_now();
    if (!ok) {
      if (!copy->ignored) {
        e.kind = copy_event::closed;
        queue.push_back(e);
      }
      event_ready.notify_all();
      thread_done(id, copy);
      return;
    }
    if (copy->ignored) continue;
    e.kind = copy_event::output;
    e.bytes.assign(buffer, got);
    queue.push_back(std::move(e));
    ++copy->in_flight[is_err];
    event_ready.notify_all();
    event_ready.wait(guard, [&] { return copy->in_flight[is_err] == 0 || copy->ignored; });
  }
}

// Waits for the copy's end; then ends its job, and with it anything the copy
// left running that would hold its pipes open.
void wait_for_end(int id, win_copy* copy) {
  ::WaitForSingleObject(copy->process, INFINITE);
  ::TerminateJobObject(copy->job, 1);
  DWORD code = 0;
  ::GetExitCodeProcess(copy->process, &code);
  std::lock_guard<std::mutex> guard(event_lock);
  // NTSTATUS error codes: an exception (access violation, stack overflow, a
  // fail-fast abort) or a termination that names one.
  if (code >= 0xC0000000u) {
    copy->exit.signal = static_cast<int>(code);
  } else {
    copy->exit.exited = true;
    copy->exit.exit_code = static_cast<int>(code);
  }
  thread_done(id, copy);
}

// Takes out the copies whose end was handed out (their three threads are
// done by then); the threads are joined and handles closed outside the lock.
std::vector<std::unique_ptr<win_copy>> take_finished() {
  std::vector<std::unique_ptr<win_copy>> done;
  for (auto it = copies.begin(); it != copies.end();) {
    win_copy& c = *it->second;
    if (c.end_handed_out) {
      done.push_back(std::move(it->second));
      it = copies.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

void dispose(std::unique_ptr<win_copy> c) {
  c->out_reader.join();
  c->err_reader.join();
  c->waiter.join();
  ::EnterCriticalSection(&start_lock);
  live_jobs.erase(std::remove(live_jobs.begin(), live_jobs.end(), c->job), live_jobs.end());
  ::LeaveCriticalSection(&start_lock);
  close(c->job);
  close(c->process);
  close(c->thread);
  close(c->out.read);
  close(c->err.read);
}

// Creates the copy suspended with only its own three handles, pinned and in
// the job. On failure the copy's start_error says why and nothing of it runs.
std::string create_copy(const std::wstring& program, HANDLE input, HANDLE job, win_copy& copy) {
  if (copy.cpu < 0 || copy.cpu >= 64)
    return "CPU " + std::to_string(copy.cpu) + " is outside the first processor group";
  if (!make_pipe(copy.out) || !make_pipe(copy.err)) return "cannot make a pipe: " + last_error();
  // Handles marked inheritable for other copies must not reach this one,
  // or a copy's pipe would stay open after it ended for as long as another
  // copy ran.
  HANDLE inherited[] = {input, copy.out.write, copy.err.write};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::unique_ptr<char[]> storage(new char[size]);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return "cannot start: " + last_error();
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input;
  si.StartupInfo.hStdOutput = copy.out.write;
  si.StartupInfo.hStdError = copy.err.write;
  si.lpAttributeList = attributes;
  // The command line is the program's path alone, quoted (a Windows path
  // holds no quote).
  std::wstring command = L"\"" + program + L"\"";
  PROCESS_INFORMATION pi{};
  // No console: the copies see no console event, so an interrupt reaches
  // them only through the job, after this program has decided what to do.
  const bool started =
      listed && ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD start_code = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  // The copy holds its ends now; ours must go, so that its end of output is
  // seen as the end of the pipe.
  close(copy.out.write);
  close(copy.err.write);
  if (!started) return "cannot start the program: " + error_text(start_code);
  copy.process = pi.hProcess;
  copy.thread = pi.hThread;
  std::string failed;
  if (!::SetProcessAffinityMask(copy.process, DWORD_PTR{1} << copy.cpu)) {
    failed = "cannot pin to CPU " + std::to_string(copy.cpu) + ": " + last_error();
  } else if (!::AssignProcessToJobObject(job, copy.process)) {
    failed = "cannot put it into a job: " + last_error();
  }
  if (!failed.empty()) {
    // It has run none of its own code yet.
    ::TerminateProcess(copy.process, 1);
    ::WaitForSingleObject(copy.process, INFINITE);
    close(copy.process);
    close(copy.thread);
  }
  return failed;
}

HANDLE make_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  // Closing the job ends whatever is left in it, also when this process
  // ends without cleaning up.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

double os_now() { return std::chrono::duration<double>(steady::now().time_since_epoch()).count(); }

int os_start_copy(const std::string& program, int cpu, std::string& error) {
  init_start_lock();
  // A copy that crashes must end at once, not wait behind an error dialog
  // for someone to close it; the copies inherit this error mode.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  auto copy = std::make_unique<win_copy>();
  copy->cpu = cpu;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    error = "cannot open NUL: " + last_error();
    return -1;
  }
  ::EnterCriticalSection(&start_lock);
  copy->job = make_job();
  if (copy->job == nullptr)
    error = "cannot make a job object: " + last_error();
  else
    error = create_copy(wide(program), input, copy->job, *copy);
  if (error.empty()) live_jobs.push_back(copy->job);
  ::LeaveCriticalSection(&start_lock);
  close(input);
  if (!error.empty()) {
    close(copy->job);
    close(copy->out.read);
    close(copy->err.read);
    close(copy->out.write);
    close(copy->err.write);
    return -1;
  }
  std::lock_guard<std::mutex> guard(event_lock);
  const int id = next_copy++;
  win_copy* c = copy.get();
  copies[id] = std::move(copy);
  c->out_reader = std::thread(read_stream, id, c, false);
  c->err_reader = std::thread(read_stream, id, c, true);
  c->waiter = std::thread(wait_for_end, id, c);
  return id;
}

std::string os_release_copy(int copy) {
  std::lock_guard<std::mutex> guard(event_lock);
  const auto it = copies.find(copy);
  if (it == copies.end()) return "no such copy";
  win_copy& c = *it->second;
  if (c.thread != nullptr && ::ResumeThread(c.thread) == static_cast<DWORD>(-1))
    return "cannot resume it: " + last_error();
  close(c.thread);
  return {};
}

void os_end_copy(int copy) {
  HANDLE job = nullptr;
  {
    std::lock_guard<std::mutex> guard(event_lock);
    const auto it = copies.find(copy);
    if (it == copies.end()) return;
    win_copy& c = *it->second;
    c.ignored = true;
    job = c.job;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const copy_event& e) {
                                 return e.copy == copy && e.kind != copy_event::ended;
                               }),
                queue.end());
    c.in_flight[0] = c.in_flight[1] = 0;
    event_ready.notify_all();
  }
  // The job's end closes the last writers of the copy's pipes.
  ::TerminateJobObject(job, 1);
}

copy_event os_wait_event(double seconds) {
  copy_event e;
  std::vector<std::unique_ptr<win_copy>> done;
  {
    std::unique_lock<std::mutex> guard(event_lock);
    const auto limit = std::chrono::duration_cast<steady::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    event_ready.wait_for(guard, limit, [] { return !queue.empty(); });
    if (!queue.empty()) {
      e = std::move(queue.front());
      queue.pop_front();
      const auto it = copies.find(e.copy);
      if (it != copies.end()) {
        win_copy& c = *it->second;
        if (e.kind == copy_event::output && c.in_flight[e.is_err] > 0) --c.in_flight[e.is_err];
        if (e.kind == copy_event::ended) c.end_handed_out = true;
        event_ready.notify_all();
      }
    }
    done = take_finished();
  }
  for (auto& c : done) dispose(std::move(c));
  return e;
}

void os_install_interrupt_handling() {
  init_start_lock();
  ::SetConsoleCtrlHandler(end_everything, TRUE);
}

// Kernel plus user time, in 100 ns units; Windows does not count a process's
// preemptions.
std::optional<cpu_sample> os_copy_cpu(int copy) {
  std::lock_guard<std::mutex> guard(event_lock);
  const auto it = copies.find(copy);
  if (it == copies.end() || it->second->process == nullptr) return std::nullopt;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(it->second->process, &created, &exited, &kernel, &user))
    return std::nullopt;
  const auto ticks = [](const FILETIME& f) {
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return cpu_sample{static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7, std::nullopt};
}
