/*
 * Runs the vocal analyser over one audio file and prints its readouts. runLive parses the options,
 * averages the channels to mono, sends the result through resample when the wanted rate differs
 * from the file's, and feeds the analyser block by block. With --per-frame it feeds single samples
 * instead, and printFrameLine writes a line whenever the count of analysed frames has changed. The
 * closing summary reads the analyser's state as the last sample left it.
 */
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <vector>

#include "analysis/VocalAnalyzer.h"
#include "dsp/DspConventions.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

// Declared ahead because the command record needs its address, while the function itself passes
// that record to usageError.
int runLive(const Arguments& args);

const Command kLiveCommand{
    "live", "[--rate R] [--frame N] [--hop N] [--block N] [--scale ROOT KIND] [--per-frame] in.wav",
    "the live vocal analyser over a file (channels averaged, resampled to --rate when given, e.g. 24000 as the "
    "processor runs it): pitch, key, tempo, voicing and correction readouts at the end, and with --per-frame one "
    "line per finished frame; frame 1024 and hop 128 by default, auto key unless --scale fixes one",
    runLive};

/** Band-limits to 0.45 of the new rate (eighth-order Butterworth), then resamples with a windowed sinc. */
std::vector<float> resample(const std::vector<float>& in, double fromRate, double toRate) {
  // The filters run in place, so they work on a copy of the const input.
  std::vector<float> filtered = in;
  // Only a drop in rate can fold content above the new Nyquist limit back into the band, so a rise
  // skips the filter.
  if (toRate < fromRate) {
    // Four second-order sections in series make up the eighth order. Each Q belongs to one pole
    // pair, so the values only work as a set.
    constexpr double kButterworthQ[4] = {0.5098, 0.6013, 0.9000, 2.5629};
    for (const double q : kButterworthQ) {
      // Coefficients are computed for fromRate because the filter runs before the rate changes.
      // Going from 48000 to 24000 Hz puts the cutoff at 10800 Hz, under the new limit of 12000.
      dsp::Biquad section{dsp::cookbook::lowPass(0.45 * toRate, q, fromRate)};
      for (float& x : filtered) x = static_cast<float>(section.process(x));
    }
  }
  // The ratio is input samples per output sample, and the output length is rounded down: 1001
  // samples going from 48000 to 24000 Hz give a ratio of 2 and 500 samples.
  const double ratio = fromRate / toRate;
  const auto outLength = static_cast<std::size_t>(static_cast<double>(in.size()) / ratio);
  std::vector<float> out(outLength, 0.0f);
  filtered.resize(filtered.size() + 64, 0.0f);  // the interpolator reads a little ahead
  juce::WindowedSincInterpolator interpolator;
  interpolator.process(ratio, filtered.data(), out.data(), static_cast<int>(outLength));
  return out;
}

// The time is the number of samples fed so far over the analyser's own rate, so it stays in
// seconds of the source even after resampling.
void printFrameLine(const analysis::VocalAnalyzer& a, std::uint64_t samplesFed) {
  const auto& p = a.pitch();
  const auto& c = a.correction();
  std::printf(
      "frame=%llu time=%.9g frequency_hz=%.9g midi=%.9g confidence=%.9g level_db=%.9g voiced=%d "
      "voicing_state=%d key=%d minor=%d key_valid=%d target=%.9g correction_cents=%.9g\n",
      static_cast<unsigned long long>(a.analysedFrames()), static_cast<double>(samplesFed) / a.sampleRate(),
      p.frequencyHz, p.midiNote, p.confidence, p.levelDb, p.voiced ? 1 : 0, a.voicingState(), a.key().tonic,
      a.key().minor ? 1 : 0, a.key().valid ? 1 : 0, c.targetNote, c.correctionCents);
}

