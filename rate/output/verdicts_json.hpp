#pragma once
#include <nlohmann/json.hpp>

#include "results/verdicts.hpp"

// A collect's verdicts as its JSON's "verdicts": the threshold, a count of
// each verdict, the groups of peers and one entry a node (the missing ones
// too), in the verdicts' order, for a script to read.
nlohmann::ordered_json verdicts_json(const collect_verdicts& v);
