#include "real_field_ref.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string pad_left(const std::string& body, std::size_t width) {
  return body.size() >= width ? body : std::string(width - body.size(), ' ') + body;
}

// Places the decimal point into the significant digits d1 d2 ... of a value
// d1.d2... * 10^exponent, or writes them in exponent form.
std::string lay_out(bool negative, std::string_view digits, int exponent, bool fixed) {
  std::string body = negative ? "-" : "";
  if (fixed) {
    if (exponent < 0) {
      body += "0.";
      body.append(static_cast<std::size_t>(-exponent - 1), '0');
      body += digits;
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      body += digits.substr(0, whole);
      if (whole > digits.size()) body.append(whole - digits.size(), '0');
      body += '.';
      if (whole < digits.size()) body += digits.substr(whole);
    }
    return pad_left(body, 11) + "    ";
  }
  body += digits[0];
  body += '.';
  body += digits.substr(1);
  body += exponent < 0 ? "E-" : "E+";
  const int e = std::abs(exponent);
  if (e < 10) body += '0';
  body += std::to_string(e);
  return pad_left(body, 15);
}

}  // namespace

std::string ref_real_field(float x) {
  // Classified from the bits, not from the value.
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xFFu;
  const uint32_t fraction = bits & 0x7FFFFFu;
  if (biased == 0xFFu) {
    if (fraction != 0) return " NaN" + std::string(11, ' ');
    return negative ? " -Infinity" + std::string(5, ' ') : " Infinity" + std::string(6, ' ');
  }
  if (biased == 0 && fraction == 0) return "  0.0000000E+00";

  // Promotion to double is exact, so printf rounds the float's own value.
  const double a = std::fabs(static_cast<double>(x));
  const bool fixed = a >= 0.1 && a < 1.0e7;
  const int digits = fixed ? 7 : 8;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, a);
  // buf is "d.ddd...e+XX"
  std::string sig(1, buf[0]);
  sig.append(buf + 2, static_cast<std::size_t>(digits - 1));
  const int exponent = std::atoi(buf + 2 + digits - 1 + 1);
  return lay_out(negative, sig, exponent, fixed);
}
