#include "results/results_reader.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// The keys of the format's three objects, each in the order of its name
// table below. Any other key is skipped.
enum class top_key {
  program,
  host,
  cpus,
  steps,
  // Provenance, from schema 2 on.
  schema,
  rate_version,
  program_sha256,
  sweep_form,
  started,
  ended,
  system,
  nodes,
  interrupted,
  launcher,
};
enum class step_key {
  copies,
  aggregate_mflops,
  score,
  efficiency,
  overlap,
  runs,
  repeats,
  fill,
  ok,
  conditions,
  started,
  ended
};
// What a comparison reads of the machine and of each repeat.
enum class system_key { os, kernel, arch, cpu_model, cpus_online };
// What the table's warnings read of a step's conditions.
enum class conditions_key { load_1min, steal, other_load };
enum class repeat_key { aggregate_mflops, ok, load_error, runs };
// What a comparison reads of a collect's nodes.
enum class node_key { host, copies, aggregate_mflops, fill, ok, repeat_sums, provenance };
// What a comparison reads of a node's own provenance.
enum class node_provenance_key { schema, program_sha256, sweep_form, kernel, cpu_model };
// What a drain reads of the launcher: the name Slurm gives the node.
enum class launcher_key { slurm };
enum class slurm_key { node_name };
enum class copy_key { cpu, file, mflops, seconds, sweeps, gosa, ok, error, cpu_share };

constexpr std::array<std::string_view, 14> top_names{
    "program",        "host",       "cpus",    "steps", "schema", "relaxbench_rate_version",
    "program_sha256", "sweep_form", "started", "ended", "system", "nodes",
    "interrupted",    "launcher"};
constexpr std::array<std::string_view, 1> launcher_names{"slurm"};
constexpr std::array<std::string_view, 1> slurm_names{"node_name"};
constexpr std::array<std::string_view, 12> step_names{
    "copies", "aggregate_mflops", "score",   "efficiency", "overlap", "runs", "repeats", "fill",
    "ok",     "conditions",       "started", "ended"};
constexpr std::array<std::string_view, 5> system_names{"os", "kernel", "arch", "cpu_model",
                                                       "cpus_online"};
constexpr std::array<std::string_view, 3> conditions_names{"load_1min", "steal", "other_load"};
constexpr std::array<std::string_view, 4> repeat_names{"aggregate_mflops", "ok", "load_error",
                                                       "runs"};
constexpr std::array<std::string_view, 7> node_names{
    "host", "copies", "aggregate_mflops", "fill", "ok", "repeat_sums", "provenance"};
constexpr std::array<std::string_view, 5> node_provenance_names{
    "schema", "program_sha256", "sweep_form", "kernel", "cpu_model"};
constexpr std::array<std::string_view, 9> copy_names{"cpu",  "file", "mflops", "seconds",  "sweeps",
                                                     "gosa", "ok",   "error",  "cpu_share"};
// A name for every key of each enum.
static_assert(top_names.size() == static_cast<std::size_t>(top_key::launcher) + 1);
static_assert(node_names.size() == static_cast<std::size_t>(node_key::provenance) + 1);
static_assert(node_provenance_names.size() ==
              static_cast<std::size_t>(node_provenance_key::cpu_model) + 1);
static_assert(step_names.size() == static_cast<std::size_t>(step_key::ended) + 1);
static_assert(repeat_names.size() == static_cast<std::size_t>(repeat_key::runs) + 1);
static_assert(system_names.size() == static_cast<std::size_t>(system_key::cpus_online) + 1);
static_assert(conditions_names.size() == static_cast<std::size_t>(conditions_key::other_load) + 1);
static_assert(copy_names.size() == static_cast<std::size_t>(copy_key::cpu_share) + 1);

// A set of one object's keys, a bit per key.
using key_set = unsigned;

template <class K>
constexpr key_set set_of(std::initializer_list<K> keys) {
  key_set s = 0;
  for (K k : keys) s |= 1u << static_cast<unsigned>(k);
  return s;
}

