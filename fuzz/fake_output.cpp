// Standard output for the fuzzers: each write is kept instead of written.
#include "capture.hpp"
#include "runtime/output.hpp"

std::vector<std::string>& captured_writes() {
  static std::vector<std::string> writes;
  return writes;
}

void init_output() {}

void write_raw(const char* data, std::size_t size) { captured_writes().emplace_back(data, size); }
