#pragma once
#include <string>
#include <string_view>

#include "system/sha256.hpp"

// The digest of bytes in memory, as the tests compare a file's with.
inline std::string sha256_hex(std::string_view data) {
  sha256 h;
  h.add(data.data(), data.size());
  return h.hex();
}
