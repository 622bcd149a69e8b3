/*
 * Reads a whole file into memory through the Win32 API, or gives a one-line reason why not. The
 * name is asked first, without opening it, for its directory flag and size. Only then is a handle
 * opened, and its type and size are checked before the bytes are read in chunks, since the name
 * may by then stand for another file.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "collect/collect_file.hpp"
#include "system/wide_win32.hpp"

namespace {

collect_file refused(std::string why) {
  collect_file f;
  f.error = std::move(why);
  return f;
}

// The system's text can end in a period and a line break, stripped here so that it fits a one-line
// reason; a code without text gives "error " and its number.
std::string system_error(DWORD code) {
  char text[256] = {};
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(code) : s;
}

struct closer {
  HANDLE h;
  ~closer() { ::CloseHandle(h); }
};

}  // namespace

std::optional<std::string> collect_file_refused(const std::string& path, std::uint64_t limit) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
    return "cannot be read: " + system_error(::GetLastError());
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::string("is a directory, not a regular file");
  // The size comes in two 32-bit halves, the high one widened before the shift: high 1 and low 5
  // make 4294967301.
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if (size > limit)
    return "is " + size_text(size) + ", more than the " + size_text(limit) +
           " a report or JSON file can be";
  return std::nullopt;
}

collect_file read_collect_file(const std::string& path, std::uint64_t limit) {
  if (auto why = collect_file_refused(path, limit)) return refused(*why);
  const std::wstring name = wide(path);
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened; a pipe
  // or a device can, and is then told apart by its type before any read.
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return refused("cannot be read: " + system_error(::GetLastError()));
  // Made only once the handle is known to be valid; closes it on every return below.
  const closer guard{h};
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_PIPE) return refused("is a pipe, not a regular file");
  if (type != FILE_TYPE_DISK) return refused("is a device, not a regular file");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size))
    return refused("cannot be read: " + system_error(::GetLastError()));
  const auto bytes_now = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes_now > limit)
    return refused("is " + size_text(bytes_now) + ", more than the " + size_text(limit) +
                   " a report or JSON file can be");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(bytes_now));
  char chunk[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, chunk, sizeof chunk, &n, nullptr))
      return refused("cannot be read: " + system_error(::GetLastError()));
    // A read that succeeds with 0 bytes is the end of the file.
    if (n == 0) break;
    // Checked before the append, so bytes never exceeds limit; exactly limit bytes still pass.
    if (bytes.size() + n > limit)
      return refused("grew past the " + size_text(limit) + " a report or JSON file can be");
    bytes.append(chunk, n);
  }
  collect_file f;
  f.bytes = std::move(bytes);
  return f;
}
