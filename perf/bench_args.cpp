/*
 * Takes the thread counts out of the command line and reads the output format from it. The counts
 * option has to go, since the benchmark stops on arguments Google Benchmark does not recognize;
 * the format option is only read and stays in place. The list is parsed once the whole line has
 * been walked, and args and counts are assigned last, so a failure leaves both as they were.
 */
#include "bench_args.hpp"

#include <algorithm>
#include <cstring>

namespace {

bool parse_counts(const std::string& list, std::vector<int>& counts, std::string& error) {
  std::vector<int> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    long n = 0;
    // Five digits at most keep n below 100000, so it cannot overflow before the range check.
    bool ok = !item.empty() && item.size() <= 5;
    for (char c : item) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) n = n * 10 + (c - '0');
    }
    if (!ok || n < 1 || n > max_threads) {
      error = "--threads: '" + item + "' is not a count from 1 to " + std::to_string(max_threads);
      return false;
    }
    out.push_back(static_cast<int>(n));
    if (end == list.size()) break;
    // After a trailing comma, at equals list.size() and substr gives an empty item, so "1,2," is
    // refused.
    at = end + 1;
  }
  std::sort(out.begin(), out.end());
  // unique drops only equal neighbours, hence the sort first: "4,1,4" becomes 1, 4.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  counts = out;
  return true;
}

}  // namespace

bool take_thread_counts(std::vector<char*>& args, std::vector<int>& counts, std::string& error) {
  std::vector<char*> rest;
  const char* list = nullptr;
  for (std::size_t a = 0; a < args.size(); ++a) {
    if (a > 0 && std::strcmp(args[a], "--threads") == 0) {
      if (a + 1 == args.size()) {
        error = "--threads needs a list of counts, e.g. --threads 1,2,4";
        return false;
      }
      list = args[++a];
    } else if (a > 0 && std::strncmp(args[a], "--threads=", 10) == 0) {
      list = args[a] + 10;
    } else {
      rest.push_back(args[a]);
    }
  }
  if (list && !parse_counts(list, counts, error)) return false;
  args = rest;
  return true;
}

std::string output_format(const std::vector<char*>& args) {
  constexpr const char* flag = "--benchmark_format=";
  std::string format = "console";
  for (char* a : args)
    if (std::strncmp(a, flag, std::strlen(flag)) == 0) format = a + std::strlen(flag);
  return format;
}
