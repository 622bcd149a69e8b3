/*
 * Builds the JSON text of a regression check from tables that pair each key and its shape with a
 * function reading the value. regressions_json wraps its arguments in one document struct and
 * writes the top table, whose entries write the counts, the hosts and, within a host, its steps
 * and changes from their own tables. The object_keys at the end name the same tables, so the
 * schema and the document share one list of keys. To add a key, add a row; its place in the table
 * is its place in the output.
 */
#include "output/regressions_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/json_fields.hpp"

using json = nlohmann::ordered_json;

namespace {

// JSON has no NaN or infinity: a ratio over a zero median is null.
json real(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// For strings that are empty when there is nothing to tell, here failure and base_run; the other
// strings are written as they are, even when empty.
json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// previous_runs leaves the switch and is served by the last return. With no default case, a
// compiler can warn of an enumerator that has none.
const char* base_name(regression_base b) {
  switch (b) {
    case regression_base::baseline:
      return "baseline";
    case regression_base::reference:
      return "reference";
    case regression_base::previous_runs:
      break;
  }
  return "previous runs";
}

// What the document is written from: the hosts and the gate over them.
struct regressions_document {
  // hosts and fail_below are references to the arguments of regressions_json, so neither this
  // struct nor a host_of made from it may outlive that call.
  const std::vector<regression_check>& hosts;
  double alpha;
  const std::optional<double>& fail_below;
  int status;
};

// A host with the gate it was held to, which its "regressed" says.
struct host_of {
  const regressions_document& d;
  const regression_check& h;
};

constexpr value_shape integer{json_integer};
constexpr value_shape number{json_number};
constexpr value_shape number_or_null{json_number | json_null};
constexpr value_shape text{json_string};
constexpr value_shape text_or_null_shape{json_string | json_null};
constexpr value_shape boolean_or_null{json_boolean | json_null};

// Declared ahead because the tables need the addresses of these objects, and the objects need the
// tables. An address may be taken before its object is initialised; the contents may not be read
// that early.
extern const object_keys step_object, change_object, host_object, counts_object, regressions_object;

// The keys say latest where the row's members say cand. A ratio of 0.95 gives a change_percent of
// about -5, and a ratio that is not finite makes both keys null.
const std::vector<json_field<comparison_row>> step_fields = {
    {{"copies", integer}, [](const comparison_row& r) { return json(r.copies); }},
    {{"fill", boolean_or_null},
     [](const comparison_row& r) { return r.fill ? json(*r.fill) : json(nullptr); }},
    {{"base_median", number_or_null}, [](const comparison_row& r) { return real(r.base_median); }},
    {{"latest_median", number_or_null},
     [](const comparison_row& r) { return real(r.cand_median); }},
    {{"ratio", number_or_null}, [](const comparison_row& r) { return real(r.ratio); }},
    {{"change_percent", number_or_null},
     [](const comparison_row& r) { return real((r.ratio - 1) * 100); }},
    {{"base_repeats", integer}, [](const comparison_row& r) { return json(r.base_repeats); }},
    {{"latest_repeats", integer}, [](const comparison_row& r) { return json(r.cand_repeats); }},
    {{"p_value", number_or_null}, [](const comparison_row& r) { return real(r.test.p_value); }},
    {{"verdict", text}, [](const comparison_row& r) { return json(verdict_name(r.result)); }},
    {{"failure", text_or_null_shape},
     [](const comparison_row& r) { return text_or_null(r.failure); }},
};

// Where the base ran otherwise: a baseline or reference so is not
// comparable; earlier runs so were left out of the pool (runs: how many).
const std::vector<json_field<provenance_change>> change_fields = {
    {{"field", text}, [](const provenance_change& c) { return json(c.field); }},
    {{"earlier", text}, [](const provenance_change& c) { return json(c.earlier); }},
    {{"latest", text}, [](const provenance_change& c) { return json(c.latest); }},
    {{"runs", integer}, [](const provenance_change& c) { return json(c.runs); }},
};

const std::vector<json_field<host_of>> host_fields = {
    {{"host", text}, [](const host_of& o) { return json(o.h.host); }},
    {{"latest", text}, [](const host_of& o) { return json(o.h.latest); }},
    {{"against", text}, [](const host_of& o) { return json(base_name(o.h.against)); }},
    {{"base", text}, [](const host_of& o) { return json(o.h.base); }},
    {{"base_run", text_or_null_shape}, [](const host_of& o) { return text_or_null(o.h.base_run); }},
    {{"verdict", text},
     [](const host_of& o) { return json(regression_verdict_name(host_verdict(o.h))); }},
    {{"regressed", boolean_or_null},
     [](const host_of& o) {
       // Null tells a reader that no gate was set, which a plain false would hide.
       return o.d.fail_below ? json(regressed(o.h, *o.d.fail_below)) : json(nullptr);
     }},
    {{"steps", {json_array, &step_object}},
     [](const host_of& o) {
       // Stays an empty array when the host has no comparison, so that a reader can loop over it
       // without a test for null.
       json steps = json::array();
       if (o.h.c)
         for (const comparison_row& r : o.h.c->rows)
           steps.push_back(write_object<comparison_row>(step_fields, r));
       return steps;
     }},
    {{"not_judged", {json_array, nullptr, json_string}},
     [](const host_of& o) { return json(o.h.unjudged); }},
    {{"changes", {json_array, &change_object}},
     [](const host_of& o) {
       json changes = json::array();
       for (const provenance_change& c : o.h.changes)
         changes.push_back(write_object<provenance_change>(change_fields, c));
       return changes;
     }},
};

// How many hosts have the verdict v.
template <regression_verdict v>
json count_of(const regressions_document& d) {
  // host_verdict is asked again here, as it is for the host's own "verdict" key, so the totals
  // agree with the list. The verdict is a template argument because a table's function is given
  // the document alone.
  int n = 0;
  for (const regression_check& h : d.hosts) n += host_verdict(h) == v;
  return n;
}

const std::vector<json_field<regressions_document>> counts_fields = {
    {{"slower", integer}, count_of<regression_verdict::slower>},
    {{"faster", integer}, count_of<regression_verdict::faster>},
    {{"unchanged", integer}, count_of<regression_verdict::unchanged>},
    {{"not_judged", integer}, count_of<regression_verdict::not_judged>},
    {{"not_comparable", integer}, count_of<regression_verdict::not_comparable>},
};

const std::vector<json_field<regressions_document>> regressions_fields = {
    {{"alpha", number}, [](const regressions_document& d) { return json(d.alpha); }},
    {{"fail_below_percent", number_or_null},
     [](const regressions_document& d) {
       // The same number that "regressed" is worked out with; null goes together with a null
       // "regressed" in each host.
       return d.fail_below ? json(*d.fail_below) : json(nullptr);
     }},
    {{"status", integer}, [](const regressions_document& d) { return json(d.status); }},
    {{"counts", {json_object, &counts_object}},
     [](const regressions_document& d) {
       return write_object<regressions_document>(counts_fields, d);
     }},
    {{"hosts", {json_array, &host_object}},
     [](const regressions_document& d) {
       json list = json::array();
       // Each host is paired with the document for the length of one write, since its "regressed"
       // needs fail_below from there.
       for (const regression_check& h : d.hosts)
         list.push_back(write_object<host_of>(host_fields, host_of{d, h}));
       return list;
     }},
};

const object_keys step_object{"step", "A step of the latest run against its base, and its verdict",
                              shapes_of<comparison_row, step_fields>};
const object_keys change_object{"change", "Provenance the base does not share with the latest run",
                                shapes_of<provenance_change, change_fields>};
const object_keys host_object{"host", "A host's latest run, what it was set against, its verdict",
                              shapes_of<host_of, host_fields>};
// This object and regressions_object have the same row type, so the compiler would not notice if
// one were given the other's table.
const object_keys counts_object{"counts", "How many hosts have each verdict",
                                shapes_of<regressions_document, counts_fields>};
const object_keys regressions_object{
    "regressions", "relaxbench-rate --regressions: the --json of each host's verdict",
    shapes_of<regressions_document, regressions_fields>};

}  // namespace

const object_keys& regressions_keys() { return regressions_object; }

std::string regressions_json(const std::vector<regression_check>& hosts, double alpha,
                             const std::optional<double>& fail_below, int status) {
  const json out = write_object<regressions_document>(
      regressions_fields, regressions_document{hosts, alpha, fail_below, status});
  // A host's name need not be UTF-8; JSON text must be.
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
