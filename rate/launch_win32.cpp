#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launch.hpp"

namespace {
using steady = std::chrono::steady_clock;

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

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

// Held while copies are being created and put into the step's job, so that
// an interrupt never finds a copy outside it (a suspended copy left behind
// would never end), and read by the handler for the job to end.
CRITICAL_SECTION start_lock;
std::once_flag start_lock_once;
HANDLE step_job = nullptr;  // guarded by start_lock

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
  if (step_job != nullptr) ::TerminateJobObject(step_job, status);
  ::TerminateProcess(::GetCurrentProcess(), status);
  return TRUE;
}

// --- One step ------------------------------------------------------------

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

struct copy_state {
  copy_result result;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  pipe_pair out, err;
  steady::time_point last_heard;  // guarded by the step's mutex
  bool running = false;
};

struct step_state {
  std::mutex lock;
  steady::time_point start;
  std::vector<copy_state> copies;
};

// Reads one pipe to its end: every byte into text, and for standard output
// the time of each line feed. Times are taken as the bytes arrive, so they
// are the times the copy wrote them, to within a scheduling delay.
void read_pipe(step_state& step, copy_state& copy, HANDLE pipe, bool is_out) {
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    const auto now = steady::now();
    const double at = std::chrono::duration<double>(now - step.start).count();
    std::lock_guard<std::mutex> guard(step.lock);
    std::string& text = is_out ? copy.result.out : copy.result.err;
    text.append(buffer, got);
    if (is_out) {
      for (DWORD k = 0; k < got; ++k) {
        if (buffer[k] == '\n') copy.result.line_times.push_back(at);
      }
    }
    copy.last_heard = now;
  }
}

// Creates the copy suspended with only its own three handles, pinned and in
// the job. On failure the copy's start_error says why and nothing of it runs.
void create_copy(const std::wstring& program, HANDLE input, HANDLE job, copy_state& copy) {
  copy_result& r = copy.result;
  if (r.cpu < 0 || r.cpu >= 64) {
    r.start_error = "CPU " + std::to_string(r.cpu) + " is outside the first processor group";
    return;
  }
  if (!make_pipe(copy.out) || !make_pipe(copy.err)) {
    r.start_error = "cannot make a pipe: " + last_error();
    return;
  }
  // Handles marked inheritable for other copies must not reach this one,
  // or a copy's pipe would stay open after it ended for as long as another
  // copy ran.
  HANDLE inherited[] = {input, copy.out.write, copy.err.write};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::unique_ptr<char[]> storage(new char[size]);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    r.start_error = "cannot start: " + last_error();
    return;
  }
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
  if (!started) {
    r.start_error = "cannot start the program: " + error_text(start_code);
    return;
  }
  copy.process = pi.hProcess;
  copy.thread = pi.hThread;
  std::string failed;
  if (!::SetProcessAffinityMask(copy.process, DWORD_PTR{1} << r.cpu)) {
    failed = "cannot pin to CPU " + std::to_string(r.cpu) + ": " + last_error();
  } else if (!::AssignProcessToJobObject(job, copy.process)) {
    failed = "cannot put it into a job: " + last_error();
  }
  if (!failed.empty()) {
    // It has run none of its own code yet.
    ::TerminateProcess(copy.process, 1);
    ::WaitForSingleObject(copy.process, INFINITE);
    close(copy.process);
    close(copy.thread);
    r.start_error = failed;
  }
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

// The status a copy ended with, sorted into exited or died.
void note_end(copy_state& copy) {
  DWORD code = 0;
  ::GetExitCodeProcess(copy.process, &code);
  copy_result& r = copy.result;
  if (r.silenced) return;
  // NTSTATUS error codes: an exception (access violation, stack overflow, a
  // fail-fast abort) or a termination that names one.
  if (code >= 0xC0000000u) {
    r.signal = static_cast<int>(code);
  } else {
    r.exited = true;
    r.exit_code = static_cast<int>(code);
  }
}

// The code a silenced copy is ended with: ERROR_TIMEOUT.
constexpr UINT silenced_code = 1460;
}  // namespace

std::vector<int> os_usable_cpus() {
  // Only the process's primary processor group: a mask of at most 64 CPUs,
  // which is all the affinity calls used here can pin to.
  DWORD_PTR process = 0, system = 0;
  std::vector<int> cpus;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return cpus;
  for (int k = 0; k < 64; ++k) {
    if ((process >> k) & 1) cpus.push_back(k);
  }
  return cpus;
}

std::string os_self_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash);
  return narrow(path);
}

std::string os_program_file_name() { return "relaxbench.exe"; }

bool os_is_executable(const std::string& path) {
  const std::wstring w = wide(path);
  const DWORD attributes = ::GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // A file is executable when it is a program image, whatever its name ends
  // with: CreateProcess is given the path itself.
  DWORD type = 0;
  return ::GetBinaryTypeW(w.c_str(), &type) != 0;
}

