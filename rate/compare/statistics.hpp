#pragma once
#include <cstddef>
#include <vector>

// The statistics of a comparison of two sets of repeats: an exact rank test
// that needs no normal approximation (repeats are few), and the summaries a
// reader of a single set needs (median, the range's chance, a robust spread).

// The largest side the exact test takes: --repeat's limit.
constexpr std::size_t most_per_side = 99;

struct u_test {
  double u = 0;            // the candidate's pairs won against the base, ties counted half
  double prob_faster = 0;  // u / (n1 n2): the chance a candidate repeat beats a base repeat
  double p_value = 1;      // exact, two-sided, with ties at their midranks
};

// The Mann-Whitney U test of the candidate's values against the base's.
// Throws std::invalid_argument for an empty side, one above most_per_side, or
// a value that is not finite.
u_test mann_whitney(const std::vector<double>& base, const std::vector<double>& cand);

// The smallest two-sided p-value any samples of these sizes can give.
double smallest_p(std::size_t n1, std::size_t n2);

// The fewest repeats a side, on both sides, for the exact test to reach a p
// below alpha (4 for 0.05); 0 when none up to most_per_side can.
std::size_t repeats_needed(double alpha);

// no_verdict: a side failed or was interrupted; the test is not drawn.
enum class verdict { faster, slower, not_different, too_few_repeats, no_verdict };
const char* verdict_name(verdict v);
verdict judge(const u_test& t, std::size_t n1, std::size_t n2, double alpha);

// The median of K values is the lower middle one, the (K+1)/2-th smallest
// (rounded down), for odd and even K alike: always one of the values, so that
// a step's row can be the repeat whose sum it is. Every median of the
// program (a row's copies, a step's repeats, --compare, the nodes of a
// collect) is this one. NaN sorts after every number.
// median_index: the position of that value in values (0 for none); median:
// the value, NaN for none.
std::size_t median_index(const std::vector<double>& values);
double median(const std::vector<double>& values);

// The chance that the lowest and highest of k values bracket the true median
// of the distribution they come from.
double median_range_chance(std::size_t k);

// 1.4826 times the median absolute deviation, over the median: the standard
// deviation's share of the mean for normal data, yet not moved by one outlier.
// NaN for no values or a zero median.
double robust_spread(const std::vector<double>& values);