constexpr key_set first_n(std::size_t n) { return (1u << n) - 1; }

// Files from before "host" and "cpus" lack them; every other key is required.
constexpr key_set top_required = set_of({top_key::program, top_key::steps});
// A saved reports' summary has no "repeats" (an empty list in today's files).
constexpr key_set step_required = first_n(static_cast<std::size_t>(step_key::runs) + 1);
// A repeat's ok and load copy's error came later than its sum.
constexpr key_set repeat_required = set_of({repeat_key::aggregate_mflops});
// A copy's CPU share came with provenance.
constexpr key_set copy_required = first_n(static_cast<std::size_t>(copy_key::error) + 1);

// What the reader is inside: one of the format's objects or lists.
// A repeat's runs (repeat_copies, repeat_copy) are read as the step's are, so
// that its sum is checked against them.
enum class where {
  top,
  cpus,
  steps,
  step,
  copies,
  copy,
  system,
  repeats,
  repeat,
  repeat_copies,
  repeat_copy,
  nodes,
  node,
  node_sums,
  node_provenance,
  conditions,
  launcher,
  launcher_slurm
};

// An object of the format: its key names and the keys it must have.
struct object_schema {
  std::span<const std::string_view> names;
  key_set required;
};

std::optional<object_schema> schema_of(where at) {
  switch (at) {
    case where::top:
      return object_schema{top_names, top_required};
    case where::step:
      return object_schema{step_names, step_required};
    case where::copy:
    case where::repeat_copy:
      return object_schema{copy_names, copy_required};
    case where::system:
      return object_schema{system_names, 0};
    case where::repeat:
      return object_schema{repeat_names, repeat_required};
    case where::node:
      return object_schema{node_names, 0};
    case where::conditions:
      return object_schema{conditions_names, 0};
    case where::node_provenance:
      return object_schema{node_provenance_names, 0};
    case where::launcher:
      return object_schema{launcher_names, 0};
    case where::launcher_slurm:
      return object_schema{slurm_names, 0};
    default:
      return std::nullopt;
  }
}

// "has no \"k\"" for the first required key, in table order, not seen.
std::optional<std::string> missing(const object_schema& o, key_set seen) {
  for (std::size_t i = 0; i < o.names.size(); ++i)
    if ((o.required & 1u << i) && !(seen & 1u << i))
      return "has no \"" + std::string(o.names[i]) + "\"";
  return std::nullopt;
}

// An open object or list of the format.
struct frame {
  where at;
  key_set seen = 0;   // keys given
  key_set nulls = 0;  // of those, the ones given null
};

// The frame layer: the open objects and lists of the format, the key being
// read in the innermost object (-1 when none or one skipped), and the depth
// inside a value that is skipped whole.
struct frames {
  std::vector<frame> stack;
  int key = -1;
  std::string key_name;
  std::size_t skipping = 0;

  bool too_deep() const { return stack.size() + skipping > json_depth_limit; }
  bool in(where at) const {
    for (const frame& f : stack)
      if (f.at == at) return true;
    return false;
  }
};

// The lists and objects of the format: what a list or an object opens where.
// key -1: any place in a list.
struct nesting {
  where parent;
  int key;
  bool object;
  where child;
};
constexpr std::array<nesting, 17> nestings{{
    {where::top, static_cast<int>(top_key::launcher), true, where::launcher},
    {where::launcher, static_cast<int>(launcher_key::slurm), true, where::launcher_slurm},
    {where::step, static_cast<int>(step_key::conditions), true, where::conditions},
    {where::node, static_cast<int>(node_key::provenance), true, where::node_provenance},
    {where::node, static_cast<int>(node_key::repeat_sums), false, where::node_sums},
    {where::repeat, static_cast<int>(repeat_key::runs), false, where::repeat_copies},
    {where::repeat_copies, -1, true, where::repeat_copy},
    {where::top, static_cast<int>(top_key::nodes), false, where::nodes},
    {where::nodes, -1, true, where::node},
    {where::top, static_cast<int>(top_key::system), true, where::system},
    {where::step, static_cast<int>(step_key::repeats), false, where::repeats},
    {where::repeats, -1, true, where::repeat},
    {where::top, static_cast<int>(top_key::cpus), false, where::cpus},
    {where::top, static_cast<int>(top_key::steps), false, where::steps},
    {where::step, static_cast<int>(step_key::runs), false, where::copies},
    {where::steps, -1, true, where::step},
    {where::copies, -1, true, where::copy},
}};

