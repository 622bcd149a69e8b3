#include "results/results_reader.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// The objects of the format and their keys; a bit per key marks it seen.
enum class where { top, cpus, steps, step, runs, run };

constexpr std::array<std::string_view, 4> top_keys{"program", "host", "cpus", "steps"};
constexpr unsigned top_required = 0b1001;
// The keys whose values are lists, by their index.
constexpr int top_cpus = 2, top_steps = 3, step_runs = 5;
constexpr std::array<std::string_view, 6> step_keys{"copies",     "aggregate_mflops", "score",
                                                    "efficiency", "overlap",          "runs"};
constexpr std::array<std::string_view, 8> run_keys{"cpu",    "file", "mflops", "seconds",
                                                   "sweeps", "gosa", "ok",     "error"};
enum run_key { cpu, file, mflops, seconds, sweeps, gosa, ok, error };

template <std::size_t N>
int index_of(const std::array<std::string_view, N>& keys, std::string_view k) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == k) return static_cast<int>(i);
  return -1;
}

// A scalar as the parser hands it over.
struct scalar {
  enum { null, boolean, integer, real, text } kind = null;
  bool b = false;
  // Integers that fit: JSON integers beyond int64 come as unsigned, and no
  // key of the format takes one that large.
  std::optional<std::int64_t> i;
  double d = 0;
  std::string s;
  bool is_number() const { return kind == integer || kind == real; }
};

struct frame {
  where at;
  unsigned seen = 0;   // keys given, one bit each
  unsigned nulls = 0;  // of those, the ones given null
};

class reader final : public nlohmann::json_sax<json> {
 public:
  rate_results out;
  std::string why;
  bool done = false;  // the top object closed

