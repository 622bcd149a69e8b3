#pragma once
#include <string>
#include <vector>

#include "results/results.hpp"
#include "results/verdicts.hpp"

// How a verdict reads in words: "slow", "slow against its reference",
// "other processor", "too few peers".
std::string verdict_words_of(verdict_kind k);

// A collect's verdicts as the terminal shows them under its table: how many
// of each with every node named, one line a node that is not ok with its
// reason and figures, and each group of peers with its median and MAD.
std::string verdicts_text(const collect_verdicts& v);

// The "% below its peers" of a node as the table shows it: "8.4 %", "-".
std::string below_peers_text(const node_verdict& v);

// Each node's verdict, by its index in the collect's nodes.
std::vector<const node_verdict*> verdicts_by_node(const collect_verdicts& v, std::size_t nodes);
