#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256, to name the exact program a result came from.

struct sha256 {
  std::array<std::uint32_t, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block{};
  std::size_t held = 0;     // bytes waiting in block
  std::uint64_t bytes = 0;  // all bytes added

  void add(const void* data, std::size_t size);
  // The digest as 64 lower-case hex digits; the object is spent.
  std::string hex();
};

// The digest of bytes in memory: what the store names a run's content by.
std::string sha256_hex(std::string_view data);

// The largest file hashed: far beyond any build of the benchmark.
constexpr std::uint64_t most_hashed_bytes = std::uint64_t{1} << 32;

// The digest of a file (path in UTF-8), read in fixed-size pieces; empty with
// error set when it cannot be opened or read, or is larger than
// most_hashed_bytes.
std::string sha256_file(const std::string& path, std::string& error);
