/*
 * Computes SHA-256 digests piece by piece, from memory through add or from a file through
 * sha256_file. add gathers bytes in the 64-byte block and passes each full one to compress, which
 * folds it into the eight state words. hex sends the padding through the same add and prints
 * state, so it must come last and only once.
 */
#include "system/sha256.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers pass constants from 2
// to 25.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(std::array<std::uint32_t, 8>& h, const unsigned char* p) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Bytes are joined most significant first whatever the host's byte order: 61 62 63 80 becomes
    // 0x61626380.
    w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
           std::uint32_t{p[4 * i + 2]} << 8 | std::uint32_t{p[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                             round_constants[i] + w[i];
    const std::uint32_t t2 =
        (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from the last variable to the first so that each takes its neighbour's old
    // value; e needs d before d is overwritten.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

}  // namespace

void sha256::add(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  bytes += size;
  while (size > 0) {
    // With 60 bytes held and 10 given, 4 fill the block, it is compressed, and the other 6 wait at
    // its start.
    const std::size_t n = std::min(size, block.size() - held);
    std::memcpy(block.data() + held, p, n);
    held += n;
    p += n;
    size -= n;
    if (held == block.size()) {
      compress(state, block.data());
      held = 0;
    }
  }
}

std::string sha256::hex() {
  // A 1 bit, zeros to 56 bytes into a block, then the length in bits.
  const std::uint64_t bits = bytes * 8;
  const unsigned char one = 0x80;
  // add counts the padding in bytes too, which is why bits was taken first.
  add(&one, 1);
  const unsigned char zero = 0;
  while (held != 56) add(&zero, 1);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  // These 8 bytes bring held from 56 to 64, so add compresses the last block and state is final.
  add(length, 8);
  std::string out;
  char digits[9];
  for (const std::uint32_t word : state) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
    out += digits;
  }
  return out;
}

std::string sha256_file(const std::string& path, std::string& error) {
  // The path as UTF-8, whatever the system's narrow encoding (Windows opens
  // it by its wide name).
  const std::filesystem::path name(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  sha256 h;
  std::vector<char> piece(1 << 16);
  std::uint64_t total = 0;
  while (in) {
    // The last read comes up short and ends the loop, but gcount still tells how many bytes
    // arrived, so they are hashed first.
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    total += n;
    if (total > most_hashed_bytes) {
      error = path + " is larger than 4 GiB";
      return {};
    }
    h.add(piece.data(), n);
  }
  // Reaching the end of the file sets the fail bit as well, so only bad tells a read error apart.
  if (in.bad()) {
    error = "cannot read " + path;
    return {};
  }
  return h.hex();
}
