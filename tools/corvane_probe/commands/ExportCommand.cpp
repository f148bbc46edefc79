// corvane_probe export FORMAT IN [OUT]: the export job, headless: a private processor with a copy
// of a fresh live processor's state (with any --set settings) renders IN through the whole chain, after the Spectral
// Match and Loudness Target passes when asked for, and writes OUT (by default IN's name with
// "_processed" beside it).

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

#include "io/AudioFileReaderChain.h"
#include "jobs/ExportJob.h"
#include "processor/PluginProcessor.h"
#include "tools/corvane_probe/ParameterSettings.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runExport(const Arguments& args);

const Command kExport{"export",
                      "wav|flac|mp3|mp3-256|aiff|ogg|adm IN [OUT] [--loudness LUFS] [--spectral] [--ceiling DBTP] "
                      "[--cancel-after BLOCKS] [--set id=value ...]",
                      "exports IN through the processor: the ceilings it promises and renders at, success or error, "
                      "target, frames, the passes' report and the completion notice",
                      runExport};

/** The export menu's choices by name. */
int menuChoiceFor(const std::string& name) {
  static const std::pair<const char*, int> kNames[] = {{"wav", 1},  {"flac", 2}, {"mp3", 3}, {"mp3-256", 4},
                                                       {"aiff", 5}, {"ogg", 6},  {"adm", 7}};
  for (const auto& [text, choice] : kNames)
    if (name == text) return choice;
  return 0;
}

int runExport(const Arguments& args) {
  if (args.size() < 2) return usageError(kExport, "export takes a format and an input.");
  const int menuChoice = menuChoiceFor(args[0]);
  if (menuChoice == 0) return usageError(kExport, "Unknown format \"" + args[0] + "\".");
  const auto cwd = juce::File::getCurrentWorkingDirectory();
  const juce::File source = cwd.getChildFile(juce::String(args[1]));
  const auto choice = io::ExportJob::choiceFor(menuChoice);
  juce::File target = io::ExportJob::defaultTargetFor(source, choice.extension);

  double loudness = 0.0;
  bool loudnessOn = false;
  bool spectralOn = false;
  double ceiling = 0.0;
  bool ceilingSet = false;
  long long cancelAfter = -1;
  ParameterSettings settings;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--spectral") {
      spectralOn = true;
    } else if (args[i] == "--loudness" && hasValue && parseDouble(args[i + 1], loudness)) {
      loudnessOn = true;
      ++i;
    } else if (args[i] == "--ceiling" && hasValue && parseDouble(args[i + 1], ceiling)) {
      ceilingSet = true;
      ++i;
    } else if (args[i] == "--cancel-after" && hasValue && parseInt(args[i + 1], cancelAfter)) {
      ++i;
    } else if (args[i] == "--set" && hasValue && addSetting(args[i + 1], settings)) {
      ++i;
    } else if (i == 2 && args[i].rfind("--", 0) != 0) {
      target = cwd.getChildFile(juce::String(args[i]));
    } else {
      return usageError(kExport, "Bad option " + args[i] + ".");
    }
  }

  // The processors start their timers: they need the message manager, not a window or a device.
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor live;
  if (const auto unknown = applySettings(live, settings))
    return usageError(kExport, "Unknown parameter " + *unknown + ".");
  if (loudnessOn) {
    live.writeParameterWithoutGesture(ParameterId::loudnessTargetEnable, 1.0f);
    live.writeParameterWithoutGesture(ParameterId::loudnessTargetLufs, static_cast<float>(loudness));
  }
  if (spectralOn) live.writeParameterWithoutGesture(ParameterId::spectralMatchEnable, 1.0f);
  if (ceilingSet) live.writeParameterWithoutGesture(ParameterId::outputCeiling, static_cast<float>(ceiling));

  int channels = 2;
  double rate = 48000.0;
  {
    if (const auto reader = io::openAudioFileReader(source)) {
      channels = static_cast<int>(reader->numChannels);
      rate = reader->sampleRate;
    }
  }
  // A source the chain or the format cannot take is refused before the private processor is built,
  // as the editor refuses it; a source that does not open is left to the job to report.
  if (const auto refusal = io::ExportJob::sourceRefusal(choice.format, channels, rate); refusal.isNotEmpty()) {
    io::ConvertResult refused;
    refused.error = refusal;
    print("success", false);
    print("error", refusal.toStdString());
    print("target", target.getFullPathName().toStdString());
    print("notice", io::ExportJob::failureNotice(refused).toStdString());
    return 1;
  }
  const auto ceilings = io::ExportJob::ceilingsFor(choice.format, live);
  auto processor = io::ExportJob::createPrivateProcessor(live, choice.format, channels, rate);
  // Until the live state copies into the private processor, the requested settings go straight in.
  if (loudnessOn) {
    processor->writeParameterWithoutGesture(ParameterId::loudnessTargetEnable, 1.0f);
    processor->writeParameterWithoutGesture(ParameterId::loudnessTargetLufs, static_cast<float>(loudness));
  }
  if (spectralOn) processor->writeParameterWithoutGesture(ParameterId::spectralMatchEnable, 1.0f);
  const int latency = processor->getLatencySamples();
  print("start_notice", io::ExportJob::startNotice(choice.format, ceilings).toStdString());
  print("ceiling_dbtp", ceilings.promisedDbtp);
  print("render_ceiling_dbtp", ceilings.renderDbtp);
  print("skip_samples", latency);

  io::ExportJob job(std::move(processor), source, target, choice.format, choice.mp3BitrateKbps, latency, ceilings);
  long long asked = 0;
  job.run({[&] { return cancelAfter >= 0 && asked++ >= cancelAfter; }, {}});

  const auto& result = job.result();
  const auto& report = job.report();
  print("success", result.success);
  if (!result.success) print("error", result.error.toStdString());
  print("target", target.getFullPathName().toStdString());
  print("frames", static_cast<std::int64_t>(result.framesWritten));
  print("sample_rate", result.sampleRate);
  print("channels", result.numChannels);
  if (result.decodedTruePeakMeasured) print("decoded_true_peak_dbtp", result.decodedTruePeakDbtp);
  print("spectral_measured", report.spectralMeasured);
  print("spectral_clamped_bands", report.clampedBandCount);
  print("spectral_max_correction_db", static_cast<double>(report.maxCorrectionDb));
  print("loudness_measured", report.loudnessMeasured);
  print("loudness_target_reached", report.targetReached);
  print("loudness_planned_lufs", static_cast<double>(report.plannedLufs));
  print("loudness_gain_db", static_cast<double>(report.gainDb));
  print("loudness_shortfall_lu", static_cast<double>(report.shortfallLu));
  print("loudness_overshoot_lu", static_cast<double>(report.overshootLu));
  print("notice", (result.success ? io::ExportJob::successNotice(result, report, target, choice.format)
                                  : io::ExportJob::failureNotice(result))
                      .toStdString());
  return result.success ? 0 : 1;
}

const Registrar kRegistrar(kExport);

}  // namespace

}  // namespace corvane::probe