std::optional<where> child_of(where parent, int key, bool object) {
  for (const nesting& n : nestings)
    if (n.parent == parent && (n.key == -1 || n.key == key) && n.object == object) return n.child;
  return std::nullopt;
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
};

std::optional<int> whole(const scalar& v, std::int64_t most, std::int64_t least = 0) {
  if (v.kind != scalar::integer || !v.i || *v.i < least || *v.i > most) return std::nullopt;
  return static_cast<int>(*v.i);
}

bool finite(const scalar& v) {
  return (v.kind == scalar::integer || v.kind == scalar::real) && std::isfinite(v.d);
}

// What a value is not, when it is not of its key's kind; none when it is and
// has been stored.
using refusal = std::optional<std::string_view>;

// The schema this reader knows, at most.
constexpr int newest_schema = 2;

// A string of provenance, or null.
refusal put_text(std::optional<std::string>& into, scalar& v) {
  if (v.kind == scalar::text) into = std::move(v.s);
  if (v.kind != scalar::null && v.kind != scalar::text) return "a string or null";
  return std::nullopt;
}

// A start or end: a UTC time, or null.
refusal put_time(std::optional<std::string>& into, scalar& v) {
  if (v.kind == scalar::text && !is_utc_time(v.s))
    return "a UTC time as ISO 8601 writes it (2027-01-03T13:06:01.123Z), or null";
  return put_text(into, v);
}

refusal put_recorded(recorded_provenance& p, top_key k, scalar& v) {
  switch (k) {
    case top_key::schema: {
      const auto n = whole(v, newest_schema, 1);
      if (!n) return "a schema this program reads (1 or 2)";
      p.schema = *n;
      return std::nullopt;
    }
    case top_key::rate_version:
      return put_text(p.rate_version, v);
    case top_key::program_sha256:
      return put_text(p.program_sha256, v);
    case top_key::sweep_form:
      return put_text(p.sweep_form, v);
    case top_key::started:
      return put_time(p.started, v);
    case top_key::ended:
      return put_time(p.ended, v);
    default:
      return "an object";
  }
}

refusal put_system(recorded_provenance& p, system_key k, scalar& v) {
  switch (k) {
    case system_key::os:
      return put_text(p.os, v);
    case system_key::kernel:
      return put_text(p.kernel, v);
    case system_key::arch:
      return put_text(p.arch, v);
    case system_key::cpu_model:
      return put_text(p.cpu_model, v);
    case system_key::cpus_online:
      if (v.kind == scalar::null) return std::nullopt;
      p.cpus_online = whole(v, INT_MAX, 1);
      if (!p.cpus_online) return "a CPU count or null";
      return std::nullopt;
  }
  return std::nullopt;
}

// A share or a load the table warns of: a finite number at least 0, or null.
refusal put_share(std::optional<double>& into, const scalar& v) {
  if (v.kind == scalar::null) return std::nullopt;
  if (!finite(v) || v.d < 0) return "a number of at least 0, or null";
  into = v.d;
  return std::nullopt;
}

refusal put_conditions(step_result& step, conditions_key k, const scalar& v) {
  step_state& s = step.conditions ? *step.conditions : step.conditions.emplace();
  if (k != conditions_key::other_load)
    return put_share(k == conditions_key::load_1min ? s.load_1min : s.steal, v);
  // An estimate from the load average: a little below 0 when the machine
  // held nothing else.
  if (v.kind == scalar::null) return std::nullopt;
  if (!finite(v)) return "a finite number, or null";
  s.other_load = v.d;
  return std::nullopt;
}

