#pragma once
// Shared by the saved-state, reset and fuzz tests: the parameter defaults as the layout documents
// them, the container written byte by byte, parameter snapshots, and the learns, capture and
// profile that a load and a reset to defaults must end.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace corvane::test {

struct ParameterDefault {
  const char* id;
  float value;  // plain value; the choice index, 0 or 1 for a switch
};

// The 60 parameters in host order with their documented defaults.
inline constexpr std::array<ParameterDefault, 60> kParameterDefaults{{
    {"key", 0},
    {"scale", 0},
    {"amount", 0},
    {"max_shift", 100},
    {"retune", 60},
    {"humanize", 0},
    {"vibrato", 5},
    {"formant", 1},
    {"mix", 100},
    {"cleanup", 20},
    {"noise_floor", -55},
    {"high_pass", 65},
    {"target_level", -18},
    {"output", 0},
    {"studio_chain", 0},
    {"studio_character", 55},
    {"preamp_drive", 35},
    {"opto_amount", 40},
    {"spatial_enable", 0},
    {"spatial_width", 100},
    {"spatial_depth", 0},
    {"spatial_auto", 0},
    {"detect", 0},
    {"spatial_detect", 0},
    {"pan_depth", 2},
    {"deess_enable", 0},
    {"deess_amount", 0},
    {"deess_freq", 6000},
    {"meter_type", 0},
    {"input_trim", 0},
    {"premix_enable", 0},
    {"side_harmonics", 0},
    {"output_protect", 0},
    {"output_ceiling", -1},
    {"classic", 0},
    {"capture_mode", 1},
    {"premix_energy", 0},
    {"aurelle_enable", 0},
    {"aurelle_amount", 0},
    {"aurelle_mode", 0},
    {"harmony_enable", 0},
    {"harmony_amount", 0},
    {"smooth_enable", 0},
    {"smooth_depth", 0},
    {"glue_enable", 0},
    {"glue_amount", 0},
    {"capture_source", 1},
    {"master_mix", 100},
    {"low_shelf", 50},
    {"high_shelf", 50},
    {"air", 0},
    {"oversample", 0},
    {"reference_enable", 0},
    {"reference_depth", 0},
    {"overdrive_mode", 0},
    {"loudness_target_enable", 0},
    {"loudness_target_lufs", -10.4f},
    {"spectral_match_enable", 0},
    {"width_enable", 0},
    {"width_amount", 0},
}};

/** The framework's container around a text, written out by hand: magic, length, text, zero. */
inline std::vector<std::uint8_t> containerAround(const std::string& text) {
  std::vector<std::uint8_t> bytes{'V', 'C', '2', '!'};
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>((n >> shift) & 0xffu));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

