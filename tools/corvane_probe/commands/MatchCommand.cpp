/*
 * Matches a row of feature values from the command line against the reference chart. runMatch
 * parses the values into a fixed array, calls the matcher once, then prints the best entry, the
 * top candidates with their weights, and a blend of each feature built from that same match.
 */
#include <array>
#include <string>

#include "analysis/ProfileMatcher.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runMatch(const Arguments& args);

const Command kMatchCommand{"match", "f0 f1 … f11",
                            "matches twelve chart features (flux, spread, jaggedness, presence/air, odd/even, "
                            "sub share, decay, low crest, hit spread, sustain, high crest, centre/side) "
                            "against the reference chart",
                            runMatch};

int runMatch(const Arguments& args) {
  // The exact count is what makes args[k] valid for every feature in the loop below.
  if (args.size() != analysis::kChartFeatureCount) return usageError(kMatchCommand, "Give twelve feature values.");
  std::array<double, analysis::kChartFeatureCount> features{};
  for (std::size_t k = 0; k < features.size(); ++k)
    if (!parseDouble(args[k], features[k]))
      return usageError(kMatchCommand, "Feature " + std::to_string(k) + " is not a number.");

  const analysis::ProfileMatch m = analysis::ProfileMatcher::match(features);
  print("matched", m.matched);
  print("best_index", m.bestIndex);
  // The id is looked up even when matched is false, so bestIndex has to be a valid chart position
  // in both cases.
  print("best_id", analysis::chartProfiles()[m.bestIndex].id);
  print("confidence", m.confidence);
  print("best_distance", m.bestDistance);
  print("second_gap", m.secondGap);
  for (std::size_t i = 0; i < m.top.size(); ++i) {
    // Printed ranks start at 1 while the array starts at 0, so top[0] appears as top_1_index.
    const std::string n = std::to_string(i + 1);
    print("top_" + n + "_index", m.top[i]);
    print("top_" + n + "_id", analysis::chartProfiles()[m.top[i]].id);
    print("blend_weight_" + n, m.blendWeight[i]);
  }
  // blend is called once per feature; the lambda tells it which value to take from a profile.
  for (std::size_t k = 0; k < features.size(); ++k)
    print("blended_f" + std::to_string(k),
          analysis::ProfileMatcher::blend(m, [k](const analysis::ChartProfile& p) { return p.features[k]; }));
  return 0;
}

const Registrar registrar(kMatchCommand);

}  // namespace

}  // namespace corvane::probe