// A repeat's sum, for --compare, and whether it failed beyond its copies (a
// load copy's error), which a collect carries to the node's row.
refusal put_repeat(step_result& step, repeat_key k, scalar& v) {
  repeat_result& r = step.repeats.back();
  switch (k) {
    case repeat_key::aggregate_mflops:
      if (!finite(v)) return "a finite number";
      step.repeat_sums.push_back(v.d);
      r.summary.sum = v.d;
      return std::nullopt;
    case repeat_key::ok:
      if (v.kind == scalar::null) return std::nullopt;
      if (v.kind != scalar::boolean) return "true or false";
      r.summary.ok = v.b;
      return std::nullopt;
    case repeat_key::load_error:
      if (v.kind == scalar::null) return std::nullopt;
      if (v.kind != scalar::text) return "a string or null";
      r.load_error = std::move(v.s);
      return std::nullopt;
    case repeat_key::runs:
      return "a list of runs";
  }
  return std::nullopt;
}

refusal put_node(node_result& n, node_key k, scalar& v) {
  if (v.kind == scalar::null) return std::nullopt;
  switch (k) {
    case node_key::host:
      if (v.kind != scalar::text) return "a string";
      n.host = std::move(v.s);
      return std::nullopt;
    case node_key::copies: {
      const auto c = whole(v, INT_MAX, 1);
      if (!c) return "a copy count";
      n.result.summary.copies = *c;
      return std::nullopt;
    }
    case node_key::aggregate_mflops:
      if (!finite(v)) return "a finite number";
      n.result.summary.sum = v.d;
      return std::nullopt;
    case node_key::fill:
    case node_key::ok:
      if (v.kind != scalar::boolean) return "true, false or null";
      (k == node_key::fill ? n.result.fill.emplace() : n.result.summary.ok) = v.b;
      return std::nullopt;
    case node_key::repeat_sums:
      return "a list of sums";
    case node_key::provenance:
      return "an object";
  }
  return std::nullopt;
}

// A node's provenance as its collect recorded it from the node's file.
refusal put_node_provenance(recorded_provenance& p, node_provenance_key k, scalar& v) {
  switch (k) {
    case node_provenance_key::schema: {
      const auto n = whole(v, newest_schema, 1);
      if (!n) return "a schema this program reads (1 or 2)";
      p.schema = *n;
      return std::nullopt;
    }
    case node_provenance_key::program_sha256:
      return put_text(p.program_sha256, v);
    case node_provenance_key::sweep_form:
      return put_text(p.sweep_form, v);
    case node_provenance_key::kernel:
      return put_text(p.kernel, v);
    case node_provenance_key::cpu_model:
      return put_text(p.cpu_model, v);
  }
  return std::nullopt;
}

refusal put_top(rate_results& out, top_key k, scalar& v) {
  switch (k) {
    case top_key::program:
    case top_key::host:
      if (v.kind == scalar::text) (k == top_key::program ? out.program : out.host) = std::move(v.s);
      if (v.kind != scalar::null && v.kind != scalar::text) return "a string or null";
      return std::nullopt;
    case top_key::cpus:
      if (v.kind != scalar::null) return "a list of CPU numbers or null";
      return std::nullopt;
    case top_key::steps:
      return "a list of steps";
    case top_key::launcher:
      if (v.kind != scalar::null) return "an object or null";
      return std::nullopt;
    case top_key::interrupted:
      // A cut-short run holds only the steps that finished.
      if (v.kind != scalar::boolean) return "true or false";
      out.interrupted = v.b;
      return std::nullopt;
    default:
      return put_recorded(out.recorded, k, v);
  }
  return std::nullopt;
}

