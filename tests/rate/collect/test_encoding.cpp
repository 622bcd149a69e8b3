/*
 * Passes encoding_fault the same short JSON in several encodings, with and without a byte-order
 * mark, and expects a message naming the encoding, or none for plain text.
 */
#include <gtest/gtest.h>

#include <string>

#include "collect/encoding.hpp"
#include "rate_fixture.hpp"

namespace {

using namespace std::string_literals;

// Text as PowerShell's redirection and other tools write it.
std::string utf16le(const std::string& s) {
  std::string out;
  // Widens one byte at a time, which is right for ASCII alone; the zero is the high byte and
  // follows.
  for (char c : s) out += std::string{c, '\0'};
  return out;
}

std::string utf16be(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string{'\0', c};
  return out;
}

TEST(CollectEncoding, EachEncodingIsNamed) {
  const std::string json = "{\"steps\": []}\n";
  // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 one, so the longer must
  // be recognised first. Those rows need the s suffix, as a plain literal would end at its first
  // zero byte.
  const struct {
    std::string bytes;
    const char* fault;  // empty: none
  } cases[] = {
      {json, ""},
      {report_bytes(), ""},
      {"", ""},
      {"\xef\xbb\xbf" + json, "starts with a UTF-8 byte-order mark; save it without one"},
      {"\xff\xfe" + utf16le(json),
       "is UTF-16 (little-endian), as PowerShell's redirection writes it; save it as UTF-8"},
      {"\xfe\xff" + utf16be(json), "is UTF-16 (big-endian); save it as UTF-8"},
      {utf16le(json), "is UTF-16 (little-endian) without a byte-order mark; save it as UTF-8"},
      {utf16be(json), "is UTF-16 (big-endian) without a byte-order mark; save it as UTF-8"},
      {"\xff\xfe\0\0{\0\0\0"s, "is UTF-32 (little-endian); save it as UTF-8"},
      {"\0\0\xfe\xff\0\0\0{"s, "is UTF-32 (big-endian); save it as UTF-8"},
  };
  for (const auto& c : cases) {
    const auto fault = encoding_fault(c.bytes);
    EXPECT_EQ(fault.value_or(""), c.fault) << c.bytes.size() << " bytes";
  }
}

}  // namespace
