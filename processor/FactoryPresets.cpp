/*
 * Applies fixed settings to the processor, each preset on top of a reset, so a parameter that its
 * table leaves out ends at the default rather than at an earlier preset's value. Two constant
 * tables feed one shared writer, which sends each entry to the host as a parameter change. The
 * mastering preset goes beyond parameters: it also hands over a plan, then sets the capture
 * atomics by whether a profile is active. The order is reset, table, plan, capture state, refresh.
 */
#include "processor/FactoryPresets.h"

#include "processor/PluginProcessor.h"

namespace {

/** Writes each value the layout has inside its own change gesture; unknown ids are skipped. */
template <std::size_t N>
void writeValues(CorvaneMelodrixAudioProcessor& processor, const std::array<FactoryPresets::Value, N>& values) {
  for (const auto& [id, value] : values) {
    auto* parameter = processor.parameterState.getParameter(id);
    // Leaves before the gesture begins, so none is left open. A mistyped id ends here too, without
    // any error.
    if (parameter == nullptr) continue;
    parameter->beginChangeGesture();
    // The tables hold values in the parameter's own units, while the host call takes 0 to 1: on a
    // range of 0 to 200, 100 would go out as 0.5 if the range is linear.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
  }
}

}  // namespace

const std::array<FactoryPresets::Value, 49>& FactoryPresets::cleanUpValues() noexcept {
  // Static storage keeps the returned reference valid after the call. The count is part of the
  // type: a surplus entry fails to compile, but a missing one leaves a null id at the end.
  static constexpr std::array<Value, 49> kValues{{
      {"amount", 100.0f},
      {"melodrix_enable", 0.0f},
      {"classic", 1.0f},
      {"capture_mode", 0.0f},
      {"cleanup", 0.0f},
      {"master_mix", 100.0f},
      {"deess_amount", 0.0f},
      {"deess_enable", 0.0f},
      {"deess_freq", 6000.0f},
      {"detect", 0.0f},
      {"formant", 1.0f},
      {"high_pass", 45.0f},
      {"humanize", 20.0f},
      {"input_trim", 0.0f},
      {"key", 0.0f},
      {"low_latency", 0.0f},
      {"max_shift", 200.0f},
      {"meter_type", 0.0f},
      {"mix", 100.0f},
      {"mode", 1.0f},
      {"noise_floor", -55.0f},
      {"opto_amount", 24.6f},
      {"output", 0.0f},
      {"output_ceiling", -1.0f},
      {"output_protect", 0.0f},
      {"pan_depth", 1.0f},
      {"pitch_bypass", 0.0f},
      {"pitch_fx_enable", 1.0f},
      {"pitch_shift", 0.0f},
      {"preamp_drive", 54.0f},
      {"premix_enable", 1.0f},
      {"premix_energy", 0.0f},
      {"retune", 18.0f},
      {"scale", 0.0f},
      {"aurelle_amount", 0.0f},
      {"aurelle_enable", 0.0f},
      {"aurelle_mode", 0.0f},
      {"side_harmonics", 0.0f},
      {"spatial_auto", 0.0f},
      {"spatial_depth", 0.0f},
      {"spatial_detect", 0.0f},
      {"spatial_enable", 0.0f},
      {"spatial_width", 100.0f},
      {"studio_chain", 0.0f},
      {"studio_character", 58.0f},
      {"target_level", -17.1f},
      {"transpose", 0.0f},
      {"vibrato", 5.0f},
      {"overdrive_mode", 0.0f},
  }};
  return kValues;
}

const std::array<FactoryPresets::Value, 5>& FactoryPresets::noxleyMasterValues() noexcept {
  static constexpr std::array<Value, 5> kValues{{
      {"premix_enable", 1.0f},
      {"overdrive_mode", 0.0f},
      {"output_ceiling", -1.5f},
      {"melodrix_enable", 0.0f},
      {"master_mix", 100.0f},
  }};
  return kValues;
}

corvane::analysis::MasteringPlan FactoryPresets::noxleyMasterPlan() noexcept {
  corvane::analysis::MasteringPlan plan;
  plan.valid = true;
  plan.confidence = 0.95;
  plan.gainDb = 0.02;
  plan.predictedPeakControlDb = 1.736;
  plan.ceilingDbtp = -1.0;
  plan.outputReleaseMs = 188.65;
  plan.transientPreservation = 0.8373;
  // The plan was tuned in single precision: these are the floats widened.
  plan.bassWeightDb = static_cast<double>(3.8f);
  // The cast keeps the float's rounding: 0.7f widens to about 0.69999999, not to the double
  // nearest 0.7.
  plan.warmthDb = static_cast<double>(0.7f);
  plan.foundationEnergyDb = static_cast<double>(2.31f);
  plan.widthPercent = 100.0;
  return plan;
}

void FactoryPresets::applyDefault(CorvaneMelodrixAudioProcessor& processor) { processor.resetParametersToDefaults(); }

void FactoryPresets::applyCleanUp(CorvaneMelodrixAudioProcessor& processor) {
  processor.resetParametersToDefaults();
  writeValues(processor, cleanUpValues());
  processor.applySettingsForNewValues();
}

void FactoryPresets::applyNoxleyMaster(CorvaneMelodrixAudioProcessor& processor) {
  processor.resetParametersToDefaults();
  writeValues(processor, noxleyMasterValues());
  processor.applyCapturedMasteringProfile(noxleyMasterPlan(), false);

  constexpr int kFullMix = static_cast<int>(CorvaneMelodrixAudioProcessor::CaptureProfileMode::fullMix);
  processor.captureProfile.store(kFullMix);
  // Read back after the plan is handed over: an active profile gives progress 1 and state 2,
  // otherwise both are 0. The full-mix mode above is stored either way.
  const bool applied = processor.masteringProfileActive.load();
  processor.captureProgress.store(applied ? 1.0f : 0.0f);
  processor.captureState.store(applied ? 2 : 0);

  processor.applySettingsForNewValues();
}