// What is the step's own, not its summary's: whether it ran under steady
// load (null for saved reports; --compare matches steps by it) and when it
// ran.
refusal put_step_result(step_result& step, step_key k, scalar& v) {
  if (k != step_key::fill) {
    std::optional<std::string> time;
    if (auto r = put_text(time, v)) return r;
    (k == step_key::started ? step.started : step.ended) = time.value_or("");
    return std::nullopt;
  }
  if (v.kind == scalar::null) return std::nullopt;
  if (v.kind != scalar::boolean) return "true, false or null";
  step.fill = v.b;
  return std::nullopt;
}

refusal put_step(step_summary& s, step_key k, const scalar& v) {
  switch (k) {
    case step_key::copies: {
      const auto n = whole(v, INT_MAX, 1);
      if (!n) return "a copy count";
      s.copies = *n;
      return std::nullopt;
    }
    case step_key::aggregate_mflops:
    case step_key::score:
      if (!finite(v)) return "a finite number";
      (k == step_key::aggregate_mflops ? s.sum : s.score) = v.d;
      return std::nullopt;
    case step_key::efficiency:
    case step_key::overlap:
      if (v.kind == scalar::null) return std::nullopt;
      if (!finite(v)) return "a finite number or null";
      (k == step_key::efficiency ? s.efficiency : s.overlap) = v.d;
      return std::nullopt;
    case step_key::runs:
      return "a list of runs";
    case step_key::repeats:
      return "a list of repeats";
    case step_key::fill:
    case step_key::started:
    case step_key::ended:
      break;  // the step's own, not its summary's: put_step_result
    case step_key::conditions:
      if (v.kind == scalar::null) return std::nullopt;
      return "an object or null";
    case step_key::ok:
      // A node's own failure beyond its copies': the collect fails its row.
      if (v.kind == scalar::null) return std::nullopt;
      if (v.kind != scalar::boolean) return "true or false";
      s.ok = v.b;
      return std::nullopt;
  }
  return std::nullopt;
}

// A run's rate, time or residual.
refusal put_figure(copy_result& r, copy_key k, const scalar& v) {
  double& slot = k == copy_key::mflops    ? r.values.mflops
                 : k == copy_key::seconds ? r.values.seconds
                                          : r.values.gosa;
  // A residual that was not finite is written as null.
  if (v.kind == scalar::null) {
    if (k == copy_key::gosa) slot = NAN;
    return std::nullopt;
  }
  if (!finite(v)) return "a finite number or null";
  slot = v.d;
  // The rate is there exactly when the report was read.
  if (k == copy_key::mflops) r.read = true;
  return std::nullopt;
}

refusal put_copy(copy_result& r, copy_key k, scalar& v) {
  const bool null = v.kind == scalar::null;
  switch (k) {
    case copy_key::cpu:
      if (null) return std::nullopt;
      r.cpu = whole(v, INT_MAX);
      if (!r.cpu) return "a CPU number or null";
      return std::nullopt;
    case copy_key::file:
    case copy_key::error:
      if (null) return std::nullopt;
      if (v.kind != scalar::text) return "a string or null";
      (k == copy_key::file ? r.file.emplace() : r.error) = std::move(v.s);
      if (k == copy_key::error && r.error.empty()) return "a message";
      return std::nullopt;
    case copy_key::mflops:
    case copy_key::seconds:
    case copy_key::gosa:
      return put_figure(r, k, v);
    case copy_key::sweeps: {
      if (null) return std::nullopt;
      const auto n = whole(v, INT32_MAX);
      if (!n) return "a sweep count or null";
      r.values.sweeps = *n;
      return std::nullopt;
    }
    case copy_key::ok:
      if (v.kind != scalar::boolean) return "true or false";
      r.ok = v.b;
      return std::nullopt;
    case copy_key::cpu_share:
      return put_share(r.cpu_share, v);
  }
  return std::nullopt;
}

constexpr key_set bit(copy_key k) { return 1u << static_cast<unsigned>(k); }

