/*
 * Checks SHA-256 by three routes: a whole string, an object fed in pieces, and a file on disk. The
 * million-letter message takes all three and must give one digest.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch_dir.hpp"
#include "sha256_text.hpp"

namespace {

// The standard's example messages and their digests.
const std::string million_a(1000000, 'a');
const std::string million_a_digest =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256, StandardTestVectors) {
  const struct {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 448 bits
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million_a, million_a_digest},
  };
  // The length tells which case failed; streaming the message could print a million letters.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  sha256 h;
  // 997 is prime: the pieces straddle every block boundary differently.
  for (std::size_t at = 0; at < million_a.size(); at += 997) {
    // The last piece is short: 1003 pieces of 997 leave 9 bytes, and min keeps the read inside the
    // string.
    h.add(million_a.data() + at, std::min<std::size_t>(997, million_a.size() - at));
  }
  EXPECT_EQ(h.hex(), million_a_digest);
}

TEST(Sha256, OfAFileAndOfOneThatIsNot) {
  const scratch s;
  const std::string path = s.path("a million a");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is hashed.
  std::ofstream(path, std::ios::binary) << million_a;
  std::string error;
  EXPECT_EQ(sha256_file(path, error), million_a_digest);
  EXPECT_EQ(error, "");
  EXPECT_EQ(sha256_file(s.path("missing"), error), "");
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
