// Checks format_real_field against an independent rendering for every
// single-precision bit pattern (or a range of them), on every core.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.hpp"
#include "real_field_ref.hpp"
#include "runtime/fpenv.hpp"

namespace {

// The pattern is kept beside both strings so that main can sort on it and rebuild the float for
// its report.
struct Mismatch {
  uint32_t bits;
  std::string got;
  std::string want;
};

struct Job {
  uint64_t from = 0;
  uint64_t to = 0xFFFFFFFFu;  // inclusive
  unsigned threads = 0;
  std::size_t show = 10;
};

// Patterns a thread claims at a time. The default range of 4294967296 patterns makes 65536 blocks.
constexpr uint64_t block = 1u << 16;

// Offset from job.from of the next unclaimed block, neither a bit pattern nor a block number.
std::atomic<uint64_t> next_block{0};
std::atomic<uint64_t> checked{0};
std::atomic<uint64_t> mismatches{0};
std::mutex done_lock;
std::condition_variable done_signal;
// Workers not yet finished. They change it under done_lock, and main's wait tests it under the
// same lock.
unsigned running = 0;

// Each thread keeps the first mismatches of its own blocks, which it takes
// in ascending order; main merges them.
void work(const Job& job, std::vector<Mismatch>& shown) {
  // Each thread has its own floating-point environment.
  init_fpenv();
  // Needs 64 bits: the full range holds 2^32 patterns, one more than a uint32_t can count.
  const uint64_t count = job.to - job.from + 1;
  for (;;) {
    // The atomic add hands each block to one thread. Every thread finally draws an offset at or
    // past count, which ends its loop.
    const uint64_t start = next_block.fetch_add(block);
    if (start >= count) break;
    // The last block may be short: with count 70000 the second runs from 65536 to 70000.
    const uint64_t end = std::min(count, start + block);
    uint64_t bad = 0;
    for (uint64_t n = start; n < end; ++n) {
      const auto bits = static_cast<uint32_t>(job.from + n);
      const float x = std::bit_cast<float>(bits);
      std::string got = format_real_field(x);
      std::string want = ref_real_field(x);
      if (got != want) {
        ++bad;
        // A full list stops growing, but bad still counts, so the total is exact even with --show
        // 0.
        if (shown.size() < job.show) shown.push_back({bits, std::move(got), std::move(want)});
      }
    }
    // Totals are added once a block, which keeps the shared counters out of the inner loop;
    // progress therefore moves in whole blocks.
    mismatches.fetch_add(bad);
    checked.fetch_add(end - start);
  }
  std::lock_guard<std::mutex> hold(done_lock);
  --running;
  done_signal.notify_all();
}

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" reads as 8. Empty text, trailing
// characters and values out of range are refused.
bool parse_number(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

bool parse_args(int argc, char** argv, Job& job) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    uint64_t value = 0;
    if (i + 1 >= argc || !parse_number(argv[i + 1], value)) return false;
    ++i;
    if (arg == "--from") {
      job.from = value;
    } else if (arg == "--to") {
      job.to = value;
    } else if (arg == "--threads") {
      job.threads = static_cast<unsigned>(value);
    } else if (arg == "--show") {
      job.show = static_cast<std::size_t>(value);
    } else {
      return false;
    }
  }
  // The upper bound keeps from + n within 32 bits, and from <= to makes count at least 1, so the
  // percentage never divides by zero.
  return job.from <= job.to && job.to <= 0xFFFFFFFFu;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Job job;
  if (!parse_args(argc, argv, job)) {
    std::fprintf(stderr,
                 "usage: %s [--from BITS] [--to BITS] [--threads N] [--show N]\n"
                 "  checks format_real_field for the bit patterns from..to (inclusive,\n"
                 "  default 0x0..0xFFFFFFFF) on N threads (default: every core)\n",
                 argv[0]);
    return 2;
  }
  // hardware_concurrency may return 0 when the count is unknown; one thread then does the work.
  if (job.threads == 0) job.threads = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t count = job.to - job.from + 1;

  const auto start = std::chrono::steady_clock::now();
  // Set before any thread starts, since a worker that finished early would otherwise decrement it
  // from zero.
  running = job.threads;
  // Sized in full up front: the workers hold references to the elements, which a reallocation
  // would break.
  std::vector<std::vector<Mismatch>> found(job.threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < job.threads; ++t)
    pool.emplace_back(work, std::cref(job), std::ref(found[t]));
  {
    std::unique_lock<std::mutex> hold(done_lock);
    // Wakes when the last worker is done; each five seconds without that prints a progress line.
    while (!done_signal.wait_for(hold, std::chrono::seconds(5), [] { return running == 0; })) {
      const uint64_t n = checked.load();
      const double t = seconds_since(start);
      // Assumes the pace so far holds: a quarter checked in 20 s gives 60 s left. Before the first
      // block is finished n is 0 and no estimate is possible.
      const double left = n > 0 ? t * static_cast<double>(count - n) / static_cast<double>(n) : 0;
      std::fprintf(stderr, "%llu of %llu checked (%.1f%%), %llu mismatches, %.0f s, ~%.0f s left\n",
                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(count),
                   100.0 * static_cast<double>(n) / static_cast<double>(count),
                   static_cast<unsigned long long>(mismatches.load()), t, left);
    }
  }
  for (auto& t : pool) t.join();

  std::vector<Mismatch> shown;
  for (auto& f : found) shown.insert(shown.end(), f.begin(), f.end());
  // Ordered by bits rather than value, as NaNs have no order among floats; negative values come
  // after positive ones.
  std::sort(shown.begin(), shown.end(),
            [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
  // Each list holds its thread's lowest mismatches, so the first job.show of the merged lists are
  // the lowest of the whole range.
  if (shown.size() > job.show) shown.resize(job.show);

  for (const auto& m : shown)
    std::printf("mismatch 0x%08X (%.9g): format_real_field \"%s\", reference \"%s\"\n", m.bits,
                static_cast<double>(std::bit_cast<float>(m.bits)), m.got.c_str(), m.want.c_str());
  std::printf(
      "checked 0x%08llX..0x%08llX (%llu patterns) on %u threads in %.1f s: %llu mismatches\n",
      static_cast<unsigned long long>(job.from), static_cast<unsigned long long>(job.to),
      static_cast<unsigned long long>(count), job.threads, seconds_since(start),
      static_cast<unsigned long long>(mismatches.load()));
  // Exit status 1 means mismatches were found, apart from 2 for bad arguments.
  return mismatches.load() == 0 ? 0 : 1;
}
