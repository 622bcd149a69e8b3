#pragma once
#include <string>

#include "output/json_keys.hpp"

// The JSON Schema (draft 2020-12) of a document whose top object has the
// keys of top: every object strict (no key beyond its table's), each key that
// every object has required, the objects below the top in "$defs".
std::string json_schema(const object_keys& top);
