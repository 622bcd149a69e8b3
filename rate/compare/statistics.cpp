#include "compare/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

void check_side(const std::vector<double>& v, const char* name) {
  if (v.empty()) throw std::invalid_argument(std::string(name) + " has no repeats");
  if (v.size() > most_per_side) {
    throw std::invalid_argument(std::string(name) + " has more than " +
                                std::to_string(most_per_side) + " repeats");
  }
  for (const double x : v) {
    if (!std::isfinite(x))
      throw std::invalid_argument(std::string(name) + " has a value not finite");
  }
}

// Twice each value's midrank in the pooled sample, so that ranks of ties stay
// whole numbers: a tie over ranks a..b has midrank (a+b)/2.
std::vector<std::int64_t> doubled_midranks(const std::vector<double>& pooled) {
  std::vector<std::size_t> order(pooled.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return pooled[a] < pooled[b]; });
  std::vector<std::int64_t> ranks(pooled.size());
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    while (last + 1 < order.size() && pooled[order[last + 1]] == pooled[order[first]]) ++last;
    const auto doubled = static_cast<std::int64_t>(first + 1 + last + 1);
    for (std::size_t k = first; k <= last; ++k) ranks[order[k]] = doubled;
    first = last + 1;
  }
  return ranks;
}

}  // namespace

u_test mann_whitney(const std::vector<double>& base, const std::vector<double>& cand) {
  check_side(base, "the base");
  check_side(cand, "the candidate");
  u_test t;
  for (const double c : cand) {
    for (const double b : base) t.u += c > b ? 1.0 : c == b ? 0.5 : 0.0;
  }
  const double pairs = static_cast<double>(base.size()) * static_cast<double>(cand.size());
  t.prob_faster = t.u / pairs;

  // Under the null every split of the pooled ranks into the two sizes is
  // equally likely: count the splits by the smaller side's rank sum. The
  // distribution is symmetric about its mean (midranks r and N+1-r pair up),
  // so "at least as extreme" is a distance from the mean either way.
  std::vector<double> pooled = cand;
  pooled.insert(pooled.end(), base.begin(), base.end());
  const std::vector<std::int64_t> ranks = doubled_midranks(pooled);
  const bool cand_smaller = cand.size() <= base.size();
  const std::size_t m = cand_smaller ? cand.size() : base.size();
  const std::size_t n = pooled.size();
  std::int64_t observed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((i < cand.size()) == cand_smaller) observed += ranks[i];
  }
  const auto top = static_cast<std::size_t>(n * (n + 1));  // the sum of all doubled ranks
  // counts[k * (top + 1) + s]: subsets of k ranks seen so far summing to s.
  // Doubles hold the counts (at most C(198, 99), about 2^195) to 53 bits.
  std::vector<double> counts((m + 1) * (top + 1), 0.0);
  counts[0] = 1;
  std::size_t reach = 0;  // the largest sum reached so far
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::size_t>(ranks[i]);
    reach += r;
    for (std::size_t k = std::min(i + 1, m); k >= 1; --k) {
      double* to = &counts[k * (top + 1)];
      const double* from = &counts[(k - 1) * (top + 1)];
      for (std::size_t s = std::min(reach, top); s >= r; --s) {
        to[s] += from[s - r];
      }
    }
  }
  const auto mean = static_cast<std::int64_t>(m * (n + 1));
  const std::int64_t distance = std::llabs(observed - mean);
  double extreme = 0, all = 0;
  const double* last = &counts[m * (top + 1)];
  for (std::size_t s = 0; s <= top; ++s) {
    all += last[s];
    if (std::llabs(static_cast<std::int64_t>(s) - mean) >= distance) extreme += last[s];
  }
  t.p_value = std::min(1.0, extreme / all);
  return t;
}

double smallest_p(std::size_t n1, std::size_t n2) {
  // The two most extreme splits (each side holding the lowest ranks), out of
  // C(n1+n2, n1).
  const std::size_t k = std::min(n1, n2), n = n1 + n2;
  double splits = 1;
  for (std::size_t i = 1; i <= k; ++i) {
    splits = splits * static_cast<double>(n - k + i) / static_cast<double>(i);
  }
  return std::min(1.0, 2 / splits);
}

std::size_t repeats_needed(double alpha) {
  for (std::size_t n = 2; n <= most_per_side; ++n)
    if (smallest_p(n, n) < alpha) return n;
  return 0;
}

const char* verdict_name(verdict v) {
  switch (v) {
    case verdict::faster:
      return "faster";
    case verdict::slower:
      return "slower";
    case verdict::not_different:
      return "not different";
    case verdict::too_few_repeats:
      return "too few repeats";
    case verdict::no_verdict:
      return "no verdict";
  }
  return "";
}

verdict judge(const u_test& t, std::size_t n1, std::size_t n2, double alpha) {
  // One run on a side says nothing of its own noise, whatever the other
  // side's count makes reachable.
  if (n1 < 2 || n2 < 2) return verdict::too_few_repeats;
  // Sizes that cannot reach below alpha would make every pair "not
  // different", a verdict the data never had the power to give.
  if (!(smallest_p(n1, n2) < alpha)) return verdict::too_few_repeats;
  if (!(t.p_value < alpha)) return verdict::not_different;
  return t.prob_faster > 0.5 ? verdict::faster : verdict::slower;
}

std::size_t median_index(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // NaN after every number, so that one figure that is no number neither
  // breaks the order nor becomes the median of figures that are.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return values[a] < values[b] || (!std::isnan(values[a]) && std::isnan(values[b]));
  });
  // The lower middle for an even count: a value that was measured, so that
  // a row can show the repeat it comes from; the same rule for every count.
  return order.empty() ? 0 : order[(order.size() - 1) / 2];
}

double median(const std::vector<double>& values) {
  return values.empty() ? NAN : values[median_index(values)];
}

double median_range_chance(std::size_t k) {
  // The range misses only when all k fall on one side: 2 * 0.5^k.
  return 1 - 2 * std::pow(0.5, static_cast<double>(k));
}

double robust_spread(const std::vector<double>& values) {
  const double mid = median(values);
  if (!(mid != 0)) return NAN;
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (const double x : values) deviations.push_back(std::fabs(x - mid));
  return 1.4826 * median(deviations) / std::fabs(mid);
}
