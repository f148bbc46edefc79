/*
 * Measures one audio file as a whole and prints the descriptor as flat name=value lines. The file
 * is read into planar vectors, copied into a JUCE buffer because the measurement takes one, and
 * measured in a single call; what follows is printing. A usage error returns 2 and an unreadable
 * file 1, both before anything is measured.
 */
#include <iostream>
#include <string>

#include "analysis/CorpusMeasurement.h"
#include "dsp/BandTable.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runCorpus(const Arguments& args);

const Command kCorpusCommand{"corpus", "FILE",
                             "corpus track descriptor of a stereo file: loudness, band and side shares, image "
                             "movement, top end, low-end hits, centre steadiness and pitch statistics",
                             runCorpus};

// Prints one line per band, named by the prefix plus the band's name. One index walks both arrays,
// so dsp::kBands needs at least nine entries, in the same order as the values.
void printBands(const std::string& prefix, const std::array<double, 9>& values) {
  for (std::size_t b = 0; b < values.size(); ++b) print(prefix + std::string(dsp::kBands[b].name), values[b]);
}

int runCorpus(const Arguments& args) {
  if (args.size() != 1) return usageError(kCorpusCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  // The error text goes to standard error, which keeps it out of the name=value lines a script
  // reads.
  if (!readAudio(args[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  // JUCE buffers count samples in int. The count comes from the first channel and the copy below
  // reads that many samples from each one, so the channels must be equally long.
  const auto frames = static_cast<int>(audio.frames());
  // The constructor leaves the samples uninitialised; the loop below overwrites the full length of
  // each channel.
  juce::AudioBuffer<float> buffer(static_cast<int>(audio.channels.size()), frames);
  for (std::size_t c = 0; c < audio.channels.size(); ++c)
    buffer.copyFrom(static_cast<int>(c), 0, audio.channels[c].data(), frames);
  const analysis::CorpusTrackDescriptor d = analysis::measureCorpusDescriptor(buffer, audio.sampleRate);

  // Nothing below depends on this flag: the figures are printed even when it is false, so read it
  // first.
  print("valid", d.valid);
  const auto& m = d.mastering;
  print("mastering_valid", m.valid);
  print("mastering_confidence", m.confidence);
  print("mastering_duration_seconds", m.durationSeconds);
  print("mastering_integrated_lufs", m.integratedLufs);
  print("mastering_loudness_range_lu", m.loudnessRangeLu);
  print("mastering_sample_peak_dbfs", m.samplePeakDbfs);
  print("mastering_true_peak_dbtp", m.truePeakDbtp);
  print("mastering_peak_to_loudness_ratio_db", m.peakToLoudnessRatioDb);
  print("mastering_stereo_correlation", m.stereoCorrelation);
  print("mastering_side_share_percent", m.sideSharePercent);
  print("mastering_low_band_correlation", m.lowBandCorrelation);
  print("mastering_low_band_side_share_percent", m.lowBandSideSharePercent);
  print("mastering_low_end_share_percent", m.lowEndSharePercent);
  printBands("band_share_percent_", d.bandSharePercent);
  print("high_band_sustain", d.highBandSustain);
  print("high_band_crest_db", d.highBandCrestDb);
  print("air_flux_mean", d.airFluxMean);
  print("presence_to_air_ratio", d.presenceToAirRatio);
  print("air_to_presence_db", d.airToPresenceDb);
  print("harshness", d.harshness);
  print("bandwidth_edge_hz", d.bandwidthEdgeHz);
  print("full_bandwidth", d.fullBandwidth);
  print("bandwidth_edge_drop_db", d.bandwidthEdgeDropDb);
  print("sub_to_low_bass_share", d.subToLowBassShare);
  // The names start at the second harmonic while the array starts at 0: index 0 prints
  // low_end_harmonic_ratio_2 and index 3 prints low_end_harmonic_ratio_5.
  for (std::size_t h = 0; h < 4; ++h)
    print("low_end_harmonic_ratio_" + std::to_string(h + 2), d.lowEndHarmonicRatio[h]);
  print("low_end_decay_seconds", d.lowEndDecaySeconds);
  print("hit_rate_per_second", d.hitRatePerSecond);
  print("low_band_crest_db", d.lowBandCrestDb);
  print("hit_level_spread_db", d.hitLevelSpreadDb);
  print("low_end_odd_even_ratio", d.lowEndOddEvenRatio);
  print("low_end_harmonic_coverage", d.lowEndHarmonicCoverage);
  print("centre_to_side_median_db", d.centreToSideMedianDb);
  print("centre_to_side_std_db", d.centreToSideStdDb);
  print("centre_to_side_steady_fraction", d.centreToSideSteadyFraction);
  print("median_abs_cents_off", d.medianAbsCentsOff);
  print("p90_abs_cents_off", d.p90AbsCentsOff);
  print("median_slew_cents_per_second", d.medianSlewCentsPerSecond);
  print("voiced_fraction", d.voicedFraction);
  // Uses the same band names as the shares above; the prefix alone tells the two sets apart.
  printBands("band_side_share_percent_", d.bandSideSharePercent);
  print("band_share_jaggedness", d.bandShareJaggedness);
  print("balance_spread", d.balanceSpread);
  print("side_share_spread", d.sideShareSpread);
  print("side_share_flux", d.sideShareFlux);
  print("low_band_balance", d.lowBandBalance);
  print("confidence", d.confidence);
  // The status says that the file was read and measured, not that the descriptor is valid.
  return 0;
}

const Registrar registrar(kCorpusCommand);

}  // namespace

}  // namespace corvane::probe
