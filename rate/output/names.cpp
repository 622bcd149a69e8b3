/*
 * Turns names read from outside into text fit for a terminal row, for markup or for a column of
 * limited width. shown_name and cut_text both step through the bytes with utf8_at, which tells a
 * whole UTF-8 character from a stray byte, while markup_escaped can go byte by byte. Nothing is
 * kept between calls, and each result is a new string.
 */
#include "output/names.hpp"

#include <algorithm>
#include <cstdint>

namespace {

void hex_byte(std::string& out, unsigned char b) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[b >> 4];
  out += digits[b & 15];
}

// The length of the UTF-8 sequence at the start of s with its code point,
// or 0 when it is not one (cut, overlong, a surrogate, above U+10FFFF).
std::size_t utf8_at(std::string_view s, char32_t& cp) {
  // s must not be empty, and cp may have been changed even when the result is 0.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The bytes c0 and c1 could begin nothing but an overlong form, so the range starts at c2.
  if (b0 >= 0xc2 && b0 <= 0xdf)
    n = 2, cp = b0 & 0x1f;
  else if (b0 >= 0xe0 && b0 <= 0xef)
    n = 3, cp = b0 & 0x0f;
  else if (b0 >= 0xf0 && b0 <= 0xf4)
    n = 4, cp = b0 & 0x07;
  else
    return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  // Indexed by n, the least code point that needs n bytes: e0 80 80 decodes to 0, below 0x800, so
  // it is refused.
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// Characters a terminal acts on or that reorder what it shows.
bool hidden_effect(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200e || cp == 0x200f || cp == 0x061c;
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    char32_t cp = 0;
    const std::size_t n = utf8_at(name, cp);
    if (n == 0) {
      hex_byte(out, static_cast<unsigned char>(name[0]));
      // One byte only, so that a character starting right after a bad byte is still found.
      name.remove_prefix(1);
      continue;
    }
    if (!hidden_effect(cp))
      out.append(name.substr(0, n));
    else if (cp == '\n')
      out += "\\n";
    else if (cp == '\r')
      out += "\\r";
    else if (cp == '\t')
      out += "\\t";
    else
      for (std::size_t i = 0; i < n; ++i) hex_byte(out, static_cast<unsigned char>(name[i]));
    name.remove_prefix(n);
  }
  return out;
}

std::string markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string cut_text(std::string_view text, std::size_t most) {
  std::size_t at = 0, kept = 0, chars = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    const std::size_t n = std::max<std::size_t>(1, utf8_at(text.substr(at), cp));
    at += n;
    // Room for the ellipsis, should there be more.
    if (++chars == most) kept = at - n;
    // With most 3, "abcd" keeps 2 characters and the ellipsis is the third, while "abc" comes back
    // whole.
    if (chars > most) return std::string(text.substr(0, kept)) + "\u2026";
  }
  return std::string(text);
}
