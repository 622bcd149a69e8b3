// Fuzzes the closing pause's handling of what it reads: random chunks, as
// reads from a pipe or a console may deliver them. The command run for each
// read is exactly its bytes before the first zero byte; a read that starts
// with CR or LF, delivers nothing or fails ends the pause; the prompt is
// written once, and again after every command.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.hpp"
#include "pause_script.hpp"
#include "runtime/pause.hpp"

namespace {

constexpr std::size_t input_size = 1024;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pause property violated: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  PauseScript& s = script();
  s = PauseScript{};
  while (in.remaining_bytes() > 0) {
    // Mostly deliveries of 1 to 1024 bytes; now and then an end of input or
    // a failed read, which must end the pause.
    const auto kind = in.ConsumeIntegralInRange<int>(0, 15);
    if (kind == 0) {
      s.reads.push_back({0, {}});
    } else if (kind == 1) {
      s.reads.push_back({-1, {}});
    } else {
      std::string bytes =
          in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, input_size));
      if (bytes.empty()) break;
      const auto n = static_cast<std::ptrdiff_t>(bytes.size());
      s.reads.push_back({n, std::move(bytes)});
    }
  }

  captured_writes().clear();
  closing_pause();

  // The pause ends at the first read that delivers nothing, fails, or starts
  // with a line end; every read before it is a command.
  std::vector<std::string> expected;
  std::size_t last = 0;
  for (; last < s.reads.size(); ++last) {
    const PauseRead& r = s.reads[last];
    if (r.result <= 0 || r.bytes[0] == '\r' || r.bytes[0] == '\n') break;
    expected.push_back(r.bytes.substr(0, r.bytes.find('\0')));
  }
  const std::size_t reads_expected = last + 1;  // past the script: end of input
  require(s.read_sizes.size() == reads_expected, "the pause read too often or too rarely");
  for (std::size_t n : s.read_sizes)
    require(n == input_size, "a read asked for other than 1024 bytes");
  require(s.commands == expected, "a command differs from the bytes read before the first zero");

  const std::string prompt(pause_prompt);
  require(captured_writes().size() == expected.size() + 1,
          "not one prompt per command and one more");
  for (const std::string& w : captured_writes())
    require(w == prompt, "a write other than the whole prompt");
  return 0;
}
