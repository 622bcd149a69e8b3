/*
 * Turns a comparison into JSON text from tables of keys, each entry pairing a key's shape with the
 * function that writes its value. write_object walks the top table, whose two array entries walk
 * the row and difference tables for their items. The same tables, read through shapes_of, give the
 * shapes behind comparison_keys, so a key added to a table reaches both the output and the schema.
 */
#include "output/comparison_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "output/json_fields.hpp"

using json = nlohmann::ordered_json;

namespace {

// JSON has no NaN or infinity: a ratio over a zero median is null.
json real(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// An empty optional becomes null rather than a missing key, so every row carries the same keys.
template <typename T>
json optional_value(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// A row or a difference with the comparison it belongs to, whose files it
// names.
template <class T>
struct of_comparison {
  // Both members are references, so the comparison and the item must outlive the wrapper; here it
  // lives only for one write_object call.
  const comparison& c;
  const T& item;
};
using row_of = of_comparison<comparison_row>;
using difference_of = of_comparison<provenance_difference>;

constexpr value_shape number_or_null{json_number | json_null};
constexpr value_shape text{json_string};

// Declared ahead because comparison_fields takes the addresses of two of these before they are
// defined. It uses nothing but the addresses, so their later initialization does not matter.
extern const object_keys row_object, difference_object, comparison_object;

// Entry order is output order. A row's candidate is an index into the comparison's candidates, and
// at throws when it is out of range. A figure written through real can be null, so its shape must
// be number_or_null.
const std::vector<json_field<row_of>> row_fields = {
    {{"base", text}, [](const row_of& r) { return json(r.c.base); }},
    {{"candidate", text},
     [](const row_of& r) { return json(r.c.candidates.at(r.item.candidate)); }},
    {{"copies", {json_integer}}, [](const row_of& r) { return json(r.item.copies); }},
    {{"fill", {json_boolean | json_null}},
     [](const row_of& r) { return optional_value(r.item.fill); }},
    {{"host", {json_string | json_null}},
     [](const row_of& r) { return optional_value(r.item.host); }},
    {{"base_repeats", {json_integer}}, [](const row_of& r) { return json(r.item.base_repeats); }},
    {{"cand_repeats", {json_integer}}, [](const row_of& r) { return json(r.item.cand_repeats); }},
    {{"base_median", number_or_null}, [](const row_of& r) { return real(r.item.base_median); }},
    {{"cand_median", number_or_null}, [](const row_of& r) { return real(r.item.cand_median); }},
    {{"ratio", number_or_null}, [](const row_of& r) { return real(r.item.ratio); }},
    {{"p_value", number_or_null}, [](const row_of& r) { return real(r.item.test.p_value); }},
    {{"prob_faster", number_or_null},
     [](const row_of& r) { return real(r.item.test.prob_faster); }},
    {{"verdict", text}, [](const row_of& r) { return json(verdict_name(r.item.result)); }},
    {{"failure", {json_string | json_null}},
     [](const row_of& r) { return r.item.failure.empty() ? json(nullptr) : json(r.item.failure); }},
};

const std::vector<json_field<difference_of>> difference_fields = {
    {{"candidate", text},
     [](const difference_of& d) { return json(d.c.candidates.at(d.item.candidate)); }},
    {{"field", text}, [](const difference_of& d) { return json(d.item.field); }},
    {{"base", text}, [](const difference_of& d) { return json(d.item.base); }},
    {{"cand", text}, [](const difference_of& d) { return json(d.item.cand); }},
};

const std::vector<json_field<comparison>> comparison_fields = {
    {{"alpha", {json_number}}, [](const comparison& c) { return json(c.alpha); }},
    {{"comparisons", {json_array, &row_object}},
     [](const comparison& c) {
       // Starting from an explicit array makes a comparison without rows give [] instead of null.
       json rows = json::array();
       for (const comparison_row& r : c.rows)
         rows.push_back(write_object<row_of>(row_fields, row_of{c, r}));
       return rows;
     }},
    {{"differences", {json_array, &difference_object}},
     [](const comparison& c) {
       json differences = json::array();
       for (const provenance_difference& d : c.differences)
         differences.push_back(write_object<difference_of>(difference_fields, difference_of{c, d}));
       return differences;
     }},
};

// shapes_of is stored as a function, not called here: the table is read when the keys are asked
// for.
const object_keys row_object{"comparison", "A matched pair of steps and its verdict",
                             shapes_of<row_of, row_fields>};
const object_keys difference_object{"difference", "Provenance a candidate does not share",
                                    shapes_of<difference_of, difference_fields>};
const object_keys comparison_object{"comparison_document",
                                    "relaxbench-rate --compare: the --json of a comparison",
                                    shapes_of<comparison, comparison_fields>};

}  // namespace

const object_keys& comparison_keys() { return comparison_object; }

std::string comparison_json(const comparison& c) {
  // With its default handler dump throws on bytes that are not UTF-8; replace writes U+FFFD in
  // their place.
  const json all = write_object<comparison>(comparison_fields, c);
  // A file name need not be UTF-8; JSON text must be.
  return all.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
