#include "analysis/Scale.h"

#include <cmath>

namespace corvane::dsp {

namespace {

int wrapPitchClass(int value) noexcept {
  const int pc = value % 12;
  return pc < 0 ? pc + 12 : pc;
}

// Semitones above the root for kinds 1 to 6, in the order of ScaleKind; -1 ends a row.
constexpr int kIntervals[6][8] = {
    {0, 2, 4, 5, 7, 9, 11, -1},    // Major
    {0, 2, 3, 5, 7, 8, 10, -1},    // NaturalMinor
    {0, 2, 3, 5, 7, 8, 11, -1},    // HarmonicMinor
    {0, 2, 3, 5, 7, 9, 11, -1},    // MelodicMinor
    {0, 2, 4, 7, 9, -1, -1, -1},   // MajorPentatonic
    {0, 3, 5, 7, 10, -1, -1, -1},  // MinorPentatonic
};

}  // namespace

Scale::Scale() noexcept { mask_.fill(true); }

Scale::Scale(int root, ScaleKind kind) noexcept { set(root, kind); }

void Scale::set(int root, ScaleKind kind) noexcept {
  root_ = wrapPitchClass(root);
  kind_ = kind;
  switch (kind) {
    case ScaleKind::Chromatic:
      mask_.fill(true);
      break;
    case ScaleKind::Major:
    case ScaleKind::NaturalMinor:
    case ScaleKind::HarmonicMinor:
    case ScaleKind::MelodicMinor:
    case ScaleKind::MajorPentatonic:
    case ScaleKind::MinorPentatonic:
      mask_.fill(false);
      for (const int interval : kIntervals[static_cast<int>(kind) - 1]) {
        if (interval < 0) break;
        mask_[static_cast<std::size_t>((root_ + interval) % 12)] = true;
      }
      break;
    case ScaleKind::Custom:
      mask_[static_cast<std::size_t>(root_)] = true;
      break;
    default:
      break;  // a kind from a newer or corrupted source: keep whatever mask we had
  }
}

bool Scale::containsPitchClass(int pitchClass) const noexcept {
  return mask_[static_cast<std::size_t>(wrapPitchClass(pitchClass))];
}

double Scale::nearestMidiNote(double midi) const noexcept {
  if (!std::isfinite(midi)) return static_cast<double>(root_) + 60.0;
  // Candidates stay doubles: converting a huge finite pitch to an integer would be undefined, and
  // stepping by whole offsets from the rounded centre keeps the loop bounded even where adjacent
  // doubles are further apart than 1.
  const double centre = std::round(midi);
  double best = midi;
  double bestDistance = INFINITY;
  for (int offset = -24; offset <= 24; ++offset) {
    const double candidate = centre + static_cast<double>(offset);
    double pc = std::fmod(candidate, 12.0);
    if (pc < 0.0) pc += 12.0;
    if (!mask_[static_cast<std::size_t>(pc)]) continue;
    const double distance = std::abs(candidate - midi);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace corvane::dsp
