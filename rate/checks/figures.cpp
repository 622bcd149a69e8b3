#include "checks/figures.hpp"

#include <cmath>
#include <cstdio>

#include "bench/calibrate.hpp"
#include "bench/records.hpp"

namespace {

// The benchmark's active extents.
constexpr int imax = 128, jmax = 64, kmax = 64;

// The figures this check needs, taken from the reader's fields in this one
// place.
struct figures {
  int sweeps;
  double gosa, mflops, seconds, score;
};

figures figures_of(const report_values& v) {
  return {v.sweeps, v.gosa, v.mflops, v.seconds, v.score};
}

// A closed interval of values.
struct range {
  double lo, hi;
};

bool meet(range a, range b) { return a.lo <= b.hi && b.lo <= a.hi; }

// The values a real field printed as x may have had: 7 significant digits in
// fixed form for 0.1 <= |x| < 1e7, 8 in exponent form, so half a unit of the
// last digit either way (the fixed form's, the wider, at the boundary).
range printed(double x) {
  const double a = std::fabs(x);
  if (a == 0) return {0, 0};
  const double e = std::floor(std::log10(a));
  const double digits = a >= 0.1 && a < 1e7 ? 6 : 7;
  const double half = 0.5 * std::pow(10.0, e - digits) * (1 + 1e-9);
  return {x - half, x + half};
}

// A float result of a double computation lies within half an ulp of it;
// one ulp of slack each way covers that.
range rounded_to_float(range r) {
  constexpr double ulp = 1.0 / (1 << 23);
  return {r.lo * (1 - ulp), r.hi * (1 + ulp)};
}

std::string shown(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", x);
  return b;
}

}  // namespace

std::optional<std::string> figures_fault(const report_values& values) {
  const figures f = figures_of(values);
  if (f.sweeps < 1) return "record 10: " + std::to_string(f.sweeps) + " sweeps";
  if (!(f.gosa >= 0) || !std::isfinite(f.gosa))
    return "record 11: residual sum of squares " + shown(f.gosa) + " is not a sum of squares";
  if (!(f.seconds > 0)) return "record 12: a time of " + shown(f.seconds) + " s";
  if (!(f.mflops >= least_rate && f.mflops <= most_rate))
    return "record 12: a rate of " + shown(f.mflops) + " MFLOPS is outside " + shown(least_rate) +
           " to " + shown(most_rate) + " MFLOPS, what one copy can do";
  // The measured rate as the benchmark computes it: scaled, then divided by
  // the time, which was a float printed to its digits.
  const double scaled = sweep_flops(imax, jmax, kmax, f.sweeps) * static_cast<double>(mega);
  const range time = printed(f.seconds);
  const range rate = printed(f.mflops);
  if (const range want = rounded_to_float({scaled / time.hi, scaled / time.lo});
      time.lo <= 0 || !meet(rate, want))
    return "record 12: " + shown(f.mflops) + " MFLOPS is not what " + std::to_string(f.sweeps) +
           " sweeps in " + shown(f.seconds) + " s make (" + shown(scaled / f.seconds) + ")";
  const double reference = static_cast<double>(reference_rate);
  if (!meet(printed(f.score), rounded_to_float({rate.lo / reference, rate.hi / reference})))
    return "record 13: score " + shown(f.score) + " is not " + shown(f.mflops) + " MFLOPS over " +
           shown(reference) + " (" + shown(f.mflops / reference) + ")";
  return std::nullopt;
}

std::optional<std::string> extents_fault(std::string_view report) {
  ReportValues v{};
  v.imax = imax;
  v.jmax = jmax;
  v.kmax = kmax;
  const std::string want = layout_record(report_record(2, v)).front() + "\r\n";
  const std::size_t first = report.find('\n');
  if (first == std::string_view::npos) return "record 2: missing";
  const std::string_view second = report.substr(first + 1, want.size());
  if (second != want)
    return "record 2: the active extents are not the benchmark's " + std::to_string(imax) + " x " +
           std::to_string(jmax) + " x " + std::to_string(kmax);
  return std::nullopt;
}
