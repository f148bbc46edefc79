// The whole chain of the processor, as a live device drives it: 48 kHz stereo in 512-sample blocks,
// every stage and analyser switched on, over a minute of music-like material, with the studio chain
// at 1x, 2x and 4x. One iteration renders the whole minute. The counters give the real-time factor
// by the rendering thread's CPU time (rt_factor_cpu, what one core sustains) and by the wall clock
// (rt_factor_wall), the share of one core a live stream costs (core_share_pct), and the process's
// peak resident memory so far (peak_rss_mb), which includes the 23 MB of input held for the run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "processor/PluginProcessor.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 60.0;

/** A minute of a 120 bpm song: kick, snare, hats, a bass line, a chord pad spread in stereo and a
    gliding, vibrato-laden lead voice in the centre that pauses between phrases. Fixed seed. */
std::vector<std::vector<float>> musicLikeInput() {
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<std::vector<float>> out(2, std::vector<float>(frames));
  const double twoPi = 2.0 * std::numbers::pi;
  const double beat = 0.5;  // seconds
  // i, vi, iv, v in A minor as root frequencies of the bass; the pad adds a third and a fifth.
  const double roots[] = {110.0, 87.31, 73.42, 82.41};
  std::uint32_t seed = 0x2545F491u;
  auto noise = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  };
  double kickPhase = 0.0, bassPhase = 0.0, voicePhase = 0.0, hatPrevious = 0.0;
  std::vector<double> padPhase(6, 0.0);
  double largest = 0.0;
  std::vector<double> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double inBeat = std::fmod(t, beat);
    const int beatIndex = static_cast<int>(t / beat);
    const double root = roots[(beatIndex / 8) % 4];

    const double kickFrequency = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
    kickPhase += twoPi * kickFrequency / kRate;
    const double kick = 0.55 * std::sin(kickPhase) * std::exp(-inBeat * 9.0);
    const double snare = (beatIndex % 2 == 1) ? 0.22 * noise() * std::exp(-inBeat * 22.0) : 0.0;
    const double inEighth = std::fmod(t, beat / 2.0);
    const double white = noise();
    const double hat = 0.06 * (white - hatPrevious) * std::exp(-inEighth * 60.0);
    hatPrevious = white;

    bassPhase += twoPi * root / kRate;
    const double bass =
        0.18 * (std::sin(bassPhase) + 0.3 * std::sin(2.0 * bassPhase) + 0.15 * std::sin(3.0 * bassPhase));

    double padL = 0.0, padR = 0.0;
    const double chord[] = {root * 2.0, root * 2.0 * 1.1892, root * 2.0 * 1.4983};
    for (std::size_t k = 0; k < 3; ++k) {
      padPhase[k] += twoPi * chord[k] * 1.002 / kRate;
      padPhase[k + 3] += twoPi * chord[k] * 0.998 / kRate;
      padL += 0.05 * std::sin(padPhase[k]);
      padR += 0.05 * std::sin(padPhase[k + 3]);
    }

    // Four-bar phrases, sung for three bars and a half.
    const double inPhrase = std::fmod(t, 8.0);
    const double voiceGate = inPhrase < 7.0 ? std::min(1.0, std::min(inPhrase, 7.0 - inPhrase) * 20.0) : 0.0;
    const double note = root * 4.0 * (1.0 + 0.12 * std::sin(twoPi * t / 4.0));
    voicePhase += twoPi * note * (1.0 + 0.006 * std::sin(twoPi * 5.5 * t)) / kRate;
    const double voice = voiceGate * 0.2 *
                         (std::sin(voicePhase) + 0.5 * std::sin(2.0 * voicePhase) + 0.3 * std::sin(3.0 * voicePhase) +
                          0.15 * std::sin(4.0 * voicePhase) + 0.02 * noise());

    const double centre = kick + snare + bass + voice;
    left[i] = centre + padL + 0.8 * hat;
    right[i] = centre + padR + 1.2 * hat;
    largest = std::max({largest, std::abs(left[i]), std::abs(right[i])});
  }
  const double scale = 0.8 / largest;
  for (std::size_t i = 0; i < frames; ++i) {
    out[0][i] = static_cast<float>(left[i] * scale);
    out[1][i] = static_cast<float>(right[i] * scale);
  }
  return out;
}

