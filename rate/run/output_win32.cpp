/*
 * Writes a new file to disk through Win32 calls and moves it over another, giving a failure in the
 * system's own words. os_write_new_file must have succeeded, its handle closed, before
 * os_replace_file puts the file in place. Paths go in through wide, and messages come back through
 * narrow.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "run/output_os.hpp"
#include "system/wide_win32.hpp"

namespace {

std::string reason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The number stands in when the system has no text for the code.
  std::wstring w = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
  return narrow(w);
}

}  // namespace

// A new file takes its folder's permissions, as one Windows programs
// rewrite does: like is not needed.
std::optional<std::string> os_write_new_file(const std::string& path, const std::string& bytes,
                                             const std::string&) {
  const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reason(::GetLastError());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so at most 1 MiB goes at a time: 2.5 MiB is written as 1, 1
    // and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      // Read before CloseHandle, which may set a code of its own.
      const DWORD code = ::GetLastError();
      ::CloseHandle(h);
      return reason(code);
    }
    done += n;
  }
  if (!::FlushFileBuffers(h)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    return reason(code);
  }
  if (!::CloseHandle(h)) return reason(::GetLastError());
  return std::nullopt;
}

std::optional<std::string> os_replace_file(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy, so
  // both names must be on one volume.
  if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return reason(::GetLastError());
  return std::nullopt;
}

// The console's streams need nothing: a write to a closed one fails and is
// reported as it is.
void os_prepare_outputs() {}
