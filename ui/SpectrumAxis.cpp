/*
 * Maps frequency and level to plot pixels and thins the bins to what the pixels can show.
 * forPlot() does the costly logarithms once, and the position functions then reuse them.
 */
#include "ui/SpectrumAxis.h"

#include <algorithm>
#include <cmath>

#include "ui/Rounding.h"

namespace corvane::ui {

SpectrumAxis SpectrumAxis::forPlot(juce::Rectangle<float> plot, double rate) noexcept {
  SpectrumAxis axis;
  axis.plot = plot;
  // A zero, negative, infinite or NaN rate leaves the span empty, so xOf() gives the left edge
  // while yOf() still works.
  if (!(std::isfinite(rate) && rate > 0.0)) return axis;
  constexpr int kLastBin = kFrameSize / 2;
  axis.rate = rate;
  axis.binWidth = rate / kFrameSize;
  const double nyquist = rate / 2.0;
  // At 48 kHz a bin is 5.86 Hz wide, so the span starts at 20 Hz and the bins run from 4 to 3413.
  // Below a Nyquist of 40 Hz the span starts five octaves under it, but not below one bin.
  axis.lowHz = nyquist >= 40.0 ? std::max(20.0, axis.binWidth) : std::max(nyquist / 32.0, axis.binWidth);
  axis.highHz = std::clamp(nyquist, 0.0, 20000.0);
  axis.firstBin = static_cast<int>(std::clamp(std::ceil(axis.lowHz / axis.binWidth), 1.0, double{kLastBin}));
  axis.lastBin =
      std::max(static_cast<int>(std::min(std::floor(axis.highHz / axis.binWidth), double{kLastBin})), axis.firstBin);
  if (axis.highHz > axis.lowHz) {
    axis.logLowHz = std::log(axis.lowHz);
    axis.pixelsPerLog = plot.getWidth() / std::log(axis.highHz / axis.lowHz);
  }
  return axis;
}

float SpectrumAxis::xOf(double hz) const noexcept {
  if (lowHz <= 0.0 || highHz <= lowHz) return plot.getX();
  const double limited = std::clamp(hz, lowHz, highHz);
  return plot.getX() + static_cast<float>(pixelsPerLog * (std::log(limited) - logLowHz));
}

float SpectrumAxis::yOf(float db) const noexcept {
  const float limited = std::clamp(db, kFloorDb, 0.0f);
  // The floor maps to the bottom and 0 dB to the top; -45 dB falls halfway.
  return plot.getBottom() - plot.getHeight() * (limited - kFloorDb) / -kFloorDb;
}

juce::String SpectrumAxis::rangeLabel() const { return "20 - " + juce::String(nearestInt(highHz)) + " Hz"; }

int spectrumTracePoints(const SpectrumAxis& axis, const float* levelsDb, juce::Point<float>* points) noexcept {
  int count = 0;
  const auto add = [&](int bin, float x) { points[count++] = {x, axis.yOf(levelsDb[bin])}; };
  int bin = axis.firstBin;
  while (bin <= axis.lastBin) {
    const float firstX = axis.xOfBin(bin);
    const float column = std::floor(firstX);
    int loudest = bin;
    float loudestX = firstX;
    int next = bin + 1;
    // x never falls as the bin rises, so the first bin in another pixel column ends the group. The
    // strict comparison keeps the lower bin on a tie.
    for (; next <= axis.lastBin; ++next) {
      const float x = axis.xOfBin(next);
      if (std::floor(x) != column) break;
      if (levelsDb[next] > levelsDb[loudest]) {
        loudest = next;
        loudestX = x;
      }
    }
    // The end bins are added only when they are not already the loudest, so no bin is written
    // twice and the points stay in order.
    if (bin == axis.firstBin && loudest != bin) add(bin, firstX);
    add(loudest, loudestX);
    if (next > axis.lastBin && loudest != axis.lastBin) add(axis.lastBin, axis.xOfBin(axis.lastBin));
    bin = next;
  }
  return count;
}

}  // namespace corvane::ui