// A run's keys agree with each other as results_json writes them: the
// figures all there or all null but the residual (which may be null for
// NaN), and an error exactly when it failed.
std::optional<std::string> inconsistent(const copy_result& r, key_set nulls) {
  const key_set figures = bit(copy_key::seconds) | bit(copy_key::sweeps);
  const key_set unread = figures | bit(copy_key::gosa);
  if (r.read && (nulls & figures)) return "\"mflops\" without \"seconds\" or \"sweeps\"";
  if (!r.read && (nulls & unread) != unread)
    return "\"seconds\", \"sweeps\" or \"gosa\" without \"mflops\"";
  if (r.ok != bool(nulls & bit(copy_key::error)))
    return r.ok ? "\"ok\" with an error" : "not \"ok\" but no error";
  return std::nullopt;
}

// The parser's events in the reader's terms: scalars as one type, lists and
// objects as open and close, and the parser's own message on a syntax fault.
class sax_events : public nlohmann::json_sax<json> {
 public:
  std::string why;  // the first fault, one line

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
  bool key(string_t& k) override { return take_key(k); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    const std::size_t bracket = what.find("] ");
    if (what.rfind("[json.", 0) == 0 && bracket != std::string::npos) what.erase(0, bracket + 2);
    if (why.empty()) why = what;
    return false;
  }

 protected:
  virtual bool put(scalar v) = 0;
  virtual bool open(bool object) = 0;
  virtual bool close() = 0;
  virtual bool take_key(const std::string& k) = 0;
  virtual bool fail(const std::string& what) = 0;
};

// The reader's parts that read or grow the model, given where it is.

// "step 2, run 3: " for what is wrong there.
std::string place(const frames& at, const rate_results& out) {
  std::string p;
  if (at.in(where::step)) p = "step " + std::to_string(out.steps.size());
  if (at.in(where::copy)) p += ", run " + std::to_string(out.steps.back().copies.size());
  if (at.in(where::repeat)) p += ", repeat " + std::to_string(out.steps.back().repeats.size());
  if (at.in(where::repeat_copy))
    p += ", run " + std::to_string(out.steps.back().repeats.back().copies.size());
  return p.empty() ? p : p + ": ";
}

bool object_list(where at) {
  return at == where::steps || at == where::copies || at == where::repeat_copies;
}

std::string not_objects(where list) {
  return std::string(list == where::steps ? "\"steps\"" : "\"runs\"") +
         " holds something other than objects";
}

// A list or object opened in parent where none belongs, under key.
std::string misplaced(where parent, bool object, const std::string& key) {
  if (parent == where::cpus) return "\"cpus\" holds something other than CPU numbers";
  if (object_list(parent)) return not_objects(parent);
  return key + " is " + (object ? "an object" : "an array");
}

// The model's new element for an object or list opened.
void add_element(rate_results& out, where child) {
  if (child == where::cpus) out.cpus.emplace();
  // A step or repeat is ok unless its file says otherwise: files from before
  // their "ok" had none.
  if (child == where::step) out.steps.emplace_back().summary.ok = true;
  if (child == where::repeat) out.steps.back().repeats.emplace_back().summary.ok = true;
  if (child == where::copy) out.steps.back().copies.emplace_back();
  if (child == where::repeat_copy) out.steps.back().repeats.back().copies.emplace_back();
  // A node is ok unless it says otherwise: older collects did not say.
  if (child == where::node) out.nodes.emplace_back().result.summary.ok = true;
}

// A node is kept only whole: a later version's nodes may differ.
void drop_incomplete_node(rate_results& out, const frame& f) {
  const key_set whole_node = first_n(static_cast<std::size_t>(node_key::aggregate_mflops) + 1);
  if ((f.seen & whole_node) != whole_node || (f.nulls & whole_node)) out.nodes.pop_back();
}

