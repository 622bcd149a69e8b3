/*
 * Builds a JSON Schema from a format's tables of keys. json_schema writes the top object in place,
 * collects the objects below it with reach, and puts each under $defs, where the references made
 * by ref_to point.
 */
#include "output/json_schema.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

// JSON Schema's names of the types, in the order a type list gives them.
constexpr std::pair<unsigned, const char*> type_names[] = {
    {json_object, "object"}, {json_array, "array"},     {json_string, "string"},
    {json_number, "number"}, {json_integer, "integer"}, {json_boolean, "boolean"},
    {json_null, "null"},
};

// One type gives a plain string, several an array: json_string | json_null gives ["string",
// "null"], while json_integer | json_number gives just "number".
json type_of(unsigned types) {
  // Every integer is a number.
  if (types & json_number) types &= ~unsigned(json_integer);
  json names = json::array();
  for (const auto& [bit, name] : type_names)
    if (types & bit) names.push_back(name);
  return names.size() == 1 ? names[0] : names;
}

json ref_to(const object_keys& o) { return {{"$ref", "#/$defs/" + std::string(o.name)}}; }

// Every object below the top, in the order first reached.
void reach(const object_keys& o, std::vector<const object_keys*>& seen) {
  for (const key_shape& k : o.keys()) {
    const object_keys* below = k.value.object;
    if (!below || std::find(seen.begin(), seen.end(), below) != seen.end()) continue;
    // Marked before descending, so that objects referring to each other cannot recurse forever.
    seen.push_back(below);
    reach(*below, seen);
  }
}

json value_schema(const value_shape& v) {
  const bool nullable = v.types & json_null;
  if (v.only) {
    const json only = {{"const", *v.only}};
    return nullable ? json{{"anyOf", {only, {{"type", "null"}}}}} : only;
  }
  // A $ref has no type list to add null to, so a nullable object becomes a choice of two schemas.
  if (v.types & json_object) {
    const json ref = ref_to(*v.object);
    return nullable ? json{{"anyOf", {ref, {{"type", "null"}}}}} : ref;
  }
  json s = {{"type", type_of(v.types)}};
  if (v.types & json_array)
    s["items"] = v.object ? ref_to(*v.object) : json{{"type", type_of(v.items)}};
  return s;
}

// s may be null on entry, as a new $defs entry is: the first assignment turns it into an object.
void put_object(json& s, const object_keys& o) {
  s["title"] = o.title;
  s["type"] = "object";
  json properties = json::object(), required = json::array();
  for (const key_shape& k : o.keys()) {
    properties[std::string(k.name)] = value_schema(k.value);
    if (k.when == presence::always) required.push_back(k.name);
  }
  s["properties"] = properties;
  s["required"] = required;
  // A key outside the table makes a document invalid, so a key added to a writer's table needs the
  // schema made anew.
  s["additionalProperties"] = false;
}

}  // namespace

std::string json_schema(const object_keys& top) {
  json s;
  s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  put_object(s, top);
  std::vector<const object_keys*> below;
  reach(top, below);
  if (!below.empty()) {
    json defs = json::object();
    // Entries are keyed by name, so two different objects must not share one: the later would
    // overwrite the earlier.
    for (const object_keys* o : below) put_object(defs[std::string(o->name)], *o);
    s["$defs"] = defs;
  }
  return s.dump(2) + "\n";
}