int runLive(const Arguments& args) {
  double rate = 0.0;
  long long frame = 1024;
  long long hop = 128;
  long long block = 128;
  // A root of -1 means no --scale was given; setScale is then not called.
  long long scaleRoot = -1;
  long long scaleKind = 0;
  bool perFrame = false;
  std::vector<std::string> files;
  // An option without its value fails the size test and lands in the file list, so "in.wav --rate"
  // counts as two files and ends in the usage error below.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--rate" && i + 1 < args.size()) {
      // The range test is written as a negated "inside", which also turns down a NaN, since
      // comparisons with NaN are false.
      if (!parseDouble(args[++i], rate) || !(rate >= 1000.0 && rate <= 768000.0))
        return usageError(kLiveCommand, "--rate needs a number from 1000 to 768000.");
    } else if (args[i] == "--frame" && i + 1 < args.size()) {
      if (!parseInt(args[++i], frame) || frame < 128 || frame > 65536)
        return usageError(kLiveCommand, "--frame needs a whole number from 128 to 65536.");
    } else if (args[i] == "--hop" && i + 1 < args.size()) {
      if (!parseInt(args[++i], hop) || hop < 1 || hop > 65536)
        return usageError(kLiveCommand, "--hop needs a whole number from 1 to 65536.");
    } else if (args[i] == "--block" && i + 1 < args.size()) {
      if (!parseInt(args[++i], block) || block < 1 || block > 65536)
        return usageError(kLiveCommand, "--block needs a whole number from 1 to 65536.");
    } else if (args[i] == "--scale" && i + 2 < args.size()) {
      // The || chain evaluates left to right, so the first ++i reads the root and the second the
      // kind; the i + 2 test above guarantees both exist.
      if (!parseInt(args[++i], scaleRoot) || scaleRoot < 0 || scaleRoot > 11 || !parseInt(args[++i], scaleKind) ||
          scaleKind < 0 || scaleKind > 6)
        return usageError(kLiveCommand, "--scale needs a root 0-11 and a kind 0-6.");
    } else if (args[i] == "--per-frame") {
      perFrame = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usageError(kLiveCommand, "Give one input file.");
  Audio audio;
  std::string error;
  if (!readAudio(files[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  std::vector<float> mono(audio.frames(), 0.0f);
  const double scale = 1.0 / static_cast<double>(audio.channels.size());
  // The sum is kept in double and narrowed once, after scaling.
  for (std::size_t n = 0; n < mono.size(); ++n) {
    double sum = 0.0;
    for (const auto& c : audio.channels) sum += c[n];
    mono[n] = static_cast<float>(sum * scale);
  }
  // Zero still means no --rate was given, so the file's own rate is used and the resampling below
  // is skipped.
  if (rate <= 0.0) rate = audio.sampleRate;
  if (rate != audio.sampleRate) mono = resample(mono, audio.sampleRate, rate);

  auto analyser = std::make_unique<analysis::VocalAnalyzer>();
  // The analyser gets the rate after resampling, and is prepared before it receives a scale or
  // samples.
  analyser->prepare(rate, static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(hop));
  if (scaleRoot >= 0)
    analyser->setScale(dsp::Scale(static_cast<int>(scaleRoot), static_cast<dsp::ScaleKind>(scaleKind)));

  // Held until the function returns, so it covers the whole processing loop; resampling is already
  // done by then.
  const dsp::ScopedDenormalFlush flush;
  std::uint64_t lastFrames = 0;
  for (std::size_t start = 0; start < mono.size(); start += static_cast<std::size_t>(block)) {
    // The last block may be short: 1000 samples in blocks of 128 give seven full blocks and one of
    // 104.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(block), mono.size() - start);
    if (!perFrame) {
      analyser->process(std::span<const float>(mono.data() + start, n));
      continue;
    }
    // Sample by sample, so every finished frame gets its own line.
    for (std::size_t i = 0; i < n; ++i) {
      analyser->process(std::span<const float>(mono.data() + start + i, 1));
      if (analyser->analysedFrames() != lastFrames) {
        lastFrames = analyser->analysedFrames();
        // The index is zero-based, so one is added to count the sample just fed. With start 896
        // and i 127 that is 1024 samples, or 0.0213 s at 48000 Hz.
        printFrameLine(*analyser, start + i + 1);
      }
    }
  }

  const auto& a = *analyser;
  print("sample_rate", a.sampleRate());
  print("frame", static_cast<std::int64_t>(a.frameLength()));
  print("hop", static_cast<std::int64_t>(a.hopLength()));
  // Counts the samples given to the analyser, after any resampling, not the frames in the file.
  print("samples", mono.size());
  print("analysed_frames", static_cast<std::int64_t>(a.analysedFrames()));
  print("pitch_hz", a.pitch().frequencyHz);
  print("pitch_midi", a.pitch().midiNote);
  print("pitch_confidence", a.pitch().confidence);
  print("pitch_level_db", a.pitch().levelDb);
  print("pitch_voiced", a.pitch().voiced);
  print("key_tonic", a.key().tonic);
  print("key_minor", a.key().minor);
  print("key_confidence", a.key().confidence);
  print("key_valid", a.key().valid);
  print("tempo_bpm", a.tempo().bpm);
  print("tempo_confidence", a.tempo().confidence);
  print("tempo_valid", a.tempo().valid);
  print("voicing_state", a.voicingState());
  print("velocity_cents_per_second", a.velocity());
  print("vibrato_depth_cents", a.vibratoDepth());
  print("scale_root", a.planner().scale().root());
  print("scale_kind", static_cast<int>(a.planner().scale().kind()));
  print("target_note", a.correction().targetNote);
  print("correction_cents", a.correction().correctionCents);
  print("correction_active", a.correction().active);
  return 0;
}

// Must stay below kLiveCommand: objects in one source file are initialised in order of definition,
// so the record is complete when the registrar takes it.
const Registrar registrar(kLiveCommand);

}  // namespace
}  // namespace corvane::probe