// What an object's keys, all there, say wrong together.
std::optional<std::string> closing_fault(const frame& f, const rate_results& out) {
  if (f.at == where::step) {
    const step_result& s = out.steps.back();
    if (s.copies.size() != static_cast<std::size_t>(s.summary.copies))
      return std::to_string(s.copies.size()) + " runs for " + std::to_string(s.summary.copies) +
             " copies";
  }
  if (f.at == where::copy) return inconsistent(out.steps.back().copies.back(), f.nulls);
  if (f.at == where::repeat_copy)
    return inconsistent(out.steps.back().repeats.back().copies.back(), f.nulls);
  return std::nullopt;
}

// A value of key in the innermost object, which is object.
refusal put_value(rate_results& out, where object, int key, scalar& v) {
  if (object == where::top) return put_top(out, static_cast<top_key>(key), v);
  if (object == where::step) {
    const auto k = static_cast<step_key>(key);
    if (k == step_key::fill || k == step_key::started || k == step_key::ended)
      return put_step_result(out.steps.back(), k, v);
    return put_step(out.steps.back().summary, k, v);
  }
  if (object == where::system) return put_system(out.recorded, static_cast<system_key>(key), v);
  if (object == where::repeat) return put_repeat(out.steps.back(), static_cast<repeat_key>(key), v);
  if (object == where::node) return put_node(out.nodes.back(), static_cast<node_key>(key), v);
  if (object == where::conditions)
    return put_conditions(out.steps.back(), static_cast<conditions_key>(key), v);
  if (object == where::launcher)
    return v.kind == scalar::null ? refusal{} : refusal{"an object or null"};
  if (object == where::launcher_slurm) return put_text(out.recorded.slurm_node_name, v);
  if (object == where::node_provenance)
    return put_node_provenance(out.nodes.back().provenance, static_cast<node_provenance_key>(key),
                               v);
  if (object == where::repeat_copy)
    return put_copy(out.steps.back().repeats.back().copies.back(), static_cast<copy_key>(key), v);
  return put_copy(out.steps.back().copies.back(), static_cast<copy_key>(key), v);
}

class reader final : public sax_events {
 public:
  rate_results out;
  bool done = false;  // the top object closed

 private:
  frames at;

  // The first fault is the one reported, with where it is.
  bool fail(const std::string& what) override {
    if (why.empty()) why = place(at, out) + what;
    return false;
  }

  std::string the_key() const { return "\"" + at.key_name + "\""; }

  bool take_key(const std::string& k) override {
    if (at.skipping) return true;
    frame& f = at.stack.back();
    const object_schema o = *schema_of(f.at);
    at.key_name = k;
    at.key = -1;
    for (std::size_t i = 0; i < o.names.size(); ++i)
      if (o.names[i] == k) at.key = static_cast<int>(i);
    if (at.key < 0) return true;
    const key_set b = 1u << at.key;
    if (f.seen & b) return fail("\"" + k + "\" given twice");
    f.seen |= b;
    return true;
  }

  bool skip_deeper() {
    ++at.skipping;
    return !at.too_deep() || fail("nested deeper than " + std::to_string(json_depth_limit));
  }

  // The value of an unknown key is skipped, whatever it holds.
  bool open(bool object) override {
    if (at.skipping) return skip_deeper();
    if (done) return fail("more than one document");
    if (at.stack.empty()) return open_top(object);
    const where parent = at.stack.back().at;
    if (schema_of(parent) && at.key < 0) return skip_deeper();
    // Repeats and nodes are read for their sums alone: what else a list of
    // them holds is skipped.
    if ((parent == where::repeats || parent == where::nodes) && !object) return skip_deeper();
    const std::optional<where> child = child_of(parent, at.key, object);
    if (!child) return fail(misplaced(parent, object, the_key()));
    enter(*child);
    return true;
  }

  bool open_top(bool object) {
    if (!object) return fail("is not a JSON object");
    at.stack.push_back({where::top});
    return true;
  }

  void enter(where child) {
    add_element(out, child);
    at.stack.push_back({child});
  }

