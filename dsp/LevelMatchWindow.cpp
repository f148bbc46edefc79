/*
 * Sums input and output power sample by sample and, once a window fills, turns the two mean levels
 * into one clamped gain.
 */
#include "dsp/LevelMatchWindow.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

// The small offset keeps the logarithm finite: a silent window reads -180 dB, far below the gate.
double levelDb(double sum, int count) noexcept { return 20.0 * std::log10(std::sqrt(sum / count) + 1.0e-9); }

}  // namespace

void LevelMatchWindow::prepare(double sampleRate) noexcept {
  length_ = std::max(1, static_cast<int>(std::lround(kWindowSeconds * sanitiseRate(sampleRate, 8000.0, 768000.0))));
  correction_ = 1.0f;
  reset();
}

void LevelMatchWindow::reset() noexcept {
  count_ = 0;
  inputSum_ = 0.0;
  outputSum_ = 0.0;
}

bool LevelMatchWindow::add(double inputSquare, double outputSquare) noexcept {
  inputSum_ += inputSquare;
  outputSum_ += outputSquare;
  if (++count_ < length_) return false;
  const double inputDb = levelDb(inputSum_, count_);
  const double outputDb = levelDb(outputSum_, count_);
  reset();
  // Negated this way, the test also rejects a NaN level, leaving the previous correction in place.
  if (!(inputDb > kGateDb && outputDb > kGateDb)) return false;
  correction_ = static_cast<float>(dbToGain(std::clamp(inputDb - outputDb, -kLimitDb, kLimitDb)));
  return true;
}

}  // namespace corvane::dsp