std::string os_find_on_path(const std::string& name) {
  // Only PATH's directories and only this exact name: no current directory
  // first and no extensions from PATHEXT, unlike the command interpreter.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(L';', at);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    const std::string candidate = narrow(dir) + name;
    if (os_is_executable(candidate)) return candidate;
  }
  return {};
}

bool os_stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::vector<copy_result> os_run_step(const std::string& program, const std::vector<int>& cpus,
                                     double silence_limit, const step_progress& progress) {
  init_start_lock();
  // A copy that crashes must end at once, not wait behind an error dialog
  // for someone to close it; the copies inherit this error mode.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  step_state step;
  step.copies.resize(cpus.size());
  for (std::size_t k = 0; k < cpus.size(); ++k) step.copies[k].result.cpu = cpus[k];

  const std::wstring image = wide(program);
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  std::string setup_error;
  if (input == INVALID_HANDLE_VALUE) setup_error = "cannot open NUL: " + last_error();

  ::EnterCriticalSection(&start_lock);
  HANDLE job = make_job();
  if (job == nullptr && setup_error.empty()) {
    setup_error = "cannot make a job object: " + last_error();
  }
  for (copy_state& copy : step.copies) {
    if (setup_error.empty()) {
      create_copy(image, input, job, copy);
    } else {
      copy.result.start_error = setup_error;
    }
  }
  step_job = job;
  ::LeaveCriticalSection(&start_lock);
  close(input);

  // All copies start here, within the few microseconds of this loop.
  step.start = steady::now();
  std::vector<std::thread> readers;
  for (copy_state& copy : step.copies) {
    if (copy.process == nullptr) continue;
    copy.last_heard = step.start;
    copy.running = true;
    readers.emplace_back(read_pipe, std::ref(step), std::ref(copy), copy.out.read, true);
    readers.emplace_back(read_pipe, std::ref(step), std::ref(copy), copy.err.read, false);
  }
  for (copy_state& copy : step.copies) {
    if (copy.thread != nullptr) ::ResumeThread(copy.thread);
    close(copy.thread);
  }

  // Waits for the copies to end, waking at least once a second for the
  // progress call and the silence limit.
  const auto limit =
      std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(silence_limit));
  auto next_progress = step.start + std::chrono::seconds(1);
  for (;;) {
    // Copies that have ended are seen here; the wait below covers only the
    // first MAXIMUM_WAIT_OBJECTS (64) of those still running, which is all of
    // them for distinct CPUs of one processor group.
    std::vector<HANDLE> waiting;
    std::vector<copy_state*> owners;
    for (copy_state& copy : step.copies) {
      if (!copy.running) continue;
      if (::WaitForSingleObject(copy.process, 0) == WAIT_OBJECT_0) {
        copy.running = false;
        note_end(copy);
        continue;
      }
      if (waiting.size() < MAXIMUM_WAIT_OBJECTS) {
        waiting.push_back(copy.process);
        owners.push_back(&copy);
      }
    }
    if (waiting.empty()) break;
    auto now = steady::now();
    const auto wait = next_progress > now ? next_progress - now : steady::duration::zero();
    const DWORD ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    const DWORD woke =
        ::WaitForMultipleObjects(static_cast<DWORD>(waiting.size()), waiting.data(), FALSE, ms);
    if (woke < WAIT_OBJECT_0 + waiting.size()) continue;
    if (woke == WAIT_FAILED) ::Sleep(ms);
    now = steady::now();
    {
      std::lock_guard<std::mutex> guard(step.lock);
      for (copy_state& copy : step.copies) {
        if (copy.running && !copy.result.silenced && now - copy.last_heard >= limit &&
            ::TerminateProcess(copy.process, silenced_code)) {
          copy.result.silenced = true;
        }
      }
    }
    if (now >= next_progress) {
      next_progress += std::chrono::seconds(1);
      if (next_progress <= now) next_progress = now + std::chrono::seconds(1);
      if (progress) {
        std::vector<copy_result> so_far;
        {
          std::lock_guard<std::mutex> guard(step.lock);
          for (const copy_state& copy : step.copies) so_far.push_back(copy.result);
        }
        progress(std::chrono::duration<double>(now - step.start).count(), so_far);
      }
    }
  }

  // Whatever a copy started and left behind is in the job: closing it ends
  // that, and with it the last writer of any pipe a reader still waits on.
  ::EnterCriticalSection(&start_lock);
  step_job = nullptr;
  ::LeaveCriticalSection(&start_lock);
  close(job);
  for (std::thread& reader : readers) reader.join();

  std::vector<copy_result> results;
  for (copy_state& copy : step.copies) {
    close(copy.process);
    close(copy.out.read);
    close(copy.err.read);
    // Still ours when the copy could not be started.
    close(copy.out.write);
    close(copy.err.write);
    results.push_back(std::move(copy.result));
  }
  return results;
}

void os_install_interrupt_handling() {
  init_start_lock();
  ::SetConsoleCtrlHandler(end_everything, TRUE);
}