inline std::vector<std::uint8_t> containerAroundDocument(const std::string& elementText) {
  return containerAround("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + elementText);
}

inline void load(CorvaneMelodrixAudioProcessor& p, const std::vector<std::uint8_t>& bytes) {
  p.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

inline juce::MemoryBlock save(CorvaneMelodrixAudioProcessor& p) {
  juce::MemoryBlock block;
  p.getStateInformation(block);
  return block;
}

/** The plain value of the parameter an id text names; -12345 for a text that is no id. */
inline float valueOf(const CorvaneMelodrixAudioProcessor& p, const char* id) {
  const auto parameter = parameterIdFromText(id);
  return parameter.has_value() ? p.parameterValues.value(*parameter) : -12345.0f;
}

inline std::map<std::string, float> parameterSnapshot(const CorvaneMelodrixAudioProcessor& p) {
  std::map<std::string, float> values;
  for (const auto& row : kParameterDefaults) values[row.id] = valueOf(p, row.id);
  return values;
}

/** The generation counters before a load or a reset: each learn and the capture must move on. */
struct Generations {
  int source = 0;
  int music = 0;
  int capture = 0;
};

/** Puts a learn of each kind and a capture in flight, with a tempo, an applied mastering profile, a
    loudness measurement and the A|B request, so that a load or a reset to defaults can be seen to
    end them all. Returns the generations they run under. */
inline Generations setEverythingInFlight(CorvaneMelodrixAudioProcessor& p) {
  p.sourceLearnState = 2;
  p.sourceLearnArmed = true;
  p.sourceLearnResultPending = true;
  p.sourceLearnAutoApply = true;
  p.preLearnValuesSaved = true;
  p.sourceLearnProgress = 0.5f;
  p.sourceLearnResult.profileIndex = 3;
  p.sourceLearnResult.confidence = 0.8f;
  p.musicLearnState = 2;
  p.musicLearnArmed = true;
  p.musicLearnResultPending = true;
  p.musicLearnProgress = 0.4f;
  p.detectedKey = 4;
  p.detectedMode = 1;
  p.detectedBpm = 92.0f;
  p.keyConfidence = 0.7f;
  p.bpmConfidence = 0.6f;
  p.profileHitMapAvailable = true;
  p.captureState = 1;
  p.captureArmed = true;
  p.captureBeginRequest = true;
  p.captureFinishRequest = true;
  p.captureProgress = 0.3f;
  p.capturedSeconds = 4.0f;
  p.captureFromFile = true;
  p.captureStartSeen = true;
  p.captureReachedEnd = true;
  p.captureFileLengthSamples = 1000;
  p.capturedSampleCount = 500;
  p.overallBpm = 120.0f;
  p.overallBpmConfidence = 0.9f;
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  p.appliedPremixEnergyDb = -2.0f;
  p.masteringProfileConfidence = 0.9f;
  p.masteringPredictedPeakControlDb = 3.0f;
  p.masteringProfileRelease = 90.0f;
  p.masteringProfileTransient = 0.7f;
  p.masteringProfileBassWeight = 5.0f;
  p.masteringProfileWarmth = -1.0f;
  p.masteringProfileFoundation = 1.0f;
  p.loudnessMeasuring = true;
  p.loudnessTargetReadouts.valid = true;
  p.loudnessTargetReadouts.onTarget = true;
  p.loudnessTargetReadouts.targetLufs = -9.0f;
  p.loudnessTargetReadouts.appliedGainDb = 2.0f;
  p.loudnessTargetReadouts.resultingLufs = -9.5f;
  p.loudnessTargetReadouts.remainingDb = 0.5f;
  p.loudnessTargetReadouts.overshootDb = 0.25f;
  p.monitorOriginalRequested = true;
  p.detectedInputKind = 2;
  return {p.sourceLearnGeneration.requested.load(), p.musicLearnGeneration.requested.load(),
          p.captureGeneration.requested.load()};
}

/** Everything `setEverythingInFlight` started has ended: both learns stopped under a new generation,
    the capture idle, no tempo, no mastering profile, the loudness measurement dropped (the published
    target stays) and the A|B request and the input kind cleared. */
inline void expectEverythingAtRest(const CorvaneMelodrixAudioProcessor& p, const Generations& before) {
  EXPECT_EQ(p.sourceLearnGeneration.requested.load(), before.source + 1);
  EXPECT_EQ(p.sourceLearnState.load(), 0);
  EXPECT_FALSE(p.sourceLearnArmed.load());
  EXPECT_FALSE(p.sourceLearnResultPending.load());
  EXPECT_FALSE(p.sourceLearnAutoApply.load());
  EXPECT_TRUE(p.sourceLearnStopRequest.load());
  EXPECT_FALSE(p.preLearnValuesSaved.load());
  EXPECT_EQ(p.sourceLearnProgress.load(), 0.0f);
  EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 0);
  EXPECT_EQ(p.sourceLearnResult.confidence.load(), 0.0f);

  EXPECT_EQ(p.musicLearnGeneration.requested.load(), before.music + 1);
  EXPECT_EQ(p.musicLearnState.load(), 0);
  EXPECT_FALSE(p.musicLearnArmed.load());
  EXPECT_FALSE(p.musicLearnResultPending.load());
  EXPECT_TRUE(p.musicLearnStopRequest.load());
  EXPECT_EQ(p.musicLearnProgress.load(), 0.0f);
  EXPECT_EQ(p.detectedKey.load(), -1);
  EXPECT_EQ(p.detectedMode.load(), 0);
  EXPECT_EQ(p.detectedBpm.load(), 0.0f);
  EXPECT_EQ(p.keyConfidence.load(), 0.0f);
  EXPECT_EQ(p.bpmConfidence.load(), 0.0f);

  EXPECT_GT(p.captureGeneration.requested.load(), before.capture);
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_FALSE(p.profileHitMapAvailable.load());
  EXPECT_FALSE(p.captureBeginRequest.load());
  EXPECT_FALSE(p.captureArmed.load());
  EXPECT_FALSE(p.captureFinishRequest.load());
  EXPECT_EQ(p.captureProgress.load(), 0.0f);
  EXPECT_EQ(p.capturedSeconds.load(), 0.0f);
  EXPECT_FALSE(p.captureFromFile.load());
  EXPECT_FALSE(p.captureStartSeen.load());
  EXPECT_FALSE(p.captureReachedEnd.load());
  EXPECT_EQ(p.captureFileLengthSamples.load(), 0);
  EXPECT_EQ(p.capturedSampleCount.load(), 0);

  EXPECT_EQ(p.overallBpm.load(), 0.0f);
  EXPECT_EQ(p.overallBpmConfidence.load(), 0.0f);
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileVersion.load(), 0);
  EXPECT_EQ(p.appliedPremixEnergyDb.load(), 0.0f);
  EXPECT_EQ(p.masteringProfileConfidence.load(), 0.0f);
  EXPECT_EQ(p.masteringPredictedPeakControlDb.load(), 0.0f);
  EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
  EXPECT_EQ(p.masteringProfileTransient.load(), 0.8f);
  EXPECT_EQ(p.masteringProfileBassWeight.load(), 3.8f);
  EXPECT_EQ(p.masteringProfileWarmth.load(), 0.7f);
  EXPECT_EQ(p.masteringProfileFoundation.load(), 2.31f);

  EXPECT_FALSE(p.loudnessMeasuring);
  EXPECT_TRUE(p.loudnessMeasurementResetRequest.load());
  EXPECT_FALSE(p.loudnessTargetReadouts.valid.load());
  EXPECT_FALSE(p.loudnessTargetReadouts.onTarget.load());
  EXPECT_EQ(p.loudnessTargetReadouts.targetLufs.load(), -9.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.appliedGainDb.load(), 0.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.resultingLufs.load(), -120.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.remainingDb.load(), 0.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.overshootDb.load(), 0.0f);
  EXPECT_FALSE(p.monitorOriginalRequested.load());
  EXPECT_EQ(p.detectedInputKind.load(), 0);
}

/** Counts the change gestures that begin and end, per parameter index. */
struct GestureCounter : juce::AudioProcessorListener {
  std::map<int, int> begins;
  std::map<int, int> ends;
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
  void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[index]; }
  void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

/** Sets a parameter by plain value the way the editor does. */
inline void setPlain(CorvaneMelodrixAudioProcessor& p, const char* id, float value) {
  auto* parameter = p.parameterState.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

}  // namespace corvane::test