const std::vector<std::vector<float>>& input() {
  static const auto signal = musicLikeInput();
  return signal;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double peakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void setParameter(CorvaneMelodrixAudioProcessor& p, ParameterId id, float plainValue) {
  auto& parameter = p.parameter(id);
  parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
}

/** Every stage and analyser of the chain on; the oversampling choice from the benchmark's argument. */
void switchEverythingOn(CorvaneMelodrixAudioProcessor& p, int oversampleChoice) {
  using P = ParameterId;
  const std::pair<ParameterId, float> settings[] = {{P::amount, 60.0f},
                                                    {P::premixEnable, 1.0f},
                                                    {P::cleanup, 40.0f},
                                                    {P::studioChain, 1.0f},
                                                    {P::optoAmount, 60.0f},
                                                    {P::spatialEnable, 1.0f},
                                                    {P::spatialDepth, 40.0f},
                                                    {P::spatialAuto, 50.0f},
                                                    {P::spatialDetect, 1.0f},
                                                    {P::deessEnable, 1.0f},
                                                    {P::deessAmount, 50.0f},
                                                    {P::sideHarmonics, 1.0f},
                                                    {P::outputProtect, 1.0f},
                                                    {P::classic, 3.0f},
                                                    {P::aurelleEnable, 1.0f},
                                                    {P::aurelleAmount, 60.0f},
                                                    {P::aurelleMode, 1.0f},
                                                    {P::harmonyEnable, 1.0f},
                                                    {P::harmonyAmount, 60.0f},
                                                    {P::smoothEnable, 1.0f},
                                                    {P::smoothDepth, 60.0f},
                                                    {P::glueEnable, 1.0f},
                                                    {P::glueAmount, 60.0f},
                                                    {P::masterMix, 90.0f},
                                                    {P::lowShelf, 60.0f},
                                                    {P::highShelf, 55.0f},
                                                    {P::air, 30.0f},
                                                    {P::referenceEnable, 1.0f},
                                                    {P::referenceDepth, 60.0f},
                                                    {P::overdriveMode, 1.0f},
                                                    {P::loudnessTargetEnable, 1.0f},
                                                    {P::spectralMatchEnable, 1.0f},
                                                    {P::widthEnable, 1.0f},
                                                    {P::widthAmount, 60.0f},
                                                    {P::meterType, 6.0f}};
  for (const auto& [id, value] : settings) setParameter(p, id, value);
  setParameter(p, ParameterId::oversample, static_cast<float>(oversampleChoice));
  p.gainMatchEnabled.store(true);
}

void BM_ProcessorChain(benchmark::State& state) {
  const int oversampleChoice = static_cast<int>(state.range(0));
  const auto& signal = input();
  const juce::ScopedJuceInitialiser_GUI juceRuntime;

  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  processor->setPlayConfigDetails(2, 2, kRate, kBlock);
  switchEverythingOn(*processor, oversampleChoice);
  processor->prepareToPlay(kRate, kBlock);
  // The analysers' learns run through the first part of the minute, as after a click on listen.
  processor->startSourceLearn(false);
  processor->startMusicLearn(false);

  juce::AudioBuffer<float> buffer(2, kBlock);
  juce::MidiBuffer midi;
  const auto frames = signal.front().size();
  double cpuSeconds = 0.0, wallSeconds = 0.0;
  for (auto _ : state) {
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
      buffer.copyFrom(0, 0, signal[0].data() + start, kBlock);
      buffer.copyFrom(1, 0, signal[1].data() + start, kBlock);
      processor->processBlock(buffer, midi);
      benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    cpuSeconds += threadCpuSeconds() - cpuStart;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
  const double audioSeconds = kSeconds * static_cast<double>(state.iterations());
  state.counters["oversampling"] = oversampleChoice == 0 ? 1.0 : (oversampleChoice == 1 ? 2.0 : 4.0);
  state.counters["rt_factor_cpu"] = audioSeconds / std::max(cpuSeconds, 1e-9);
  state.counters["rt_factor_wall"] = audioSeconds / std::max(wallSeconds, 1e-9);
  state.counters["core_share_pct"] = 100.0 * cpuSeconds / audioSeconds;
  state.counters["peak_rss_mb"] = peakResidentMb();
  state.counters["blocks"] = static_cast<double>(processor->processedBlockCount.load());
  state.counters["frames"] = static_cast<double>(frames);
  processor.reset();
}

// Argument: the `oversample` choice (0 off, 1 2x, 2 4x). One iteration is a minute of audio.
BENCHMARK(BM_ProcessorChain)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