  bool null() override { return put(scalar{}); }
  bool boolean(bool v) override {
    scalar s;
    s.kind = scalar::boolean;
    s.b = v;
    return put(std::move(s));
  }
  bool number_integer(number_integer_t v) override {
    scalar s;
    s.kind = scalar::integer;
    s.i = v;
    s.d = static_cast<double>(v);
    return put(std::move(s));
  }
  bool number_unsigned(number_unsigned_t v) override {
    scalar s;
    s.kind = scalar::integer;
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) s.i = static_cast<std::int64_t>(v);
    s.d = static_cast<double>(v);
    return put(std::move(s));
  }
  bool number_float(number_float_t v, const string_t&) override {
    scalar s;
    s.kind = scalar::real;
    s.d = v;
    return put(std::move(s));
  }
  bool string(string_t& v) override {
    scalar s;
    s.kind = scalar::text;
    s.s = std::move(v);
    return put(std::move(s));
  }
  bool binary(binary_t&) override { return fail("holds binary data"); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (skipping) return true;
    frame& f = stack.back();
    key_name = k;
    key_index = f.at == where::top    ? index_of(top_keys, k)
                : f.at == where::step ? index_of(step_keys, k)
                                      : index_of(run_keys, k);
    if (key_index < 0) return true;
    const unsigned bit = 1u << key_index;
    if (f.seen & bit) return fail("\"" + k + "\" given twice");
    f.seen |= bit;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    const std::size_t bracket = what.find("] ");
    if (what.rfind("[json.", 0) == 0 && bracket != std::string::npos) what.erase(0, bracket + 2);
    if (why.empty()) why = what;
    return false;
  }

 private:
  std::vector<frame> stack;
  std::size_t skipping = 0;  // depth inside a skipped value
  std::string key_name;
  int key_index = -1;

  bool fail(const std::string& what) {
    if (why.empty()) why = place() + what;
    return false;
  }

  // "step 2, run 3: " for what is wrong there.
  std::string place() const {
    std::string p;
    bool in_step = false, in_run = false;
    for (const frame& f : stack) {
      in_step = in_step || f.at == where::step;
      in_run = in_run || f.at == where::run;
    }
    if (in_step) p = "step " + std::to_string(out.steps.size());
    if (in_run) p += ", run " + std::to_string(out.steps.back().copies.size());
    return p.empty() ? p : p + ": ";
  }

  std::string the_key() const { return "\"" + key_name + "\""; }

  bool too_deep() const { return stack.size() + skipping > json_depth_limit; }

  bool open(bool object) {
    if (skipping) {
      ++skipping;
      return !too_deep() || fail("nested deeper than " + std::to_string(json_depth_limit));
    }
    if (done) return fail("more than one document");
    if (stack.empty()) {
      if (!object) return fail("is not a JSON object");
      stack.push_back({where::top});
      return true;
    }
    const where at = stack.back().at;
    const bool in_object = at == where::top || at == where::step || at == where::run;
    if (in_object && key_index < 0) {
      skipping = 1;
      return !too_deep() || fail("nested deeper than " + std::to_string(json_depth_limit));
    }
    if (at == where::top && key_index == top_cpus && !object) {
      out.cpus.emplace();
      stack.push_back({where::cpus});
    } else if (at == where::top && key_index == top_steps && !object) {
      stack.push_back({where::steps});
    } else if (at == where::step && key_index == step_runs && !object) {
      stack.push_back({where::runs});
    } else if (at == where::steps && object) {
      out.steps.emplace_back();
      stack.push_back({where::step});
    } else if (at == where::runs && object) {
      out.steps.back().copies.emplace_back();
      stack.push_back({where::run});
    } else if (at == where::cpus) {
      return fail("\"cpus\" holds something other than CPU numbers");
    } else if (at == where::steps || at == where::runs) {
      return fail(std::string(at == where::steps ? "\"steps\"" : "\"runs\"") +
                  " holds something other than objects");
    } else {
      return fail(the_key() + " is " + (object ? "an object" : "an array"));
    }
    return true;
  }

  bool close() {
    if (skipping) {
      --skipping;
      return true;
    }
    const frame f = stack.back();
    switch (f.at) {
      case where::top:
        if ((f.seen & top_required) != top_required)
          return fail(std::string("has no \"") + (f.seen & 1 ? "steps" : "program") + "\"");
        done = true;
        break;
      case where::step:
        if (auto e = missing(f.seen, step_keys)) return fail(*e);
        if (out.steps.back().copies.size() !=
            static_cast<std::size_t>(out.steps.back().summary.copies))
          return fail(std::to_string(out.steps.back().copies.size()) + " runs for " +
                      std::to_string(out.steps.back().summary.copies) + " copies");
        break;
      case where::run:
        if (auto e = missing(f.seen, run_keys)) return fail(*e);
        if (auto e = inconsistent(f.nulls)) return fail(*e);
        break;
      default:
        break;
    }
    stack.pop_back();
    key_index = -1;
    return true;
  }

  template <std::size_t N>
  static std::optional<std::string> missing(unsigned seen,
                                            const std::array<std::string_view, N>& keys) {
    for (std::size_t i = 0; i < N; ++i)
      if (!(seen & (1u << i))) return "has no \"" + std::string(keys[i]) + "\"";
    return std::nullopt;
  }

  // The run's keys agree with each other as results_json writes them.
  std::optional<std::string> inconsistent(unsigned nulls) const {
    const copy_result& r = out.steps.back().copies.back();
    const unsigned figures = 1u << seconds | 1u << sweeps;
    if (r.read && (nulls & figures))
      return std::string("\"mflops\" without \"seconds\" or \"sweeps\"");
    if (!r.read && (nulls & (figures | 1u << gosa)) != (figures | 1u << gosa))
      return std::string("\"seconds\", \"sweeps\" or \"gosa\" without \"mflops\"");
    if (r.ok != bool(nulls & 1u << error))
      return std::string(r.ok ? "\"ok\" with an error" : "not \"ok\" but no error");
    return std::nullopt;
  }

  bool put(scalar v) {
    if (skipping) return true;
    if (stack.empty()) return fail("is not a JSON object");
    frame& f = stack.back();
    switch (f.at) {
      case where::cpus: {
        const auto c = whole(v, INT_MAX);
        if (!c) return fail("\"cpus\" holds something other than CPU numbers");
        out.cpus->push_back(*c);
        return true;
      }
      case where::steps:
      case where::runs:
        return fail(std::string(f.at == where::steps ? "\"steps\"" : "\"runs\"") +
                    " holds something other than objects");
      default:
        break;
    }
    if (key_index < 0) return true;
    if (v.kind == scalar::null) f.nulls |= 1u << key_index;
    if (f.at == where::top) return top_value(std::move(v));
    if (f.at == where::step) return step_value(std::move(v));
    return run_value(std::move(v));
  }

  static std::optional<int> whole(const scalar& v, std::int64_t most, std::int64_t least = 0) {
    if (v.kind != scalar::integer || !v.i || *v.i < least || *v.i > most) return std::nullopt;
    return static_cast<int>(*v.i);
  }

  static bool finite(const scalar& v) { return v.is_number() && std::isfinite(v.d); }

  bool wrong(const char* kind) { return fail(the_key() + " is not " + kind); }

  bool top_value(scalar v) {
    switch (key_index) {
      case 0:
      case 1: {
        if (v.kind != scalar::null && v.kind != scalar::text) return wrong("a string or null");
        auto& slot = key_index == 0 ? out.program : out.host;
        if (v.kind == scalar::text) slot = std::move(v.s);
        return true;
      }
      case top_cpus:
        return v.kind == scalar::null || wrong("a list of CPU numbers or null");
      default:
        return wrong("a list of steps");
    }
  }

  bool step_value(scalar v) {
    step_summary& s = out.steps.back().summary;
    switch (key_index) {
      case 0: {
        const auto n = whole(v, INT_MAX, 1);
        if (!n) return wrong("a copy count");
        s.copies = *n;
        return true;
      }
      case 1:
      case 2:
        if (!finite(v)) return wrong("a finite number");
        (key_index == 1 ? s.sum : s.score) = v.d;
        return true;
      case 3:
      case 4:
        if (v.kind == scalar::null) return true;
        if (!finite(v)) return wrong("a finite number or null");
        (key_index == 3 ? s.efficiency : s.overlap) = v.d;
        return true;
      default:
        return wrong("a list of runs");
    }
  }

  bool run_value(scalar v) {
    copy_result& r = out.steps.back().copies.back();
    const bool null = v.kind == scalar::null;
    switch (key_index) {
      case cpu:
        if (null) return true;
        r.cpu = whole(v, INT_MAX);
        return r.cpu || wrong("a CPU number or null");
      case file:
      case error:
        if (null) return true;
        if (v.kind != scalar::text) return wrong("a string or null");
        if (key_index == file) {
          r.file = std::move(v.s);
          return true;
        }
        r.error = std::move(v.s);
        return !r.error.empty() || wrong("a message");
      case mflops:
      case seconds:
      case gosa:
        if (null) {
          if (key_index == gosa) r.values.gosa = NAN;
          return true;
        }
        if (!finite(v)) return wrong("a finite number or null");
        if (key_index == mflops) r.read = true;
        (key_index == mflops    ? r.values.mflops
         : key_index == seconds ? r.values.seconds
                                : r.values.gosa) = v.d;
        return true;
      case sweeps: {
        if (null) return true;
        const auto n = whole(v, INT32_MAX);
        if (!n) return wrong("a sweep count or null");
        r.values.sweeps = *n;
        return true;
      }
      default:
        if (v.kind != scalar::boolean) return wrong("true or false");
        r.ok = v.b;
        return true;
    }
  }
};

}  // namespace

std::variant<rate_results, std::string> read_results(std::string_view text) {
  reader r;
  const bool parsed = json::sax_parse(text.data(), text.data() + text.size(), &r);
  if (!parsed || !r.done) return r.why.empty() ? std::string("is not a JSON object") : r.why;
  return std::move(r.out);
}
