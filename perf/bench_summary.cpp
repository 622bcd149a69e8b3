#include "bench_summary.hpp"

#include <set>

// The result tells Google Benchmark whether to go on, so the inner reporter's answer is handed
// back.
bool CollectingReporter::ReportContext(const Context& context) {
  return inner_->ReportContext(context);
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    // Aggregates arrive as runs of their own; single repetitions, means and deviations are passed
    // over here.
    if (r.aggregate_name != "median") continue;
    // Only the forms timed on threads name their count.
    const int n = r.run_name.threads.empty() ? 0 : static_cast<int>(r.threads);
    Median& m = medians_[{r.run_name.function_name, n}];
    // Both times come in the run's own unit, which the benchmark sets to milliseconds for every
    // form.
    m.ms = n > 0 ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    auto counter = [&](const char* name) {
      auto it = r.counters.find(name);
      // Forms timed alone set no thread_min or thread_max, so those fields become 0.
      return it == r.counters.end() ? 0.0 : it->second.value;
    };
    m.mflops = counter("MFLOPS");
    m.slowest = counter("thread_min");
    m.fastest = counter("thread_max");
  }
  // The inner reporter gets all runs, not only the medians.
  inner_->ReportRuns(runs);
}

std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(const std::string& format) {
  if (format == "console")
    return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_Tabular);
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (format == "csv") return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  return nullptr;
}

namespace {

const Median* find(const Medians& m, const std::string& name, int n) {
  auto it = m.find({name, n});
  // A rate of 0 counts as absent because callers divide by it. The empty name that the helpers
  // below return for "no such form" is not in the map either, so callers need not test for it
  // first.
  return it == m.end() || it->second.mflops <= 0.0 ? nullptr : &it->second;
}

// The float build with the most MFLOPS at n threads, or "".
std::string fastest_of(const Medians& m, const std::string& prefix, int n) {
  std::string best;
  double rate = 0.0;
  for (const auto& [key, v] : m)
    if (key.second == n && key.first.starts_with(prefix) && v.mflops > rate) {
      // Only a strictly higher rate gets here: on a tie the name that sorts first stays, and a
      // form with rate 0 is never chosen.
      best = key.first;
      rate = v.mflops;
    }
  return best;
}

// The float build for the same processors as an exact form: its rival where
// that form is the fastest one that runs. Both AVX2 forms (exact/avx2 and
// exact/avx2_ring) have float/avx2.
std::string own_rival(const std::string& exact) {
  if (exact == "exact/portable") return "float/base";
  if (exact.starts_with("exact/avx2")) return "float/avx2";
  return "";
}

// The form the program runs in place of an exact form kept beside it to be
// timed against it, or "": a variant is named for its default and a suffix
// (exact/avx2_ring against exact/avx2, exact/avx512_pair against
// exact/avx512).
std::string kept_against(const std::string& exact) {
  if (!exact.starts_with("exact/")) return "";
  const std::size_t cut = exact.find('_');
  return cut == std::string::npos ? "" : exact.substr(0, cut);
}

void print_medians(std::FILE* out, const Medians& m) {
  std::fprintf(out,
               "\nmedians, ms per sweep of 126*62*62 points and MFLOPS at 34 operations per point"
               "\n(on threads: all threads together, and the slowest and fastest thread)\n");
  // The map sorts by name, then count, so the rows of one form stand together with rising thread
  // counts.
  for (const auto& [key, v] : m) {
    if (key.second == 0) {
      std::fprintf(out, "  %-14s           %8.3f ms %9.1f MFLOPS\n", key.first.c_str(), v.ms,
                   v.mflops);
    } else {
      std::fprintf(out, "  %-14s threads %3d %8.3f ms %9.1f MFLOPS (threads %.1f - %.1f)\n",
                   key.first.c_str(), key.second, v.ms, v.mflops, v.slowest, v.fastest);
    }
  }
}

void print_count(std::FILE* out, const Medians& m, int n) {
  const std::string fl = fastest_of(m, "float", n);
  const Median* flv = find(m, fl, n);
  // The bound is the way of moving the lines that was fastest at this count
  // in this run: the one chosen at start, or a candidate that beat it here.
  const std::string bound = fastest_of(m, "bytes", n);
  const Median* bytes = find(m, bound, n);
  std::fprintf(out, "\nthreads %d:", n);
  if (flv) std::fprintf(out, " fastest float build %s, %.1f MFLOPS;", fl.c_str(), flv->mflops);
  if (bytes) std::fprintf(out, " bytes bound %.1f MFLOPS (%s)", bytes->mflops, bound.c_str());
  std::fprintf(out, "\n");
  for (const auto& [key, v] : m) {
    if (key.second != n || key.first == bound) continue;
    std::fprintf(out, "  %-14s", key.first.c_str());
    const bool exact = key.first.starts_with("exact/");
    if (exact && flv)
      std::fprintf(out, " %.2fx %s (fastest float),", v.mflops / flv->mflops, fl.c_str());
    const std::string rival = exact ? own_rival(key.first) : "";
    if (const Median* r = find(m, rival, n))
      std::fprintf(out, " %.2fx %s (own rival),", v.mflops / r->mflops, rival.c_str());
    const std::string chosen = exact ? kept_against(key.first) : "";
    if (const Median* c = find(m, chosen, n))
      std::fprintf(out, " %.2fx %s (the default),", v.mflops / c->mflops, chosen.c_str());
    if (bytes) std::fprintf(out, " %.2f of bytes", v.mflops / bytes->mflops);
    if (n > 1 && v.fastest > 0.0)
      std::fprintf(out, "; slowest thread %.2f of the fastest", v.slowest / v.fastest);
    std::fprintf(out, "\n");
  }
  // A bound that something passed bounds nothing: say so.
  if (bytes)
    for (const auto& [key, v] : m)
      if (key.second == n && key.first != bound && v.mflops > bytes->mflops)
        std::fprintf(out, "  note: %s passed the bytes bound (%.2f of it)\n", key.first.c_str(),
                     v.mflops / bytes->mflops);
  // On one thread, the forms timed without threads as well.
  const Median* ref = find(m, "ref", 0);
  const Median* native = find(m, "ref_native", 0);
  const Median* chain = n == 1 ? find(m, "chain", 0) : nullptr;
  if (n == 1 && (ref || native)) {
    for (const auto& [key, v] : m) {
      if (key.second != 1 || !key.first.starts_with("exact/")) continue;
      std::fprintf(out, "  %-14s", key.first.c_str());
      if (ref) std::fprintf(out, " %.2fx ref,", v.mflops / ref->mflops);
      if (native) std::fprintf(out, " %.2fx ref_native", v.mflops / native->mflops);
      std::fprintf(out, "\n");
    }
  }
  // The floors: a form can be no faster than the traffic alone, than its own
  // vector work without the chain, or than the chain alone; the one it comes
  // nearest is the one that binds it.
  std::fprintf(out, "  floors (share of each; the nearest binds):\n");
  for (const auto& [key, v] : m) {
    if (key.second != n || !key.first.starts_with("exact/")) continue;
    const std::string work = "work/" + key.first.substr(6);
    const Median* w = find(m, work, n);
    const std::pair<const char*, const Median*> floors[] = {
        {"bytes", bytes}, {"work", w}, {"chain", chain}};
    std::fprintf(out, "  %-14s", key.first.c_str());
    const char* nearest = nullptr;
    double share = 0.0;
    for (const auto& [name, f] : floors) {
      if (!f) continue;
      const double x = v.mflops / f->mflops;
      std::fprintf(out, " %.2f of %s,", x, name);
      if (x > share) {
        share = x;
        nearest = name;
      }
    }
    if (nearest) std::fprintf(out, " bound by %s", nearest);
    std::fprintf(out, "\n");
  }
}

}  // namespace

