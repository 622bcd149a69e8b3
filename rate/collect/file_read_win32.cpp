/*
 * Tells what a Windows name or opened handle is, and reads the handle's bytes in pieces. A status
 * by name knows only directory or regular file from the attributes; the handle's own type then
 * separates pipes and other devices from disk files. Identity, the volume serial and file index,
 * needs a handle, so asking it of a name opens that name briefly. Errors are turned into text from
 * GetLastError right after the failing call.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "collect/file_read_os.hpp"
#include "system/wide_win32.hpp"

namespace {

std::string system_error(DWORD code) {
  char text[256] = {};
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
  // The system's text usually ends in a full stop and a line break, which would spoil a one-line
  // message. A code without a text gives n = 0, and the number itself is reported.
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(code) : s;
}

file_status failed() {
  file_status s;
  s.error = system_error(::GetLastError());
  return s;
}

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

file_status os_file_status(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return failed();
  file_status s;
  // A pipe or a device is told only once opened.
  s.kind =
      data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? file_kind::directory : file_kind::regular;
  // The size arrives as two 32-bit halves: high 1 and low 5 make 4294967301.
  s.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return s;
}

file_status os_file_identity(const std::string& path) {
  file_status s;
  // A device or a pipe would be opened by the name; its identity means nothing.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return s;
  // No access asked: the attributes alone, a directory too.
  const HANDLE h =
      ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  BY_HANDLE_FILE_INFORMATION info{};
  // For anything but a disk file, or when the query fails, volume and index stay 0, 0 and no error
  // is set.
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    s.kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? file_kind::directory
                                                              : file_kind::regular;
    s.volume = info.dwVolumeSerialNumber;
    s.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  ::CloseHandle(h);
  return s;
}

input_file::input_file(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened; a pipe
  // or a device can, and is then told apart by its type before any read.
  const HANDLE h =
      ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = system_error(::GetLastError());
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

input_file::~input_file() {
  // INVALID_HANDLE_VALUE is -1 as an integer, the field's initial value, so a failed open leaves
  // nothing to close.
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

file_status input_file::status() {
  file_status s;
  const DWORD type = ::GetFileType(handle_of(handle_));
  if (type == FILE_TYPE_PIPE) {
    s.kind = file_kind::pipe;
    return s;
  }
  if (type != FILE_TYPE_DISK) {
    s.kind = file_kind::device;
    return s;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return failed();
  s.kind = file_kind::regular;
  s.size = static_cast<std::uint64_t>(size.QuadPart);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle_of(handle_), &info)) {
    s.volume = info.dwVolumeSerialNumber;
    s.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return s;
}

long long input_file::read(char* to, std::size_t size) {
  DWORD n = 0;
  // ReadFile counts in 32 bits, so a larger request is cut to 2147483647 bytes. The caller may get
  // less than it asked for and has to go on until 0.
  const DWORD most = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
  if (!::ReadFile(handle_of(handle_), to, most, &n, nullptr)) {
    error_ = system_error(::GetLastError());
    return -1;
  }
  return n;
}