  bool close() override {
    if (at.skipping) {
      --at.skipping;
      return true;
    }
    const frame& f = at.stack.back();
    if (const auto o = schema_of(f.at))
      if (auto e = missing(*o, f.seen)) return fail(*e);
    if (auto e = closing_fault(f, out)) return fail(*e);
    if (f.at == where::node) drop_incomplete_node(out, f);
    if (f.at == where::top) done = true;
    at.stack.pop_back();
    at.key = -1;
    return true;
  }

  bool put(scalar v) override {
    if (at.skipping) return true;
    if (at.stack.empty()) return fail("is not a JSON object");
    frame& f = at.stack.back();
    if (f.at == where::cpus) return put_cpu(v);
    if (f.at == where::node_sums) return put_node_sum(v);
    if (object_list(f.at)) return fail(not_objects(f.at));
    if (f.at == where::repeats || f.at == where::nodes) return true;
    if (at.key < 0) return true;
    if (v.kind == scalar::null) f.nulls |= 1u << at.key;
    const refusal r = put_value(out, f.at, at.key, v);
    return !r || fail(the_key() + " is not " + std::string(*r));
  }

  bool put_node_sum(const scalar& v) {
    if (!finite(v)) return fail("\"repeat_sums\" holds something other than finite numbers");
    out.nodes.back().result.repeat_sums.push_back(v.d);
    return true;
  }

  bool put_cpu(const scalar& v) {
    const auto c = whole(v, INT_MAX);
    if (!c) return fail("\"cpus\" holds something other than CPU numbers");
    out.cpus->push_back(*c);
    return true;
  }
};

}  // namespace

bool is_utc_time(std::string_view t) {
  // 2027-01-03T13:06:01 first: digits where digits go, then the fraction.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  if (t.size() < shape.size() + 1 || t.back() != 'Z') return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != shape[i]) return false;
  const std::string_view fraction = t.substr(shape.size(), t.size() - shape.size() - 1);
  if (!fraction.empty() && (fraction.size() < 2 || fraction.size() > 10 || fraction[0] != '.' ||
                            fraction.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return false;
  const auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > days[month - 1] + (month == 2 && leap)) return false;
  // 60: a leap second.
  return number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 60;
}

std::variant<rate_results, std::string> read_results(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return "holds a NUL byte at offset " + std::to_string(nul) + ": no JSON text has one";
  reader r;
  const bool parsed = json::sax_parse(text.data(), text.data() + text.size(), &r);
  if (!parsed || !r.done) return r.why.empty() ? std::string("is not a JSON object") : r.why;
  return std::move(r.out);
}

// The builder is the reader itself, fed the parser's events by hand.
struct results_builder::impl {
  reader r;
};

results_builder::results_builder() : m_(std::make_unique<impl>()) {}
results_builder::~results_builder() = default;

bool results_builder::open_object() { return m_->r.start_object(0); }
bool results_builder::open_list() { return m_->r.start_array(0); }
bool results_builder::close_object() { return m_->r.end_object(); }
bool results_builder::close_list() { return m_->r.end_array(); }
bool results_builder::key(std::string k) { return m_->r.key(k); }
bool results_builder::null() { return m_->r.null(); }
bool results_builder::boolean(bool v) { return m_->r.boolean(v); }
bool results_builder::integer(std::int64_t v) { return m_->r.number_integer(v); }
bool results_builder::real(double v) { return m_->r.number_float(v, {}); }
bool results_builder::text(std::string v) { return m_->r.string(v); }
bool results_builder::fail(const std::string& why) {
  if (m_->r.why.empty()) m_->r.why = why;
  return false;
}
const std::string& results_builder::fault() const { return m_->r.why; }

std::variant<rate_results, std::string> results_builder::finish() {
  if (!m_->r.why.empty()) return m_->r.why;
  if (!m_->r.done) return std::string("is not a whole document");
  return std::move(m_->r.out);
}
