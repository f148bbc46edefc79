#!/usr/bin/env python3
"""Writes analysis/ReferenceChartRows.inc: the 39 rows of the built-in reference chart.

Four rows are fixed data. The other 35 are fitted, deterministically, to the chart's own
statistics; they are not measurements of real tracks. For every feature the 39 values reproduce
the chart's 10th, 50th and 90th percentiles exactly (sorted elements 3, 19 and 34 of 39) and come
as close to its mean and scale (the sample standard deviation) as the fixed rows allow. The rows
follow their ids' words:
  - low end (feature 5, sub to low-bass share): bassforward < balancedlow < subforward;
  - dynamics (feature 10, 2-8 kHz crest): dense < open < dynamic;
  - image (feature 11, centre-to-side): wide < round < tight (except the one mono row, whose image
    features are all 0), with round and wide images also moving more (features 0 to 2 lean high).
Each row's feature 2 is the jaggedness of its own per-band side shares (the mean absolute difference
of adjacent bands), and the per-band medians of the side shares are the chart's median side shares.

Run: tools/generate_reference_chart.py > analysis/ReferenceChartRows.inc
Python 3 standard library only; the same output on every run.
"""

import math
import random
import sys

IDS = [
    "balancedlow-dynamic-round-01", "subforward-dense-round-02", "bassforward-open-round-03",
    "bassforward-dense-round-04", "balancedlow-dense-tight-05", "subforward-open-tight-06",
    "balancedlow-open-tight-07", "subforward-dynamic-tight-08", "balancedlow-dynamic-round-09",
    "subforward-open-tight-10", "balancedlow-dynamic-tight-11", "bassforward-open-tight-12",
    "bassforward-dense-round-13", "balancedlow-open-wide-14", "balancedlow-open-tight-15",
    "bassforward-open-tight-16", "subforward-open-tight-17", "subforward-open-round-18",
    "bassforward-open-tight-19", "subforward-open-tight-20", "bassforward-dense-tight-21",
    "subforward-open-round-22", "balancedlow-open-tight-23", "subforward-dense-tight-24",
    "bassforward-open-tight-25", "bassforward-open-tight-26", "subforward-open-tight-27",
    "subforward-dense-tight-28", "subforward-dense-tight-29", "balancedlow-open-tight-30",
    "balancedlow-open-tight-31", "bassforward-open-round-32", "bassforward-open-round-33",
    "balancedlow-open-tight-34", "balancedlow-open-tight-35", "balancedlow-dynamic-tight-36",
    "bassforward-open-tight-37", "subforward-open-tight-38", "balancedlow-open-tight-39",
]

P10 = [0.448321, 0.695046, 1.101396, 0.960983, 0.488976, 0.44726, 0.7185, 4.387575, 0.84571, 0.709353, 9.402722, 2.858767]
P50 = [2.090691, 5.675525, 3.401271, 1.587827, 1.16783, 0.783285, 1.496939, 7.243401, 1.905042, 0.823505, 11.34993, 10.056224]
P90 = [7.00553, 13.107669, 7.301112, 2.629293, 3.067868, 0.922638, 1.864943, 9.891512, 9.152907, 0.907586, 13.886915, 16.057888]
MEAN = [3.02437823, 6.84054251, 4.25607787, 1.81470492, 1.72066638, 0.735905641, 1.35405023, 7.23734082, 4.041473,
        0.811267538, 11.3150645, 9.61340477]
SCALE = [2.61114077, 4.54130783, 2.8665629, 0.980343844, 1.42468363, 0.192527396, 0.478284671, 2.11076473, 4.84408428,
         0.0744354211, 1.50672427, 4.96732708]
MEDIAN_SIDE = [0.055608, 0.411616, 3.7486, 10.706272, 10.870601, 9.345325, 7.771832, 8.636131, 7.201458]

# Plausible physical bounds of each feature, for the fitted tails.
LOWEST = [0.05, 0.1, 0.3, 0.3, 0.08, 0.15, 0.25, 1.5, 0.2, 0.45, 5.0, 0.5]
HIGHEST = [16.0, 24.0, 14.0, 6.0, 8.0, 0.985, 3.0, 15.0, 30.0, 0.97, 17.5, 26.0]

