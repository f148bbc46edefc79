#pragma once

// What the job tests share: a music-like test source, an independent decoder (ffmpeg) and meter
// (libebur128) for written files, and the check whether the processor's chain is in place.

#include <ebur128.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/io/ExternalTool.h"
#include "tests/support/AudioFileIo.h"

namespace corvane::test {

/** A stereo groove: a kick every half second (120 bpm), a bass line, a sustained A-minor chord
    with harmonics, off-beat hi-hat noise and a little left/right difference, peaking near full
    scale so the export's ceiling has work to do. */
inline TestAudio musicLike(double rate, double seconds, std::uint32_t seed = 7) {
  const auto frames = static_cast<std::size_t>(rate * seconds);
  TestAudio audio;
  audio.sampleRate = rate;
  audio.channels.assign(2, std::vector<float>(frames));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double beat = 0.5;
  const double chord[] = {220.0, 261.63, 329.63};
  const double bass[] = {55.0, 55.0, 43.65, 49.0};
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double inBeat = std::fmod(t, beat);
    const double kick = 0.9 * std::exp(-inBeat * 18.0) *
                        std::sin(2.0 * std::numbers::pi * (45.0 + 60.0 * std::exp(-inBeat * 30.0)) * inBeat);
    const double bassF = bass[static_cast<std::size_t>(t / 2.0) % 4];
    const double bassLine = 0.25 * std::sin(2.0 * std::numbers::pi * bassF * t);
    double pad = 0.0;
    for (double f : chord)
      for (int h = 1; h <= 4; ++h) pad += 0.05 / h * std::sin(2.0 * std::numbers::pi * f * h * t + h);
    const double offBeat = std::fmod(t + beat / 2.0, beat);
    const double hat = 0.12 * std::exp(-offBeat * 60.0) * noise(rng);
    const double left = kick + bassLine + pad * 1.1 + hat;
    const double right = kick + bassLine + pad * 0.9 - hat * 0.5;
    audio.channels[0][n] = static_cast<float>(left);
    audio.channels[1][n] = static_cast<float>(right);
  }
  return audio;
}

/** A file decoded by ffmpeg to interleaved floats, with its channel count and rate. */
struct Decoded {
  std::vector<float> interleaved;
  int channels = 0;
  double sampleRate = 0.0;
  [[nodiscard]] std::size_t frames() const {
    return channels > 0 ? interleaved.size() / static_cast<std::size_t>(channels) : 0;
  }
};

inline Decoded decodeWithFfmpeg(const juce::File& file, const juce::File& scratch) {
  Decoded out;
  const std::string path = shellQuote(file.getFullPathName().toStdString());
  const auto info = keyValues(
      runTool("ffprobe -v error -show_entries stream=channels,sample_rate -of default=noprint_wrappers=1 " + path)
          .text);
  if (info.count("channels") == 0 || info.count("sample_rate") == 0) return out;
  out.channels = std::stoi(info.at("channels"));
  out.sampleRate = std::stod(info.at("sample_rate"));
  runTool("ffmpeg -v error -y -i " + path + " -f f32le " + shellQuote(scratch.getFullPathName().toStdString()));
  std::ifstream in(scratch.getFullPathName().toStdString(), std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out.interleaved.resize(raw.size() / sizeof(float));
  std::memcpy(out.interleaved.data(), raw.data(), out.interleaved.size() * sizeof(float));
  return out;
}

/** Integrated loudness (LUFS) and true peak (dBTP) by libebur128. */
struct Loudness {
  double integratedLufs = -HUGE_VAL;
  double truePeakDbtp = -HUGE_VAL;
};

inline Loudness measureLoudness(const Decoded& audio) {
  Loudness out;
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(audio.channels), static_cast<unsigned long>(audio.sampleRate),
                   EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (state == nullptr) return out;
  ebur128_add_frames_float(state, audio.interleaved.data(), audio.frames());
  ebur128_loudness_global(state, &out.integratedLufs);
  double peak = 0.0;
  for (int c = 0; c < audio.channels; ++c) {
    double p = 0.0;
    ebur128_true_peak(state, static_cast<unsigned>(c), &p);
    peak = std::max(peak, p);
  }
  out.truePeakDbtp = 20.0 * std::log10(peak);
  ebur128_destroy(&state);
  return out;
}

/** The processor's chain is in place once its preparation completes and its saved state copies:
    the measurements that need the chain's stages are checked from then on. */
inline bool processorChainReady() {
  CorvaneMelodrixAudioProcessor probe;
  probe.setPlayConfigDetails(2, 2, 48000.0, 8192);
  probe.prepareToPlay(48000.0, 8192);
  juce::MemoryBlock state;
  probe.getStateInformation(state);
  return probe.prepared.load() && state.getSize() > 0 && probe.getLatencySamples() >= 0;
}

/** The processor's saved state is in place: a fresh instance writes a non-empty state. */
inline bool processorStateSaves() {
  CorvaneMelodrixAudioProcessor probe;
  juce::MemoryBlock state;
  probe.getStateInformation(state);
  return state.getSize() > 0;
}

/** Writes a parameter's plain value without a change gesture; false when the id is missing. */
inline bool setPlainValue(CorvaneMelodrixAudioProcessor& processor, const char* id, float value) {
  auto* parameter = processor.parameterState.getParameter(id);
  if (parameter == nullptr) return false;
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
  return true;
}

}  // namespace corvane::test
