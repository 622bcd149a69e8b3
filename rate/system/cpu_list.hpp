#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A CPU list as the command line and the system both write it ("0-3,8"):
// comma-separated items, each a CPU number (digits alone) or an ascending
// range a-b of them.

// A number of digits only (no sign, no blanks, no plus), within int; none
// otherwise.
std::optional<int> digits_number(std::string_view s);

// What is wrong with a list, and with which item.
struct cpu_list_fault {
  enum kind_t {
    not_a_cpu,  // not a number or a range of them
    too_high,   // names a CPU above most (or, repeats allowed, too many CPUs)
    backwards,  // a range whose end is below its start
    twice,      // distinct: a CPU listed again (cpu)
  } kind = not_a_cpu;
  std::string item;  // as written
  int cpu = 0;
};

// The CPUs in the order written, each at most most; with distinct, no CPU
// twice, else a list of at most most + 1 CPUs in all (which bounds it all
// the same). Items are checked in order: the first fault is the one given.
std::variant<std::vector<int>, cpu_list_fault> parse_cpu_list(std::string_view text, int most,
                                                              bool distinct);