void print_summary(std::FILE* out, const Medians& m, int cpus, const std::string& bytes_choice) {
  if (m.empty()) return;
  print_medians(out, m);
  if (!bytes_choice.empty())
    std::fprintf(out, "\nbytes bound: %s, chosen at start as the fastest on one thread\n",
                 bytes_choice.c_str());
  std::set<int> counts;
  for (const auto& [key, v] : m)
    if (key.second > 0) counts.insert(key.second);
  for (int n : counts) print_count(out, m, n);
  if (counts.empty()) return;
  // The question of the run: with the most threads, does the fastest exact
  // form beat the fastest float build, and how near is it to the traffic
  // alone.
  const int n = *counts.rbegin();
  const std::string ex = fastest_of(m, "exact/", n);
  const std::string fl = fastest_of(m, "float", n);
  const Median* exv = find(m, ex, n);
  const Median* flv = find(m, fl, n);
  const Median* bytes = find(m, fastest_of(m, "bytes", n), n);
  if (!exv) return;
  std::fprintf(out, "\nat %d thread%s%s: fastest exact form %s", n, n == 1 ? "" : "s",
               n == cpus ? " (one per CPU)" : "", ex.c_str());
  if (flv)
    std::fprintf(out, " %.2fx the fastest float build (%s, %s)", exv->mflops / flv->mflops,
                 fl.c_str(), exv->mflops >= flv->mflops ? "ahead" : "behind");
  if (bytes) std::fprintf(out, ", %.2f of the bytes bound", exv->mflops / bytes->mflops);
  std::fprintf(out, "\n");
}
