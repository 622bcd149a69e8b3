/*
 * Builds the JSON text of a rate run or a collect from tables, one for each kind of object, that
 * pair a key and its shape with a function reading the value. results_json writes the top table,
 * whose entries write the nested objects and arrays through theirs. Null marks a value that is not
 * known, while absent() is for a key that does not apply to the document at all. The object_keys
 * at the end name the same tables and give the schema its keys, so a row's shape has to allow
 * whatever its function can return.
 */
#include "output/results_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/json_fields.hpp"

namespace {

// Keys in the documented order, not sorted.
using json = nlohmann::ordered_json;

// For optionals whose value goes out as it is, be it a number, a text, a boolean or a list; none
// becomes null and the key stays.
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// JSON has no infinity or NaN: a residual that is not finite goes as null.
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Empty text stands for none.
json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

template <class T>
json real_or_null(const std::optional<T>& v) {
  // The optional is tested before it is read. The cast serves the finiteness test alone: the value
  // written keeps its own type.
  return v && std::isfinite(static_cast<double>(*v)) ? json(*v) : json(nullptr);
}

// The shapes a value takes.
constexpr value_shape integer{json_integer};
// A shape is a set of bits, so a key that may lack its value adds json_null to its type. When a
// row's function can return null, its shape needs that bit, or the schema would refuse documents
// written here.
constexpr value_shape integer_or_null{json_integer | json_null};
constexpr value_shape number{json_number};
constexpr value_shape number_or_null{json_number | json_null};
constexpr value_shape text{json_string};
constexpr value_shape text_or_none{json_string | json_null};
constexpr value_shape boolean{json_boolean};
constexpr value_shape boolean_or_null{json_boolean | json_null};
// more adds other types that the key may have: object_of(slurm_object, json_null) is that object
// or null. Only the address of o is taken, so the call is allowed before o is initialised.
constexpr value_shape object_of(const object_keys& o, unsigned more = 0) {
  return {json_object | more, &o};
}
// The argument's type picks the overload: an object_keys for a list of objects, type bits for a
// list of plain values.
constexpr value_shape list_of(const object_keys& o) { return {json_array, &o}; }
// more widens the list itself, not its items: list_of(json_integer, json_null) is an array of
// integers or null, never an array with nulls in it.
constexpr value_shape list_of(unsigned items, unsigned more = 0) {
  return {json_array | more, nullptr, items};
}

// Tables and objects refer to each other: a row such as "runs" points to copy_object, which is
// built from copy_fields. Declaring the objects first breaks the circle, as a row needs no more
// than an address. A new nested object has to be added here before a table can point to it.
extern const object_keys cache_object, system_object, slurm_object, open_mpi_object,
    launcher_object, conditions_object, copy_object, repeat_object, step_object, node_object,
    recorded_object, results_object, verdicts_object, verdict_counts_object, peer_group_object,
    node_verdict_object;

// A counted copy: its report's figures (null when it could not be read),
// then when its measured run ran and whether it had its CPU.
const std::vector<json_field<copy_result>> copy_fields = {
    {{"cpu", integer_or_null}, [](const copy_result& r) { return or_null(r.cpu); }},
    {{"file", text_or_none}, [](const copy_result& r) { return or_null(r.file); }},
    {{"mflops", number_or_null},
     [](const copy_result& r) { return r.read ? json(r.values.mflops) : json(nullptr); }},
    {{"seconds", number_or_null},
     [](const copy_result& r) { return r.read ? json(r.values.seconds) : json(nullptr); }},
    {{"sweeps", integer_or_null},
     [](const copy_result& r) { return r.read ? json(r.values.sweeps) : json(nullptr); }},
    {{"gosa", number_or_null},
     [](const copy_result& r) { return r.read ? real_json(r.values.gosa) : json(nullptr); }},
    {{"ok", boolean}, [](const copy_result& r) { return json(r.ok); }},
    {{"error", text_or_none},
     [](const copy_result& r) { return r.ok ? json(nullptr) : json(r.error); }},
    {{"started", text_or_none}, [](const copy_result& r) { return text_or_null(r.started); }},
    {{"ended", text_or_none}, [](const copy_result& r) { return text_or_null(r.ended); }},
    {{"cpu_share", number_or_null}, [](const copy_result& r) { return real_or_null(r.cpu_share); }},
    {{"involuntary_switches", integer_or_null},
     [](const copy_result& r) { return or_null(r.involuntary_switches); }},
    {{"rehearsal_mflops", number_or_null},
     [](const copy_result& r) { return real_or_null(r.rehearsal_mflops); }},
};

// Serves the "runs" of a step and of a repeat, so both have one form and copy_object describes
// both. No copy is filtered out: a failed one is in the array too, told by its "ok" and "error".
json copies_json(const std::vector<copy_result>& copies) {
  json a = json::array();
  for (const copy_result& r : copies) a.push_back(write_object<copy_result>(copy_fields, r));
  return a;
}

// The figures a step and each of its repeats have, of their summary.
template <class T>
const std::vector<json_field<T>> figure_fields = {
    {{"aggregate_mflops", number}, [](const T& t) { return json(t.summary.sum); }},
    // The copies the sum counts: a copy that failed its checks is in none.
    {{"measured_copies", integer}, [](const T& t) { return json(t.summary.measured); }},
    {{"score", number}, [](const T& t) { return json(t.summary.score); }},
    {{"efficiency", number_or_null}, [](const T& t) { return or_null(t.summary.efficiency); }},
    {{"overlap", number_or_null}, [](const T& t) { return or_null(t.summary.overlap); }},
    {{"shortest_seconds", number_or_null},
     [](const T& t) { return real_json(t.summary.shortest); }},
    {{"longest_seconds", number_or_null}, [](const T& t) { return real_json(t.summary.longest); }},
};

// T has to be given at the call, as it cannot be deduced from nested braces. The order of the
// parts is the order of the keys in the document.
template <class T>
std::vector<json_field<T>> joined(std::initializer_list<std::vector<json_field<T>>> parts) {
  std::vector<json_field<T>> all;
  // The elements of an initializer_list are const, so the rows are copied. A key that two parts
  // share is not looked for here; the parts have to be kept distinct by hand.
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The figures come first, as they do in a step after its "copies", so that a reader can treat both
// alike. The rows after them are the repeat's own. A load_error, started or ended that is empty
// text is written as null.
const std::vector<json_field<repeat_result>> repeat_fields = joined<repeat_result>({
    figure_fields<repeat_result>,
    {
        {{"ok", boolean}, [](const repeat_result& r) { return json(r.summary.ok); }},
        {{"load_copies", integer}, [](const repeat_result& r) { return json(r.load_copies); }},
        {{"load_error", text_or_none},
         [](const repeat_result& r) { return text_or_null(r.load_error); }},
        {{"started", text_or_none}, [](const repeat_result& r) { return text_or_null(r.started); }},
        {{"ended", text_or_none}, [](const repeat_result& r) { return text_or_null(r.ended); }},
        {{"runs", list_of(copy_object)},
         [](const repeat_result& r) { return copies_json(r.copies); }},
    },
});

// Each reading is optional by itself, so one that could not be had is null beside others that are
// known. The floating-point ones go through real_or_null, which also turns a value that is not
// finite into null.
const std::vector<json_field<step_state>> conditions_fields = {
    {{"load_1min", number_or_null}, [](const step_state& c) { return real_or_null(c.load_1min); }},
    {{"runnable", integer_or_null}, [](const step_state& c) { return or_null(c.runnable); }},
    {{"steal", number_or_null}, [](const step_state& c) { return real_or_null(c.steal); }},
    {{"other_load", number_or_null},
     [](const step_state& c) { return real_or_null(c.other_load); }},
};

// A step: its figures and runs are those of its repeat of median sum.
const std::vector<json_field<step_result>> step_fields = joined<step_result>({
    {{{"copies", integer}, [](const step_result& s) { return json(s.summary.copies); }}},
    figure_fields<step_result>,
    {
        {{"ok", boolean}, [](const step_result& s) { return json(s.summary.ok); }},
        {{"fill", boolean_or_null}, [](const step_result& s) { return or_null(s.fill); }},
        {{"load_copies", integer_or_null},
         [](const step_result& s) { return or_null(s.load_copies); }},
        {{"started", text_or_none}, [](const step_result& s) { return text_or_null(s.started); }},
        {{"ended", text_or_none}, [](const step_result& s) { return text_or_null(s.ended); }},
        {{"spread", number_or_null}, [](const step_result& s) { return real_or_null(s.spread); }},
        {{"conditions", object_of(conditions_object, json_null)},
         [](const step_result& s) {
           // Null when the step has no conditions at all, which differs from an object whose
           // readings are null one by one. The row's shape allows both.
           return s.conditions ? write_object<step_state>(conditions_fields, *s.conditions)
                               : json(nullptr);
         }},
        {{"runs", list_of(copy_object)},
         [](const step_result& s) { return copies_json(s.copies); }},
        {{"repeats", list_of(repeat_object)},
         [](const step_result& s) {
           // In the order the step holds them, and an empty array when it holds none, since the
           // shape of this key does not allow null.
           json a = json::array();
           for (const repeat_result& r : s.repeats)
             a.push_back(write_object<repeat_result>(repeat_fields, r));
           return a;
         }},
    },
});

// size_kib is the one fact of a cache that may be null; the other members are plain values and are
// written as they stand.
const std::vector<json_field<cache_facts>> cache_fields = {
    {{"level", integer}, [](const cache_facts& c) { return json(c.level); }},
    {{"type", text}, [](const cache_facts& c) { return json(c.type); }},
    {{"size_kib", integer_or_null}, [](const cache_facts& c) { return or_null(c.size_kib); }},
    {{"sharing", integer}, [](const cache_facts& c) { return json(c.sharing); }},
    {{"instances", integer}, [](const cache_facts& c) { return json(c.instances); }},
};

// The operating system's three texts, cpus_usable and the list of caches are plain values. The
// other facts are optional, and each is null when it is not known, so the set of keys is the same
// on every machine.
const std::vector<json_field<machine_facts>> system_fields = {
    {{"os", text}, [](const machine_facts& m) { return json(m.os); }},
    {{"kernel", text}, [](const machine_facts& m) { return json(m.kernel); }},
    {{"arch", text}, [](const machine_facts& m) { return json(m.arch); }},
    {{"cpu_model", text_or_none}, [](const machine_facts& m) { return or_null(m.cpu_model); }},
    {{"cpu_family", integer_or_null}, [](const machine_facts& m) { return or_null(m.cpu_family); }},
    {{"cpu_model_number", integer_or_null},
     [](const machine_facts& m) { return or_null(m.cpu_model_number); }},
    {{"cpu_stepping", integer_or_null},
     [](const machine_facts& m) { return or_null(m.cpu_stepping); }},
    {{"microcode", text_or_none}, [](const machine_facts& m) { return or_null(m.microcode); }},
    {{"cpus_online", integer_or_null},
     [](const machine_facts& m) { return or_null(m.cpus_online); }},
    {{"cpus_usable", integer}, [](const machine_facts& m) { return json(m.cpus_usable); }},
    {{"cores", integer_or_null}, [](const machine_facts& m) { return or_null(m.cores); }},
    {{"threads_per_core", integer_or_null},
     [](const machine_facts& m) { return or_null(m.threads_per_core); }},
    {{"numa_nodes", integer_or_null}, [](const machine_facts& m) { return or_null(m.numa_nodes); }},
    {{"caches", list_of(cache_object)},
     [](const machine_facts& m) {
       // A machine without known caches gives an empty array, not null, as the shape of this key
       // says.
       json a = json::array();
       for (const cache_facts& c : m.caches)
         a.push_back(write_object<cache_facts>(cache_fields, c));
       return a;
     }},
    {{"memory_mib", integer_or_null}, [](const machine_facts& m) { return or_null(m.memory_mib); }},
    {{"hypervisor", boolean_or_null}, [](const machine_facts& m) { return or_null(m.hypervisor); }},
    {{"governor", text_or_none}, [](const machine_facts& m) { return or_null(m.governor); }},
};

// The ids are text, not numbers, and each may be null by itself. The function of node_name also
// gives text or null, not absent(); its presence::sometimes concerns what the schema requires of a
// document.
const std::vector<json_field<slurm_ids>> slurm_fields = {
    {{"job", text_or_none}, [](const slurm_ids& s) { return or_null(s.job); }},
    {{"step", text_or_none}, [](const slurm_ids& s) { return or_null(s.step); }},
    {{"task", text_or_none}, [](const slurm_ids& s) { return or_null(s.task); }},
    {{"node", text_or_none}, [](const slurm_ids& s) { return or_null(s.node); }},
    // SLURMD_NODENAME: what scontrol calls the node, for a drain list.
    {{"node_name", text_or_none, presence::sometimes},
     [](const slurm_ids& s) { return or_null(s.node_name); }},
};

// Rank and size are text here as well, so a script that wants to count or sort by them has to
// convert them first.
const std::vector<json_field<open_mpi_ids>> open_mpi_fields = {
    {{"job", text_or_none}, [](const open_mpi_ids& m) { return or_null(m.job); }},
    {{"rank", text_or_none}, [](const open_mpi_ids& m) { return or_null(m.rank); }},
    {{"size", text_or_none}, [](const open_mpi_ids& m) { return or_null(m.size); }},
};

// The two launchers are tested one by one, so both keys are written in each launcher object, and a
// run started by neither has null for both.
const std::vector<json_field<launcher_ids>> launcher_fields = {
    {{"slurm", object_of(slurm_object, json_null)},
     [](const launcher_ids& l) {
       // The object is read only after the test, as writing it dereferences the optional. An
       // object here says that ids of this launcher were kept, even if some of them are null.
       return l.slurm ? write_object<slurm_ids>(slurm_fields, *l.slurm) : json(nullptr);
     }},
    {{"open_mpi", object_of(open_mpi_object, json_null)},
     [](const launcher_ids& l) {
       return l.open_mpi ? write_object<open_mpi_ids>(open_mpi_fields, *l.open_mpi) : json(nullptr);
     }},
};

// What a node's file recorded of its provenance.
const std::vector<json_field<recorded_provenance>> recorded_fields = {
    {{"schema", integer}, [](const recorded_provenance& p) { return json(p.schema); }},
    {{"relaxbench_rate_version", text_or_none},
     [](const recorded_provenance& p) { return or_null(p.rate_version); }},
    {{"program_sha256", text_or_none},
     [](const recorded_provenance& p) { return or_null(p.program_sha256); }},
    {{"sweep_form", text_or_none},
     [](const recorded_provenance& p) { return or_null(p.sweep_form); }},
    {{"started", text_or_none}, [](const recorded_provenance& p) { return or_null(p.started); }},
    {{"ended", text_or_none}, [](const recorded_provenance& p) { return or_null(p.ended); }},
    {{"os", text_or_none}, [](const recorded_provenance& p) { return or_null(p.os); }},
    {{"kernel", text_or_none}, [](const recorded_provenance& p) { return or_null(p.kernel); }},
    {{"arch", text_or_none}, [](const recorded_provenance& p) { return or_null(p.arch); }},
    {{"cpu_model", text_or_none},
     [](const recorded_provenance& p) { return or_null(p.cpu_model); }},
};

// A collected node: the step its row shows, and what --compare of the
// collect needs of it (its fill and repeats).
const std::vector<json_field<node_result>> node_fields = {
    {{"host", text}, [](const node_result& n) { return json(n.host); }},
    {{"file", text}, [](const node_result& n) { return json(n.file); }},
    {{"cpus", list_of(json_integer, json_null)},
     [](const node_result& n) { return or_null(n.cpus); }},
    {{"step", integer}, [](const node_result& n) { return json(n.step + 1); }},
    {{"copies", integer}, [](const node_result& n) { return json(n.result.summary.copies); }},
    {{"aggregate_mflops", number}, [](const node_result& n) { return json(n.result.summary.sum); }},
    {{"score", number}, [](const node_result& n) { return json(n.result.summary.score); }},
    {{"efficiency", number_or_null},
     [](const node_result& n) { return or_null(n.result.summary.efficiency); }},
    {{"overlap", number_or_null},
     [](const node_result& n) { return or_null(n.result.summary.overlap); }},
    {{"ok", boolean}, [](const node_result& n) { return json(n.result.summary.ok); }},
    {{"fill", boolean_or_null}, [](const node_result& n) { return or_null(n.result.fill); }},
    {{"repeat_sums", list_of(json_number)},
     [](const node_result& n) { return json(n.result.repeat_sums); }},
    // Null for a file from before provenance.
    {{"provenance", object_of(recorded_object, json_null)},
     [](const node_result& n) {
       // A schema of 1 gives null and one of 2 or more gives the object, whose texts may still be
       // null one by one. The number tested is the one recorded in the node's file, not
       // results_schema_version.
       return n.provenance.schema < 2
                  ? json(nullptr)
                  : write_object<recorded_provenance>(recorded_fields, n.provenance);
     }},
};

// For the plain doubles of the verdict tables, where a figure that does not exist is held as a
// value that is not finite, not as an empty optional.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A fraction as the verdicts give it, in percent.
json percent_or_null(const std::optional<double>& fraction) {
  // The keys that use this end in _percent while the structs hold fractions: 0.125 is written as
  // 12.5. No fraction and one that is not finite both give null, so the multiplication is done on
  // finite values alone.
  return fraction && std::isfinite(*fraction) ? json(*fraction * 100) : json(nullptr);
}

// How many nodes have each verdict, a key a verdict word.
template <verdict_kind K>
json count_of(const collect_verdicts& v) {
  // The comparison adds 1 or 0. The kind is a template argument so that each instance takes the
  // verdicts alone, as a table's function must, and can stand in a row without a wrapper.
  int n = 0;
  for (const node_verdict& d : v.nodes) n += d.kind == K;
  return json(n);
}
// The keys are spelled here by hand and have to match the words that the "verdict" key of a node
// uses, or a script could not go from one to the other. A verdict that no node has is written as
// 0, not left out.
const std::vector<json_field<collect_verdicts>> verdict_count_fields = {
    {{"ok", integer}, count_of<verdict_kind::ok>},
    {{"slow", integer}, count_of<verdict_kind::slow>},
    {{"slow_reference", integer}, count_of<verdict_kind::slow_reference>},
    {{"failed", integer}, count_of<verdict_kind::failed>},
    {{"other_processor", integer}, count_of<verdict_kind::other_processor>},
    {{"missing", integer}, count_of<verdict_kind::missing>},
    {{"too_few_peers", integer}, count_of<verdict_kind::too_few_peers>},
};
// Compiling stops here when a word is added to verdict_words or taken out, as a reminder to change
// the rows above along with the number. It checks the number of words, not the rows or their
// spelling.
static_assert(verdict_words.size() == 7, "a count a verdict");

// The first five keys tell what the group's nodes have in common, the rest what was worked out
// over them. cpu_model, cpus, fill and sweep_form are null when not known. The medians and
// deviations may be null even though the members are plain doubles, because they pass through
// finite_or_null.
const std::vector<json_field<peer_group>> peer_group_fields = {
    {{"cpu_model", text_or_none}, [](const peer_group& g) { return or_null(g.cpu_model); }},
    {{"cpus", integer_or_null}, [](const peer_group& g) { return or_null(g.cpus); }},
    {{"copies", integer}, [](const peer_group& g) { return json(g.copies); }},
    {{"fill", boolean_or_null}, [](const peer_group& g) { return or_null(g.fill); }},
    {{"sweep_form", text_or_none}, [](const peer_group& g) { return or_null(g.sweep_form); }},
    {{"nodes", integer}, [](const peer_group& g) { return json(g.nodes); }},
    {{"median_mflops", number_or_null},
     [](const peer_group& g) { return finite_or_null(g.median); }},
    {{"mad_mflops", number_or_null}, [](const peer_group& g) { return finite_or_null(g.mad); }},
    {{"median_copy_mflops", number_or_null},
     [](const peer_group& g) { return finite_or_null(g.median_copy); }},
    {{"mad_copy_mflops", number_or_null},
     [](const peer_group& g) { return finite_or_null(g.mad_copy); }},
    {{"judged", boolean}, [](const peer_group& g) { return json(g.judged); }},
    {{"gap_percent", number_or_null}, [](const peer_group& g) { return percent_or_null(g.gap); }},
};

// A node's verdict: the missing ones too, their figures null.
const std::vector<json_field<node_verdict>> node_verdict_fields = {
    {{"host", text}, [](const node_verdict& n) { return json(n.host); }},
    {{"node_name", text}, [](const node_verdict& n) { return json(n.node_name); }},
    {{"verdict", text},
     [](const node_verdict& n) { return json(std::string(verdict_word(n.kind))); }},
    {{"reason", text}, [](const node_verdict& n) { return json(n.reason); }},
    {{"group", integer_or_null}, [](const node_verdict& n) { return or_null(n.group); }},
    {{"aggregate_mflops", number_or_null},
     [](const node_verdict& n) { return finite_or_null(n.sum); }},
    {{"below_peers_percent", number_or_null},
     [](const node_verdict& n) { return percent_or_null(n.below_peers); }},
    {{"mads_below", number_or_null},
     [](const node_verdict& n) { return real_or_null(n.mads_below); }},
    {{"slow_cpu", integer_or_null}, [](const node_verdict& n) { return or_null(n.slow_cpu); }},
    {{"slow_cpu_below_percent", number_or_null},
     [](const node_verdict& n) { return percent_or_null(n.slow_cpu_below); }},
    {{"reference_mflops", number_or_null},
     [](const node_verdict& n) { return real_or_null(n.reference); }},
    {{"below_reference_percent", number_or_null},
     [](const node_verdict& n) { return percent_or_null(n.below_reference); }},
};

// What a collect decided of its nodes, for a script to read.
const std::vector<json_field<collect_verdicts>> verdicts_fields = {
    {{"threshold_percent", number},
     [](const collect_verdicts& v) { return json(v.threshold * 100); }},
    {{"counts", object_of(verdict_counts_object)},
     [](const collect_verdicts& v) {
       // Counted from the same v.nodes that the "nodes" key lists, so the totals and the list
       // cannot disagree.
       return write_object<collect_verdicts>(verdict_count_fields, v);
     }},
    {{"groups", list_of(peer_group_object)},
     [](const collect_verdicts& v) {
       // The groups keep the order they have in the verdicts; nothing is sorted or dropped here,
       // not even a group that was not judged.
       json a = json::array();
       for (const peer_group& g : v.groups)
         a.push_back(write_object<peer_group>(peer_group_fields, g));
       return a;
     }},
    {{"nodes", list_of(node_verdict_object)},
     [](const collect_verdicts& v) {
       // One entry for each node with a verdict, so unlike the top-level "nodes" this list can
       // name nodes that have no result.
       json a = json::array();
       for (const node_verdict& n : v.nodes)
         a.push_back(write_object<node_verdict>(node_verdict_fields, n));
       return a;
     }},
};

// A provenance key of the run, written when the run's provenance is known.
json of_provenance(const rate_results& r, json (*of)(const run_provenance&)) {
  // Leaves the key out when the run has no provenance, where a null would say that the run had
  // looked and found nothing. The function is called only after the test, so it may take its
  // argument as given. A plain function pointer is enough because the lambdas passed here capture
  // nothing.
  return r.provenance ? of(*r.provenance) : absent();
}

// Rows that can return absent() carry presence::sometimes, which keeps the schema from requiring
// them; without it, documents that lack the key would fail their own schema. The rows without it
// are written in each document, null where nothing is known. The "schema" row takes its shape and
// its value from one constant, so the two change together.
const std::vector<json_field<rate_results>> results_fields = {
    // First, so that no reader takes a cut-short run for a whole one.
    {{"interrupted", {json_boolean}, presence::sometimes},
     [](const rate_results& r) { return r.interrupted ? json(true) : absent(); }},
    {{"schema", {json_integer, nullptr, 0, results_schema_version}},
     [](const rate_results&) { return json(results_schema_version); }},
    {{"program", text_or_none}, [](const rate_results& r) { return or_null(r.program); }},
    {{"host", text_or_none}, [](const rate_results& r) { return or_null(r.host); }},
    {{"cpus", list_of(json_integer, json_null)},
     [](const rate_results& r) { return or_null(r.cpus); }},
    {{"relaxbench_rate_version", text, presence::sometimes},
     [](const rate_results& r) {
       // The version is plain text in the provenance, so this key is either absent or a text,
       // never null, and its shape says so.
       return of_provenance(r, [](const run_provenance& p) { return json(p.rate_version); });
     }},
    {{"program_sha256", text_or_none, presence::sometimes},
     [](const rate_results& r) {
       return of_provenance(r, [](const run_provenance& p) { return or_null(p.program_sha256); });
     }},
    {{"sweep_form", text_or_none, presence::sometimes},
     [](const rate_results& r) {
       return of_provenance(r, [](const run_provenance& p) { return or_null(p.sweep_form); });
     }},
    {{"sweep_form_reason", text_or_none, presence::sometimes},
     [](const rate_results& r) {
       // The reverse of "sweep_form": when the form is known the reason is null, and when it is
       // not, the reason is written. With provenance at hand, a reader therefore finds the form or
       // the text that explains why there is none.
       return of_provenance(r, [](const run_provenance& p) {
         return p.sweep_form ? json(nullptr) : json(p.sweep_form_reason);
       });
     }},
    // A time the run did not take is null, never text that is no time.
    {{"started", text_or_none, presence::sometimes},
     [](const rate_results& r) {
       return of_provenance(r, [](const run_provenance& p) { return text_or_null(p.started); });
     }},
    {{"ended", text_or_none, presence::sometimes},
     [](const rate_results& r) {
       return of_provenance(r, [](const run_provenance& p) { return text_or_null(p.ended); });
     }},
    {{"system", object_of(system_object), presence::sometimes},
     [](const rate_results& r) {
       // Either absent or a whole object, never null. Facts that are not known are null inside it.
       return of_provenance(r, [](const run_provenance& p) {
         return write_object<machine_facts>(system_fields, p.system);
       });
     }},
    {{"launcher", object_of(launcher_object), presence::sometimes},
     [](const rate_results& r) {
       // Written whenever there is provenance, even for a run that no launcher started; that case
       // shows as null for both of its keys.
       return of_provenance(r, [](const run_provenance& p) {
         return write_object<launcher_ids>(launcher_fields, p.launcher);
       });
     }},
    {{"steps", list_of(step_object)},
     [](const rate_results& r) {
       // Present in each document, and an empty array if there are no steps, so a reader need not
       // test for the key.
       json a = json::array();
       for (const step_result& s : r.steps) a.push_back(write_object<step_result>(step_fields, s));
       return a;
     }},
    // A collect of rate runs' JSON files only.
    {{"nodes", list_of(node_object), presence::sometimes},
     [](const rate_results& r) {
       // No nodes means that the key is left out, not an empty array, so the key's presence alone
       // tells such a collect from a rate run.
       if (r.nodes.empty()) return absent();
       json a = json::array();
       for (const node_result& n : r.nodes) a.push_back(write_object<node_result>(node_fields, n));
       return a;
     }},
    // A collect of nodes: each node's verdict.
    {{"verdicts", object_of(verdicts_object), presence::sometimes},
     [](const rate_results& r) {
       // Tested by itself, not by whether there are nodes: a collect can have verdicts for missing
       // nodes even when its list of results is empty.
       return r.verdicts ? write_object<collect_verdicts>(verdicts_fields, *r.verdicts) : absent();
     }},
};

// From here on each object joins a name and a description to the table that writes it. The
// definitions come after the tables because they name them, and the earlier extern declarations
// let the tables point here.
const object_keys cache_object{"cache", "A cache level of the machine",
                               shapes_of<cache_facts, cache_fields>};
const object_keys system_object{"system", "The machine the run ran on",
                                shapes_of<machine_facts, system_fields>};
const object_keys slurm_object{"slurm", "Slurm's ids of the task",
                               shapes_of<slurm_ids, slurm_fields>};
const object_keys open_mpi_object{"open_mpi", "Open MPI's ids of the task",
                                  shapes_of<open_mpi_ids, open_mpi_fields>};
const object_keys launcher_object{"launcher", "The launcher that started the run",
                                  shapes_of<launcher_ids, launcher_fields>};
const object_keys conditions_object{"conditions", "What a step met while it ran",
                                    shapes_of<step_state, conditions_fields>};
// Named "run" for the schema, after the "runs" arrays it describes, though the code calls it a
// copy.
const object_keys copy_object{"run", "A counted copy's measured run",
                              shapes_of<copy_result, copy_fields>};
const object_keys repeat_object{"repeat", "One run of a step",
                                shapes_of<repeat_result, repeat_fields>};
// Describes a step of the "steps" array. The "step" key of a launcher's Slurm ids and that of a
// collected node are plain values and have nothing to do with it.
const object_keys step_object{"step", "A step of copies", shapes_of<step_result, step_fields>};
const object_keys node_object{"node", "A collected node's row",
                              shapes_of<node_result, node_fields>};
const object_keys recorded_object{"recorded_provenance", "What a node's file recorded",
                                  shapes_of<recorded_provenance, recorded_fields>};
// This object and verdict_counts_object are both made from collect_verdicts, so the compiler would
// accept either table in either place. A mix-up would show only as a schema that does not fit the
// documents.
const object_keys verdicts_object{"verdicts", "What a collect decided of each node",
                                  shapes_of<collect_verdicts, verdicts_fields>};
const object_keys verdict_counts_object{"verdict_counts", "How many nodes have each verdict",
                                        shapes_of<collect_verdicts, verdict_count_fields>};
const object_keys peer_group_object{"peer_group", "Nodes that can be compared",
                                    shapes_of<peer_group, peer_group_fields>};
const object_keys node_verdict_object{"node_verdict", "A node's verdict, with its figures",
                                      shapes_of<node_verdict, node_verdict_fields>};
// The top of the schema. The other objects are reached from it through the pointers in the shapes,
// for example from "steps" to a step and on to its conditions, runs and repeats; an object that no
// row points to would not be found that way.
const object_keys results_object{
    "results", "relaxbench-rate results: the --json of a rate run or of a --collect",
    shapes_of<rate_results, results_fields>};

}  // namespace

// The reference is to an object with static storage, so it stays valid as long as the program runs
// and the caller owns nothing.
const object_keys& results_keys() { return results_object; }

// The document is built whole in memory and then turned into text with an indent of 2 and a line
// feed at the end. Bytes that are not UTF-8 come out as U+FFFD, so two file names that differ only
// in such bytes can look alike in the output; with the library's default handler, dump would throw
// instead.
std::string results_json(const rate_results& results) {
  const json doc = write_object<rate_results>(results_fields, results);
  // A file name need not be UTF-8; JSON text must be.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