# The four fixed rows: weight, feature 3 valid, features 0-11, side shares 0-8, cents, slew.
FIXED = {
    0: (0.691466, False,
        [5.560597, 13.107669, 7.301112, 1.587827, 0.620445, 0.743523, 0.825714, 11.381368, 25.804458, 0.923749,
         14.067463, 6.012185],
        [0.197062, 2.044268, 7.96134, 15.820624, 20.792535, 38.522831, 33.702008, 24.473528, 18.439704],
        13.179472, 774.786846),
    1: (0.911157, True,
        [3.612376, 10.512965, 3.828373, 1.456118, 0.650472, 0.855466, 1.312268, 7.440794, 9.49886, 0.802687, 9.684087,
         5.643268],
        [0.286843, 2.43134, 6.612057, 10.794374, 18.78795, 23.609701, 25.27123, 30.090568, 29.267312],
        14.219349, 761.248204),
    35: (0.844523, False,
         [0, 0, 0, 1.63247, 0.254182, 0.710149, 1.178934, 7.431854, 1.905042, 0.857055, 14.067022, 0],
         [0, 0, 0, 0, 0, 0, 0, 0, 0],
         17.120019, 723.399026),
    38: (0.9528795, True,
         [3.402341, 4.71119, 5.550209, 0.758817, 0.776702, 0.770955, 1.801814, 8.601483, 2.879952, 0.834046,
          11.589984, 11.483517],
         [0.229838, 1.574103, 3.428664, 3.350569, 11.548266, 6.231782, 14.211074, 21.202782, 8.563214],
         17.001021, 1201.22309),
}
MONO_ROW = 35
N = 39
FREE = [r for r in range(N) if r not in FIXED]

rng = random.Random(1121)


def words(r):
    return IDS[r].split("-")[:3]


# Order keys: the words set a strict order for one feature each and lean several others.
LOW_END = {"bassforward": 0, "balancedlow": 1, "subforward": 2}
DYNAMICS = {"dense": 0, "open": 1, "dynamic": 2}
IMAGE = {"wide": 0, "round": 1, "tight": 2}
JITTER = {r: [rng.random() for _ in range(12)] for r in range(N)}


def order_key(r, k):
    low, dyn, img = words(r)
    j = JITTER[r][k]
    if k == 5:
        return LOW_END[low] * 10 + j
    if k == 10:
        return DYNAMICS[dyn] * 10 + j
    if k == 11:
        return IMAGE[img] * 10 + j
    if k in (0, 1, 2):
        return j + (0.6 if img in ("round", "wide") else 0.0)
    if k in (7, 8):
        return j + 0.3 * DYNAMICS[dyn]
    if k == 9:
        return j + 0.2 * (2 - DYNAMICS[dyn])
    if k == 6:
        return j + 0.2 * LOW_END[low]
    return j


def sample_sd(values):
    m = sum(values) / len(values)
    return math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1))


def segment_of(k, v):
    if v < P10[k]:
        return "L"
    if v == P10[k]:
        return "a10"
    if v < P50[k]:
        return "A"
    if v == P50[k]:
        return "a50"
    if v < P90[k]:
        return "B"
    if v == P90[k]:
        return "a90"
    return "U"


SLOTS = {"L": 3, "a10": 1, "A": 15, "a50": 1, "B": 14, "a90": 1, "U": 4}


def free_values(k, counts, params):
    """The free values of feature k for parameters (lowest, highest, gamma A, gamma B, gamma U)."""
    lo, hi, ga, gb, gu = params
    out = []
    m = counts["L"]
    for i in range(m):
        out.append(lo + (P10[k] - lo) * i / m)
    for name, value in (("a10", P10[k]), ("a50", P50[k]), ("a90", P90[k])):
        out += [value] * counts[name]
    for name, a, b, g in (("A", P10[k], P50[k], ga), ("B", P50[k], P90[k], gb)):
        m = counts[name]
        for i in range(m):
            out.append(a + (b - a) * ((i + 1) / (m + 1)) ** g)
    m = counts["U"]
    for i in range(m):
        out.append(P90[k] + (hi - P90[k]) * ((i + 1) / m) ** gu)
    return out


def squash(x, a, b):
    return a + (b - a) / (1.0 + math.exp(-x))


