/*
 * Each conversion calls the system twice, first without a buffer to learn the length, then to fill
 * a string of exactly that size.
 */
#pragma once
// Windows halves only: UTF-8 text as the wide strings the system's W calls
// take, and back.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

inline std::wstring wide(const std::string& s) {
  // The system call reports a length of 0 as an error, so empty text never reaches it.
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  // The explicit input length keeps a terminator out of n.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}
