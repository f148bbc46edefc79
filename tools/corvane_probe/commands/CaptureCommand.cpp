// corvane_probe capture PROFILE IN [--apply]: the whole-file capture job, headless: IN is measured
// for the profile and the result printed; with --apply it is installed into a fresh processor the
// way the capture command's completion does it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

#include "jobs/CaptureJob.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

// Checks the arguments, runs one capture job to its end and prints the result; with --apply the
// same result is then moved into a processor and the state found there is printed too. The command
// record points at the run function, which needs the record for its usage errors, hence this
// declaration ahead of both. A usage error returns 2 before the job is built; otherwise the status
// is 0 or 1, taken from the capture or, with --apply, from the installation.
int runCapture(const Arguments& args);

const Command kCapture{"capture", "vocal|full-mix|bass|kick|snare|hi-hat|percussion|instrument IN [--apply]",
                       "captures IN for the profile: success or error, key, tempo, source class, levelling curve, "
                       "hit map, gain plan, mastering measurement; with --apply the installed state",
                       runCapture};

// The position in kNames is the profile number given to the job and to the captureSource
// parameter, so the order matters: "kick" gives 3. The loop bound must follow the table's length.
// An unknown name gives -1.
int profileFor(const std::string& name) {
  static const char* const kNames[] = {"vocal", "full-mix", "bass",       "kick",
                                       "snare", "hi-hat",   "percussion", "instrument"};
  for (int i = 0; i < 8; ++i)
    if (name == kNames[i]) return i;
  return -1;
}

int runCapture(const Arguments& args) {
  if (args.size() < 2) return usageError(kCapture, "capture takes a profile and an input.");
  const int profile = profileFor(args[0]);
  if (profile < 0) return usageError(kCapture, "Unknown profile \"" + args[0] + "\".");
  bool apply = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] != "--apply") return usageError(kCapture, "Bad option " + args[i] + ".");
    apply = true;
  }
  // getChildFile returns an absolute path as it is, so IN may be relative or absolute.
  const juce::File source = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(args[1]));

  io::CaptureJob job(source, profile);
  job.run({});
  // A non-const reference, because --apply moves the result out of the job further down.
  auto& result = job.result();
  print("success", result.success);
  if (!result.success) print("error", result.errorText.toStdString());
  // These lines are printed after a failed capture as well, so a script has to check success
  // before using them.
  print("profile", result.captureProfile);
  print("sample_rate", result.sourceSampleRate);
  print("length", static_cast<std::int64_t>(result.sourceLengthSamples));
  print("key_tonic", result.keyTonic);
  print("key_mode", static_cast<int>(result.keyMode));
  print("key_confidence", result.keyConfidence);
  print("tempo_bpm", result.tempoBpm);
  print("tempo_confidence", result.tempoConfidence);
  print("source_valid", result.sourceProfile.valid);
  print("source_profile", static_cast<int>(result.sourceProfile.profile));
  print("leveler_ready", result.levelerReady);
  print("leveler_curve_points", result.leveler.curve().size());
  print("hit_map_ready", result.hitMapReady);
  print("hit_count", static_cast<std::size_t>(result.hitMap.hitCount()));
  print("mix_plan_ready", result.mixPlanReady);
  print("mastering_valid", result.masteringProfile.valid);
  if (result.masteringProfile.valid) print("mastering_integrated_lufs", result.masteringProfile.integratedLufs);
  if (!apply) return result.success ? 0 : 1;

  // The processor starts its timer: it needs the message manager, not a window or a device.
  const juce::ScopedJuceInitialiser_GUI juce;
  // Declared after the JUCE initialiser so that it is destroyed first, while the message manager
  // still exists.
  CorvaneMelodrixAudioProcessor processor;
  processor.writeParameterWithoutGesture(ParameterId::captureSource, static_cast<float>(profile));
  // The result is moved from here on: print anything needed from it above this call.
  const auto outcome = io::CaptureJob::applyResult(processor, std::move(result), false);
  print("applied", outcome.applied);
  print("notice", outcome.notice.toStdString());
  print("capture_state", processor.captureState.load());
  print("captured_samples", static_cast<std::int64_t>(processor.capturedSampleCount.load()));
  print("hit_map_active", processor.profileHitMapAvailable.load());
  print("detected_key", processor.detectedKey.load());
  print("detected_bpm", static_cast<double>(processor.detectedBpm.load()));
  return outcome.applied ? 0 : 1;
}

const Registrar kRegistrar(kCapture);

}  // namespace

}  // namespace corvane::probe
