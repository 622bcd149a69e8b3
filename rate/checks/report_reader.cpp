#include "checks/report_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "bench/records.hpp"
#include "bench/report.hpp"
#include "runtime/pause.hpp"

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<int32_t> int_field(std::string_view s) {
  s = trim_blanks(s);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A real field as printed, both as the float it came from (to lay the line
// out again) and as the printed decimal value.
struct real {
  float f;
  double d;
};

std::optional<real> real_field(std::string_view s) {
  s = trim_blanks(s);
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (s == "NaN") return real{std::numeric_limits<float>::quiet_NaN(), std::nan("")};
  if (s == "Infinity") return real{std::numeric_limits<float>::infinity(), inf};
  if (s == "-Infinity") return real{-std::numeric_limits<float>::infinity(), -inf};
  if (s.empty()) return std::nullopt;
  real r{};
  const char* last = s.data() + s.size();
  auto [fend, fec] = std::from_chars(s.data(), last, r.f);
  auto [dend, dec] = std::from_chars(s.data(), last, r.d);
  if (fec != std::errc() || fend != last || dec != std::errc() || dend != last) return std::nullopt;
  return r;
}

// The values a record carries, in the order of its fields.
struct parsed {
  std::vector<real> reals;
  std::vector<int32_t> ints;
};

// The benchmark's values behind a record's fields; the fixed records (1 with
// the storage extents among them) take none.
ReportValues values_of(int number, const parsed& p) {
  ReportValues v{};
  switch (number) {
    case extents_record:
      v.imax = p.ints[0], v.jmax = p.ints[1], v.kmax = p.ints[2];
      break;
    case rehearsal_record:
      v.mflops = p.reals[0].f, v.cpu = p.reals[1].f, v.gosa = p.reals[2].f;
      break;
    case announce_record:
    case measure_end_record:
      v.nsweep = p.ints[0];
      break;
    case gosa_record:
      v.gosa = p.reals[0].f;
      break;
    case rate_record:
      v.mflops = p.reals[0].f, v.cpu = p.reals[1].f;
      break;
    case score_record:
      v.score = p.reals[0].f;
      break;
    default:
      break;
  }
  return v;
}

// Reads the fields at their places, then lays the record out again from the
// values read: the line is the record only if the two agree byte for byte.
std::optional<parsed> parse_record(int number, std::string_view line, std::string& why) {
  const std::vector<ReportItem> shape = report_record(number, ReportValues{});
  const std::string blank = layout_record(shape)[0];
  if (line.size() != blank.size()) {
    why =
        "is " + std::to_string(line.size()) + " columns long, not " + std::to_string(blank.size());
    return std::nullopt;
  }
  parsed p;
  for (const FieldPlace& f : field_places(shape)) {
    const std::string_view text = line.substr(f.column, f.width);
    const std::string columns =
        " in columns " + std::to_string(f.column + 1) + " to " + std::to_string(f.column + f.width);
    if (f.integer) {
      const auto i = int_field(text);
      if (!i) {
        why = "has no integer" + columns;
        return std::nullopt;
      }
      p.ints.push_back(*i);
    } else {
      const auto r = real_field(text);
      if (!r) {
        why = "has no real" + columns;
        return std::nullopt;
      }
      p.reals.push_back(*r);
    }
  }
  if (layout_record(report_record(number, values_of(number, p)))[0] != line) {
    why = "is not \"" + std::string(trim_blanks(blank)) + "\" as the benchmark lays it out";
    return std::nullopt;
  }
  return p;
}

// What was read before the fault stays: a cut report still tells its
// residual.
report_outcome fail(report_outcome r, int record, std::string error) {
  r.ok = false;
  r.record = record;
  r.error = std::move(error);
  return r;
}

// Keeps what the rate run takes from a record; the fault when its values
// are not what a finished run writes.
std::optional<std::string> take_values(int number, std::string_view line, const parsed& p,
                                       report_values& v, int32_t& announced) {
  switch (number) {
    case rehearsal_record:
      v.rehearsal_gosa = std::string(line.substr(line.size() - real_field_width));
      v.rehearsal_mflops = p.reals[0].d;
      break;
    case announce_record:
      announced = p.ints[0];
      break;
    case measure_end_record:
      if (p.ints[0] != announced)
        return std::to_string(p.ints[0]) + " sweeps, but record " +
               std::to_string(announce_record) + " announced " + std::to_string(announced);
      v.sweeps = p.ints[0];
      break;
    case gosa_record:
      v.gosa = p.reals[0].d;
      break;
    case rate_record:
      if (!std::isfinite(p.reals[0].d) || !std::isfinite(p.reals[1].d))
        return "rate or time not finite";
      v.mflops = p.reals[0].d;
      v.seconds = p.reals[1].d;
      break;
    case score_record:
      if (!std::isfinite(p.reals[0].d)) return "score not finite";
      v.score = p.reals[0].d;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// What is wrong with the bytes after the last record: the prompt once, then
// nothing.
std::optional<std::string> prompt_fault(std::string_view rest) {
  if (rest.substr(0, pause_prompt.size()) != pause_prompt) {
    if (rest.empty()) return "missing";
    return pause_prompt.starts_with(rest) ? "cut" : "not the benchmark's prompt";
  }
  if (rest.size() > pause_prompt.size())
    return std::to_string(rest.size() - pause_prompt.size()) + " bytes follow it";
  return std::nullopt;
}

}  // namespace

report_outcome read_report(std::string_view bytes) {
  report_outcome out;
  std::string_view rest = bytes;
  int32_t announced = 0;
  for (int number = 1; number <= report_records; ++number) {
    if (rest.empty()) return fail(out, number, "missing");
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return fail(out, number, "cut: no line end");
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    // What the line says comes first: a line end is the lesser fault.
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    std::string why;
    const std::optional<parsed> p = parse_record(number, line, why);
    if (!p) return fail(out, number, why);
    if (!cr) return fail(out, number, "ends with LF alone, not CR LF");
    if (auto e = take_values(number, line, *p, out.values, announced)) return fail(out, number, *e);
  }
  if (auto e = prompt_fault(rest)) return fail(out, prompt_record, *e);
  out.ok = true;
  return out;
}

bool cut_short(const report_outcome& r) {
  if (r.ok) return false;
  if (r.record == prompt_record) return r.error == "missing" || r.error == "cut";
  return r.error == "missing" || r.error == "cut: no line end";
}

std::string describe(const report_outcome& r) {
  if (r.record == prompt_record) return "the closing prompt: " + r.error;
  return "record " + std::to_string(r.record) + ": " + r.error;
}
