#pragma once
// The processor's 60 parameter ids, in the order a host lists them: the one place where their
// texts are spelled. Code names a parameter by its enumerator, so a misspelt id does not compile;
// the text is what the parameter tree, the saved state, presets and an editor's attachments use.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

/** A parameter of the processor, numbered in host order. */
enum class ParameterId : int {
  key,
  scale,
  amount,
  maxShift,
  retune,
  humanize,
  vibrato,
  formant,
  mix,
  cleanup,
  noiseFloor,
  highPass,
  targetLevel,
  output,
  studioChain,
  studioCharacter,
  preampDrive,
  optoAmount,
  spatialEnable,
  spatialWidth,
  spatialDepth,
  spatialAuto,
  detect,
  spatialDetect,
  panDepth,
  deessEnable,
  deessAmount,
  deessFreq,
  meterType,
  inputTrim,
  premixEnable,
  sideHarmonics,
  outputProtect,
  outputCeiling,
  classic,
  captureMode,
  premixEnergy,
  aurelleEnable,
  aurelleAmount,
  aurelleMode,
  harmonyEnable,
  harmonyAmount,
  smoothEnable,
  smoothDepth,
  glueEnable,
  glueAmount,
  captureSource,
  masterMix,
  lowShelf,
  highShelf,
  air,
  oversample,
  referenceEnable,
  referenceDepth,
  overdriveMode,
  loudnessTargetEnable,
  loudnessTargetLufs,
  spectralMatchEnable,
  widthEnable,
  widthAmount,
};

inline constexpr std::size_t kParameterCount = 60;

/** An enumerator beside the text it stands for. */
struct ParameterIdText {
  ParameterId id;
  const char* text;
};

/** Every id with its text, in host order (entry i is the enumerator numbered i). */
inline constexpr std::array<ParameterIdText, kParameterCount> kParameterIds{{
    {ParameterId::key, "key"},
    {ParameterId::scale, "scale"},
    {ParameterId::amount, "amount"},
    {ParameterId::maxShift, "max_shift"},
    {ParameterId::retune, "retune"},
    {ParameterId::humanize, "humanize"},
    {ParameterId::vibrato, "vibrato"},
    {ParameterId::formant, "formant"},
    {ParameterId::mix, "mix"},
    {ParameterId::cleanup, "cleanup"},
    {ParameterId::noiseFloor, "noise_floor"},
    {ParameterId::highPass, "high_pass"},
    {ParameterId::targetLevel, "target_level"},
    {ParameterId::output, "output"},
    {ParameterId::studioChain, "studio_chain"},
    {ParameterId::studioCharacter, "studio_character"},
    {ParameterId::preampDrive, "preamp_drive"},
    {ParameterId::optoAmount, "opto_amount"},
    {ParameterId::spatialEnable, "spatial_enable"},
    {ParameterId::spatialWidth, "spatial_width"},
    {ParameterId::spatialDepth, "spatial_depth"},
    {ParameterId::spatialAuto, "spatial_auto"},
    {ParameterId::detect, "detect"},
    {ParameterId::spatialDetect, "spatial_detect"},
    {ParameterId::panDepth, "pan_depth"},
    {ParameterId::deessEnable, "deess_enable"},
    {ParameterId::deessAmount, "deess_amount"},
    {ParameterId::deessFreq, "deess_freq"},
    {ParameterId::meterType, "meter_type"},
    {ParameterId::inputTrim, "input_trim"},
    {ParameterId::premixEnable, "premix_enable"},
    {ParameterId::sideHarmonics, "side_harmonics"},
    {ParameterId::outputProtect, "output_protect"},
    {ParameterId::outputCeiling, "output_ceiling"},
    {ParameterId::classic, "classic"},
    {ParameterId::captureMode, "capture_mode"},
    {ParameterId::premixEnergy, "premix_energy"},
    {ParameterId::aurelleEnable, "aurelle_enable"},
    {ParameterId::aurelleAmount, "aurelle_amount"},
    {ParameterId::aurelleMode, "aurelle_mode"},
    {ParameterId::harmonyEnable, "harmony_enable"},
    {ParameterId::harmonyAmount, "harmony_amount"},
    {ParameterId::smoothEnable, "smooth_enable"},
    {ParameterId::smoothDepth, "smooth_depth"},
    {ParameterId::glueEnable, "glue_enable"},
    {ParameterId::glueAmount, "glue_amount"},
    {ParameterId::captureSource, "capture_source"},
    {ParameterId::masterMix, "master_mix"},
    {ParameterId::lowShelf, "low_shelf"},
    {ParameterId::highShelf, "high_shelf"},
    {ParameterId::air, "air"},
    {ParameterId::oversample, "oversample"},
    {ParameterId::referenceEnable, "reference_enable"},
    {ParameterId::referenceDepth, "reference_depth"},
    {ParameterId::overdriveMode, "overdrive_mode"},
    {ParameterId::loudnessTargetEnable, "loudness_target_enable"},
    {ParameterId::loudnessTargetLufs, "loudness_target_lufs"},
    {ParameterId::spectralMatchEnable, "spectral_match_enable"},
    {ParameterId::widthEnable, "width_enable"},
    {ParameterId::widthAmount, "width_amount"},
}};

/** The host-order index of a parameter. */
[[nodiscard]] constexpr std::size_t parameterIndex(ParameterId id) noexcept { return static_cast<std::size_t>(id); }

/** The id text of a parameter: "output_ceiling" for `ParameterId::outputCeiling`. */
[[nodiscard]] constexpr const char* parameterIdText(ParameterId id) noexcept {
  return kParameterIds[parameterIndex(id)].text;
}

/** The parameter an id text names; none for a text that is no parameter id. */
[[nodiscard]] constexpr std::optional<ParameterId> parameterIdFromText(std::string_view text) noexcept {
  for (const auto& entry : kParameterIds)
    if (text == entry.text) return entry.id;
  return std::nullopt;
}

namespace parameter_ids_detail {

// The table must list the enumerators in order, with snake-case texts that differ.
constexpr bool isSnakeCase(std::string_view text) noexcept {
  if (text.empty() || text.front() == '_' || text.back() == '_') return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

constexpr bool tableIsWellFormed() noexcept {
  for (std::size_t i = 0; i < kParameterIds.size(); ++i) {
    if (parameterIndex(kParameterIds[i].id) != i || !isSnakeCase(kParameterIds[i].text)) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (std::string_view(kParameterIds[i].text) == kParameterIds[j].text) return false;
  }
  return true;
}

static_assert(tableIsWellFormed(), "kParameterIds lists every enumerator once, in order, with a snake-case text");
static_assert(parameterIndex(ParameterId::widthAmount) + 1 == kParameterCount);

}  // namespace parameter_ids_detail
