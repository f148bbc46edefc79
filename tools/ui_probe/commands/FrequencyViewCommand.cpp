// ui_probe spectrum RATE W H [FREQ...]: the frequency view's layout and frequency axis at a size and
// rate. ui_probe spectrum-sine RATE FREQ AMP: the loudest bin and its level after one refresh of a
// full frame of a sine.
#include <algorithm>
#include <string>

#include "tests/support/MemorySpectrumSource.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/SpectrumAxis.h"
#include "ui/SpectrumLayout.h"
#include "ui/SpectrumRefresh.h"

namespace corvane::probe {
namespace {

// A template so that rectangles of whole or fractional coordinates print alike, as
// x,y,width,height.
template <typename T>
std::string rectangleText(juce::Rectangle<T> r) {
  return (juce::String(r.getX()) + "," + juce::String(r.getY()) + "," + juce::String(r.getWidth()) + "," +
          juce::String(r.getHeight()))
      .toStdString();
}

// Both commands are declared ahead, since each run function names its command in usage errors and
// each command's definition names its run function.
extern const Command kSpectrum;
extern const Command kSpectrumSine;

int runSpectrum(const Arguments& args) {
  double rate = 0.0;
  long long width = 0, height = 0;
  // The upper limit keeps both sizes well inside int for the casts below; zero is allowed, so the
  // layout of an empty view can be printed too.
  if (args.size() < 3 || !parseDouble(args[0], rate) || !parseInt(args[1], width) || !parseInt(args[2], height) ||
      width < 0 || height < 0 || width > 100000 || height > 100000)
    return usageError(kSpectrum, "A rate and a width and height of at least 0 are needed.");
  const auto layout = ui::SpectrumLayout::forSize(static_cast<int>(width), static_cast<int>(height));
  const auto axis = ui::SpectrumAxis::forPlot(layout.plot, rate);
  print("plot", rectangleText(layout.plot));
  print("toggle", rectangleText(layout.toggle));
  print("low_hz", axis.lowHz);
  print("high_hz", axis.highHz);
  print("first_bin", axis.firstBin);
  print("last_bin", axis.lastBin);
  // Without a positive rate on the axis the label line is still printed, but empty, so the set of
  // output names stays the same.
  print("label", axis.rate > 0.0 ? axis.rangeLabel().toStdString() : std::string());
  // The first three arguments were the rate and the size. Frequencies are parsed as they are
  // reached, so a bad one ends the command after the earlier lines have been printed.
  for (std::size_t i = 3; i < args.size(); ++i) {
    double hz = 0.0;
    if (!parseDouble(args[i], hz)) return usageError(kSpectrum, "Every frequency must be a number.");
    print("x[" + args[i] + "]", static_cast<double>(axis.xOf(hz)));
  }
  return 0;
}

int runSpectrumSine(const Arguments& args) {
  double rate = 0.0, hz = 0.0, amplitude = 0.0;
  // The negated comparisons also refuse NaN. Zero is a valid frequency but not a valid rate, and
  // the amplitude may be any number that parses.
  if (args.size() != 3 || !parseDouble(args[0], rate) || !parseDouble(args[1], hz) ||
      !parseDouble(args[2], amplitude) || !(rate > 0.0) || !(hz >= 0.0))
    return usageError(kSpectrumSine, "A positive rate, a frequency and an amplitude are needed.");
  test::MemorySpectrumSource source(16384, rate);
  source.writeSine(hz, amplitude, ui::SpectrumRefresh::kFrameSize);
  ui::SpectrumRefresh refresh;
  (void)refresh.refreshFromSource(source, 1);
  const auto& levels = refresh.smoothedDb();
  // The search skips bin 0, the constant offset, so it cannot win over the sine. The index is
  // still counted from the start of the levels: a peak in the sixth element prints as bin 5.
  const auto loudest = std::max_element(levels.begin() + 1, levels.end());
  const auto bin = static_cast<int>(loudest - levels.begin());
  print("bin", bin);
  // Bins are spaced by the rate over the frame size. At a rate of 48000, a bin number equal to an
  // eighth of the frame size gives 6000 Hz. Multiplying by the rate first keeps the division in
  // floating point.
  print("bin_hz", bin * rate / ui::SpectrumRefresh::kFrameSize);
  print("level_db", static_cast<double>(*loudest));
  return 0;
}

const Command kSpectrum{"spectrum", "RATE W H [FREQ...]",
                        "the frequency view's plot, toggle, frequency span, bins, label and the x of each frequency",
                        runSpectrum};
const Command kSpectrumSine{"spectrum-sine", "RATE FREQ AMP",
                            "the loudest bin and its level after one refresh of the frequency view of a sine",
                            runSpectrumSine};
// The registrars follow the commands because statics within one file are initialised in order of
// definition.
const Registrar spectrumRegistrar{kSpectrum};
const Registrar spectrumSineRegistrar{kSpectrumSine};

}  // namespace
}  // namespace corvane::probe
