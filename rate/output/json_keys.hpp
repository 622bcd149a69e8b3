#pragma once
#include <optional>
#include <string_view>
#include <vector>

// A JSON format as tables of keys: each object's keys in order, what each
// value may be and whether every object has it. The writers write from these
// tables (json_fields.hpp) and the published schemas (dist/*.schema.json)
// are made from them (json_schema.hpp), so the two cannot differ.

// What a value may be, as bits: a key that may be null has json_null too.
enum json_type : unsigned {
  json_null = 1,
  json_boolean = 2,
  json_integer = 4,
  json_number = 8,
  json_string = 16,
  json_array = 32,
  json_object = 64,
};

struct object_keys;

struct value_shape {
  constexpr value_shape(unsigned of, const object_keys* keys = nullptr, unsigned item_types = 0,
                        std::optional<int> only_value = std::nullopt)
      : types(of), object(keys), items(item_types), only(only_value) {}
  unsigned types;
  // An object's keys, or those of each item of an array of objects.
  const object_keys* object;
  // The items' types of an array of scalars.
  unsigned items;
  // The one value it may take (the format's version), when not null.
  std::optional<int> only;
};

// Whether every object of its kind has the key, or only some.
enum class presence { always, sometimes };

struct key_shape {
  constexpr key_shape(std::string_view key, value_shape shape, presence in = presence::always)
      : name(key), value(shape), when(in) {}
  std::string_view name;
  value_shape value;
  presence when;
};

// One object of the format, named as the schema's definitions name it.
struct object_keys {
  std::string_view name;
  std::string_view title;
  std::vector<key_shape> (*keys)();
};
