#pragma once
// Shared by the saved-state, reset and fuzz tests: the parameter defaults as the layout documents
// them, the container written byte by byte, and parameter snapshots.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

inline float valueOf(const CorvaneMelodrixAudioProcessor& p, const char* id) {
  const auto* value = p.parameterValue(id);
  return value != nullptr ? value->load() : -12345.0f;
}

inline std::map<std::string, float> parameterSnapshot(const CorvaneMelodrixAudioProcessor& p) {
  std::map<std::string, float> values;
  for (const auto& row : kParameterDefaults) values[row.id] = valueOf(p, row.id);
  return values;
}

/** Sets a parameter by plain value the way the editor does. */
inline void setPlain(CorvaneMelodrixAudioProcessor& p, const char* id, float value) {
  auto* parameter = p.parameterState.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

}  // namespace corvane::test
