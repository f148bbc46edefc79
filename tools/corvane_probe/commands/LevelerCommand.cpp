// `corvane_probe leveler`: the performance leveller's gain curve of a whole file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <span>

#include "dsp/vocal/PerformanceLeveler.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

// Reads the options and one file name in any order, feeds the file to the leveller in blocks and
// prints the gain curve it builds. The leveller is prepared, put into capture, fed and finalized
// in that order, and the curve is read last. The target level enters only at finalize, while the
// curve's block length is fixed at prepare.
int runLeveler(const Arguments& args);

const Command kLevelerCommand{"leveler", "[--target dB] [--block seconds] in.wav",
                              "captures a file as one take and prints the leveller's gain curve "
                              "(point=position_samples gain_db per block centre)",
                              runLeveler};

int runLeveler(const Arguments& args) {
  double target = -18.0;
  double blockSeconds = 0.1;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--target" && i + 1 < args.size()) {
      // The increment steps over the value, so the next pass does not take the number for the file
      // name.
      if (!parseDouble(args[++i], target)) return usageError(kLevelerCommand, "--target needs a number.");
    } else if (args[i] == "--block" && i + 1 < args.size()) {
      if (!parseDouble(args[++i], blockSeconds)) return usageError(kLevelerCommand, "--block needs a number.");
    } else if (file.empty()) {
      file = args[i];
    } else {
      return usageError(kLevelerCommand, "Give one input file.");
    }
  }
  if (file.empty()) return usageError(kLevelerCommand, "Give one input file.");

  Audio audio;
  std::string error;
  if (!readAudio(file, audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.empty() || audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can be levelled.\n";
    return 1;
  }

  dsp::PerformanceLeveler leveler;
  const double seconds = static_cast<double>(audio.frames()) / audio.sampleRate;
  // The capacity is 1800 s or the file's length if longer: a 600 s file gets 1800, a 2400 s file
  // 2400.
  leveler.prepare(audio.sampleRate, std::max(1800.0, seconds), blockSeconds);
  leveler.beginCapture();
  // The feeding block, independent of --block, which sets the leveller's own block length.
  constexpr std::size_t kBlock = 512;
  for (std::size_t start = 0; start < audio.frames(); start += kBlock) {
    const std::size_t n = std::min(kBlock, audio.frames() - start);
    const std::span<const float> left(audio.channels[0].data() + start, n);
    if (audio.channels.size() == 2)
      leveler.capture(left, std::span<const float>(audio.channels[1].data() + start, n), static_cast<long long>(start));
    else
      leveler.capture(left, static_cast<long long>(start));
  }
  const bool built = leveler.finalize(target);

  print("sample_rate", audio.sampleRate);
  print("block_samples", static_cast<std::int64_t>(leveler.blockLength()));
  print("built", built);
  const auto curve = leveler.curve();
  print("points", curve.size());
  // Both start at 0 dB, so the printed range includes 0: gains from 1.5 to 3 dB print a minimum of
  // 0 and a maximum of 3. An empty curve prints 0 twice.
  double lo = 0.0, hi = 0.0;
  for (const auto& p : curve) {
    lo = std::min(lo, static_cast<double>(p.gainDb));
    hi = std::max(hi, static_cast<double>(p.gainDb));
  }
  print("gain_min_db", lo);
  print("gain_max_db", hi);
  for (const auto& p : curve) {
    // Large enough: a 64-bit position takes up to 20 characters and a %.9g figure up to 16.
    char text[64];
    std::snprintf(text, sizeof text, "%lld %.9g", static_cast<long long>(p.position), static_cast<double>(p.gainDb));
    print("point", text);
  }
  // The lines above are printed in either case; status 1 tells a script that no curve was built.
  return built ? 0 : 1;
}

const Registrar registrar(kLevelerCommand);

}  // namespace
}  // namespace corvane::probe
