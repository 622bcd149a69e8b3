#!/usr/bin/env python3
"""Reference p-values for the rank test's unit tests, computed independently.

Tie-free cases: SciPy's exact Mann-Whitney U (method='exact'), checked against
the enumeration below. Cases with ties: the enumeration alone (SciPy's exact
method assumes no ties): every split of the pooled midranks into the two
sizes, counted when its rank sum lies at least as far from the mean as the
observed one. SciPy's exact method alone for a case too large to
enumerate. Run by hand; prints one table row per case.
"""
from fractions import Fraction
from itertools import combinations

from scipy.stats import mannwhitneyu


def midranks(pooled):
    order = sorted(range(len(pooled)), key=lambda i: pooled[i])
    ranks = [Fraction(0)] * len(pooled)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and pooled[order[j + 1]] == pooled[order[i]]:
            j += 1
        for k in range(i, j + 1):
            ranks[order[k]] = Fraction(i + 1 + j + 1, 2)
        i = j + 1
    return ranks


def enumerated_p(base, cand):
    pooled = cand + base
    ranks = midranks(pooled)
    m, n = len(cand), len(pooled)
    mean = Fraction(m * (n + 1), 2)
    observed = abs(sum(ranks[:m]) - mean)
    splits = list(combinations(range(n), m))
    extreme = sum(1 for s in splits if abs(sum(ranks[i] for i in s) - mean) >= observed)
    return Fraction(extreme, len(splits))


def prob_faster(base, cand):
    wins = sum(1 if c > b else Fraction(1, 2) if c == b else 0 for c in cand for b in base)
    return Fraction(wins, len(base) * len(cand))


cases = [
    ("3 v 3, apart", [1, 2, 3], [4, 5, 6]),
    ("3 v 3, mixed", [1, 3, 5], [2, 4, 6]),
    ("5 v 5, apart", [10, 11, 12, 13, 14], [20, 21, 22, 23, 24]),
    ("5 v 5, overlapping", [10, 12, 14, 16, 18], [11, 15, 17, 19, 20]),
    ("3 v 7", [5, 6, 7], [1, 2, 3, 4, 8, 9, 10]),
    ("1 v 4", [3], [1, 2, 4, 5]),
    ("5 v 5, candidate slower", [20, 22, 23, 24, 25], [10, 11, 12, 13, 21]),
    ("4 v 6, candidate slower", [30, 31, 32, 33], [20, 21, 22, 23, 24, 34]),
    ("ties, 3 v 3", [1, 2, 2], [2, 3, 3]),
    ("ties, 5 v 5", [1, 1, 2, 3, 3], [3, 3, 4, 5, 5]),
    ("ties, 4 v 6", [7, 7, 8, 9], [7, 8, 8, 9, 9, 10]),
    ("all equal, 3 v 4", [5, 5, 5], [5, 5, 5, 5]),
]
# Too large to enumerate: SciPy alone.
large = [
    ("12 v 15", [float(x) for x in range(3, 39, 3)], [float(x) for x in range(1, 46, 3)]),
]
for name, base, cand in large:
    p = mannwhitneyu(cand, base, alternative="two-sided", method="exact").pvalue
    print(f'{{"{name}", {base}, {cand}, {p!r}, {float(prob_faster(base, cand))!r}}},'
          "  // scipy exact")
for name, base, cand in cases:
    p = enumerated_p(base, cand)
    tied = len(set(base + cand)) < len(base + cand)
    source = "enumeration"
    if not tied:
        scipy_p = mannwhitneyu(cand, base, alternative="two-sided", method="exact").pvalue
        assert abs(float(p) - scipy_p) < 1e-12, (name, p, scipy_p)
        source = "scipy exact"
    print(f'{{"{name}", {base}, {cand}, {float(p)!r}, {float(prob_faster(base, cand))!r}}},'
          f"  // {source}: {p}")
