#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A list of node names as Slurm writes it: "node[01-50,60]", "a,b[1-3]-x[1-2]",
// names and bracketed ranges (zero-padded to the first number's width) joined
// by commas, expanded in order. At most most_names names: a typing slip such
// as node[1-100000000] is refused, not expanded.
constexpr std::size_t most_names = 100000;

// The names, or the one-line reason the list is not one.
std::variant<std::vector<std::string>, std::string> expand_node_list(std::string_view list);

// A file of such lists, separated by white space or lines; "#" starts a
// comment to the end of its line.
std::variant<std::vector<std::string>, std::string> expand_node_file(std::string_view text);
