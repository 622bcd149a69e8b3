#pragma once
#include <string>

#include "compare/compare.hpp"
#include "output/json_keys.hpp"

// A comparison as JSON: {"alpha", "comparisons": [...], "differences": [...]}.
// Its keys are the tables of comparison_json.cpp, which the published
// schema (dist/relaxbench-rate-comparison.schema.json) is made from.
std::string comparison_json(const comparison& c);

// The document's keys, for its schema.
const object_keys& comparison_keys();