def nelder_mead(f, x0, steps=4000):
    n = len(x0)
    simplex = [list(x0)]
    for i in range(n):
        x = list(x0)
        x[i] += 0.8
        simplex.append(x)
    values = [f(x) for x in simplex]
    for _ in range(steps):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        if values[-1] - values[0] < 1e-13:
            break
        centroid = [sum(simplex[i][j] for i in range(n)) / n for j in range(n)]
        worst = simplex[-1]
        reflect = [c + (c - w) for c, w in zip(centroid, worst)]
        fr = f(reflect)
        if fr < values[0]:
            expand = [c + 2 * (c - w) for c, w in zip(centroid, worst)]
            fe = f(expand)
            simplex[-1], values[-1] = (expand, fe) if fe < fr else (reflect, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflect, fr
        else:
            contract = [c + 0.5 * (w - c) for c, w in zip(centroid, worst)]
            fc = f(contract)
            if fc < values[-1]:
                simplex[-1], values[-1] = contract, fc
            else:
                best = simplex[0]
                simplex = [best] + [[b + 0.5 * (x - b) for b, x in zip(best, s)] for s in simplex[1:]]
                values = [values[0]] + [f(s) for s in simplex[1:]]
    i = min(range(n + 1), key=lambda i: values[i])
    return simplex[i]


def fit_feature(k):
    fixed = {r: FIXED[r][2][k] for r in FIXED}
    counts = dict(SLOTS)
    for v in fixed.values():
        counts[segment_of(k, v)] -= 1
    assert all(c >= 0 for c in counts.values()), (k, counts)

    def params_of(x):
        return (squash(x[0], LOWEST[k], P10[k] - 1e-3), squash(x[1], P90[k] + 1e-3, HIGHEST[k]),
                math.exp(max(min(x[2], 2.0), -2.0)), math.exp(max(min(x[3], 2.0), -2.0)),
                math.exp(max(min(x[4], 1.5), -1.5)))

    def cost(x):
        values = [round(v, 6) for v in free_values(k, counts, params_of(x))] + list(fixed.values())
        mean = sum(values) / N
        sd = sample_sd(values)
        return (((mean - MEAN[k]) / SCALE[k]) ** 2 + ((sd - SCALE[k]) / SCALE[k]) ** 2 +
                1e-5 * (x[2] ** 2 + x[3] ** 2 + x[4] ** 2))

    x = nelder_mead(cost, [0.0, 0.0, 0.0, 0.0, 0.0])
    values = sorted(round(v, 6) for v in free_values(k, counts, params_of(x)))
    rows = sorted(FREE, key=lambda r: order_key(r, k))
    column = dict(fixed)
    column.update(zip(rows, values))
    return [column[r] for r in range(N)]


def jaggedness(shares):
    return 0.125 * sum(abs(shares[b + 1] - shares[b]) for b in range(8))


def median(values):
    return sorted(values)[len(values) // 2]


def build_side_shares(f2):
    """Per-band side shares of every row: shaped like the chart's medians, scaled per row so that
    its jaggedness is its feature 2, with the per-band medians pinned to the chart's."""
    shares = {r: list(FIXED[r][3]) for r in FIXED}
    shape = {}
    for r in FREE:
        img = words(r)[2]
        width = {"wide": 1.5, "round": 1.25, "tight": 0.85}[img] * (0.75 + 0.5 * rng.random())
        zig = 0.35 * rng.random()
        shape[r] = [MEDIAN_SIDE[b] * width * (1.0 + zig * (1 if b % 2 else -1) * (b >= 3)) *
                    (0.85 + 0.3 * rng.random()) for b in range(9)]
    zigzag = {r: [MEDIAN_SIDE[b] * (0.0 if b < 3 else (1.0 if (b + r) % 2 else -1.0)) for b in range(9)] for r in FREE}

    def fit_row(r, band_scale):
        base = [shape[r][b] * band_scale[b] for b in range(9)]
        if jaggedness(base) >= f2[r]:
            return [v * f2[r] / jaggedness(base) for v in base]
        # Jaggier than its level gives: a zig-zag over the upper bands, found by bisection.
        lo, hi = 0.0, 1.0
        with_zig = lambda a: [max(v + a * z, 0.0) for v, z in zip(base, zigzag[r])]
        while jaggedness(with_zig(hi)) < f2[r]:
            hi *= 2.0
        while hi - lo > 1e-13 * hi:
            mid = 0.5 * (lo + hi)
            if jaggedness(with_zig(mid)) < f2[r]:
                lo = mid
            else:
                hi = mid
        return with_zig(0.5 * (lo + hi))

    band_scale = [1.0] * 9
    for _ in range(40):
        for r in FREE:
            shares[r] = fit_row(r, band_scale)
        moved = 0.0
        for b in range(9):
            # The median moves monotonically with a common factor on the free rows' band values.
            lo, hi = 0.5, 2.0
            for _ in range(60):
                mid = math.sqrt(lo * hi)
                column = [shares[r][b] * (mid if r in shape else 1.0) for r in range(N)]
                if median(column) < MEDIAN_SIDE[b]:
                    lo = mid
                else:
                    hi = mid
            band_scale[b] *= math.sqrt(lo * hi)
            moved = max(moved, abs(math.log(math.sqrt(lo * hi))))
        if moved < 1e-12:
            break
    for r in FREE:
        shares[r] = fit_row(r, band_scale)
    # Round, then pin each band's median row exactly and give that row its jaggedness back through a
    # band that is not pinned for it and that stays on its side of that band's median.
    for r in FREE:
        shares[r] = [round(v, 6) for v in shares[r]]
    for _ in range(10):
        touched = {}
        for b in range(9):
            column = sorted(range(N), key=lambda r: shares[r][b])
            target = MEDIAN_SIDE[b]
            for rank, r in enumerate(column):
                if r not in shape:
                    continue
                v = shares[r][b]
                if rank == N // 2:
                    value = target
                elif rank > N // 2 and v <= target:
                    value = round(target + 1e-4 * (rank - N // 2), 6)
                elif rank < N // 2 and v >= target:
                    value = round(target - 1e-4 * (N // 2 - rank), 6)
                else:
                    continue
                if value != v:
                    shares[r][b] = value
                    touched.setdefault(r, set()).add(b)
            assert shares[column[N // 2]][b] == target or column[N // 2] in shape, ("a fixed row sits on a median", b)
        for r, bands in touched.items():
            end = next(b for b in (8, 0, 7, 1) if b not in bands)
            neighbour = {8: 7, 0: 1, 7: 8, 1: 0}[end]
            for _ in range(3):
                residual = f2[r] - jaggedness(shares[r])
                direction = 1.0 if shares[r][end] >= shares[r][neighbour] else -1.0
                shares[r][end] = round(shares[r][end] + direction * 8.0 * residual, 9)
        if not touched:
            break
    return shares


def main():
    columns = [fit_feature(k) for k in range(12)]
    features = {r: [columns[k][r] for k in range(12)] for r in range(N)}
    shares = build_side_shares({r: features[r][2] for r in range(N)})

    rows = {}
    for r in range(N):
        if r in FIXED:
            weight, valid, _, _, cents, slew = FIXED[r]
        else:
            weight = round(0.55 + 0.43 * rng.random(), 6)
            valid = rng.random() >= 0.15
            cents = round(11.5 + 7.0 * rng.random(), 6)
            slew = round(650.0 + 600.0 * rng.random(), 6)
        rows[r] = (weight, valid, features[r], shares[r], cents, slew)

    # Checks: percentiles exact, words respected, jaggedness and band medians as promised.
    report = []
    for k in range(12):
        column = sorted(features[r][k] for r in range(N))
        assert (column[3], column[19], column[34]) == (P10[k], P50[k], P90[k]), k
        values = [features[r][k] for r in range(N)]
        report.append((k, sum(values) / N, sample_sd(values)))

    def separated(k, order, classes, skip=()):
        groups = {}
        for r in range(N):
            if r not in skip:
                groups.setdefault(classes(r), []).append(features[r][k])
        for a, b in zip(order, order[1:]):
            assert max(groups[a]) < min(groups[b]), (k, a, b)

    separated(5, ["bassforward", "balancedlow", "subforward"], lambda r: words(r)[0])
    separated(10, ["dense", "open", "dynamic"], lambda r: words(r)[1])
    separated(11, ["wide", "round", "tight"], lambda r: words(r)[2], skip=(MONO_ROW,))
    for r in range(N):
        assert abs(jaggedness(rows[r][3]) - features[r][2]) < 2e-6, r
        assert all(v >= 0.0 for v in rows[r][3]), r
    for b in range(9):
        assert median([rows[r][3][b] for r in range(N)]) == MEDIAN_SIDE[b], b

    out = sys.stdout
    out.write("// Generated by tools/generate_reference_chart.py; edit the script, not this file.\n")
    out.write("// Rows 1, 2, 36 and 39 are fixed chart data. The other 35 rows are fitted to the chart's\n")
    out.write("// statistics (percentiles exact, mean and scale as close as the fixed rows allow, per-band\n")
    out.write("// median side shares exact) and to their ids' words; they are not measurements of real tracks.\n")
    out.write("// Achieved mean and scale per feature (target in brackets):\n")
    for k, mean, sd in report:
        out.write(f"//   f{k}: mean {mean:.6f} ({MEAN[k]:.6f}), scale {sd:.6f} ({SCALE[k]:.6f})\n")
    out.write("// Columns: id, weight, features f0-f11, side shares sub-air (%), feature 3 valid,\n")
    out.write("// median cents off, median slew (cents/s).\n")

    def num(v):
        text = f"{v:.9f}".rstrip("0").rstrip(".")
        return text if text not in ("", "-0") else "0"

    for r in range(N):
        weight, valid, feats, side, cents, slew = rows[r]
        out.write(f'    {{"{IDS[r]}", {num(weight)},\n')
        out.write("     {" + ", ".join(num(v) for v in feats) + "},\n")
        out.write("     {" + ", ".join(num(v) for v in side) + "},\n")
        out.write(f"     {'true' if valid else 'false'}, {num(cents)}, {num(slew)}}},\n")


if __name__ == "__main__":
    main()
