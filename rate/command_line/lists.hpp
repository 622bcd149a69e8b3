#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The lists of the command line. A parser gives the list, or a one-line
// message saying what is wrong with it.
template <class T>
using parsed_list = std::variant<std::vector<T>, std::string>;

// Copy counts, comma-separated, in the order given: each a whole number of
// 1 or more, or "all", which stands for all_count.
parsed_list<int> parse_copies(std::string_view text, int all_count);

// --cpus: a CPU list (parse_cpu_list, system/cpu_list.hpp) of CPUs below
// 65536, no CPU twice.
parsed_list<int> option_cpus(std::string_view text);

// The shortest form of a CPU list in the syntax parse_cpu_list reads, ascending
// runs of three or more joined as ranges: {0,1,2,3,8} gives "0-3,8".
std::string format_cpus(const std::vector<int>& cpus);
