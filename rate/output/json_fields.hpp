#pragma once
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "output/json_keys.hpp"

// A writer's key: its shape and how it is written from a T. A key that is
// written only sometimes writes a discarded value where it is absent.
template <class T>
struct json_field {
  key_shape key;
  nlohmann::ordered_json (*write)(const T&);
};

inline nlohmann::ordered_json absent() {
  return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
}

// The object of v, its keys in the table's order.
template <class T>
nlohmann::ordered_json write_object(std::span<const json_field<T>> fields, const T& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const json_field<T>& f : fields) {
    nlohmann::ordered_json value = f.write(v);
    if (!value.is_discarded()) j[std::string(f.key.name)] = std::move(value);
  }
  return j;
}

// The shapes of a table's keys, for object_keys.
template <class T, const std::vector<json_field<T>>& fields>
std::vector<key_shape> shapes_of() {
  std::vector<key_shape> out;
  for (const json_field<T>& f : fields) out.push_back(f.key);
  return out;
}
