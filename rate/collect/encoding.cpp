#include "collect/encoding.hpp"

namespace {

bool starts(std::string_view bytes, std::string_view mark) { return bytes.starts_with(mark); }

}  // namespace

std::optional<std::string> encoding_fault(std::string_view bytes) {
  using namespace std::string_view_literals;
  const std::string save = "; save it as UTF-8";
  // UTF-32 first: its little-endian mark starts like UTF-16's.
  if (starts(bytes, "\xff\xfe\0\0"sv)) return "is UTF-32 (little-endian)" + save;
  if (starts(bytes, "\0\0\xfe\xff"sv)) return "is UTF-32 (big-endian)" + save;
  if (starts(bytes, "\xef\xbb\xbf"sv))
    return std::string("starts with a UTF-8 byte-order mark; save it without one");
  if (starts(bytes, "\xff\xfe"sv))
    return "is UTF-16 (little-endian), as PowerShell's redirection writes it" + save;
  if (starts(bytes, "\xfe\xff"sv)) return "is UTF-16 (big-endian)" + save;
  // Without a mark: ASCII text in UTF-16 has a zero byte beside each
  // character, which no report or JSON has.
  if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0')
    return "is UTF-16 (little-endian) without a byte-order mark" + save;
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] != '\0')
    return "is UTF-16 (big-endian) without a byte-order mark" + save;
  return std::nullopt;
}
