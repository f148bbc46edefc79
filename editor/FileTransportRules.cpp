#include "editor/FileTransportRules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::editor {

namespace {

// The framework's managers know these containers only through the platform's services, which the
// reader chain replaces with its own MPEG-4 reader and the external converter.
constexpr const char* kChainOnlyPatterns = "*.mp4;*.m4a;*.aac;*.mov;*.m4b";

// The extensions that name an export format, with the menu choice that writes it.
constexpr std::pair<const char*, int> kTypedExportChoices[] = {{"wav", 1}, {"flac", 2}, {"mp3", 3},
                                                               {"aif", 5}, {"aiff", 5}, {"ogg", 6}};

}  // namespace

juce::String importFilePatterns(const juce::AudioFormatManager& manager) {
  juce::StringArray patterns;
  for (const auto* format : manager) {
    for (auto extension : format->getFileExtensions()) {
      extension = extension.trim();
      if (extension.isEmpty()) continue;
      patterns.addIfNotAlreadyThere((extension.startsWithChar('.') ? "*" : "*.") + extension, true);
    }
  }
  auto filter = patterns.joinIntoString(";");
  if (filter.isNotEmpty() && !filter.endsWithChar(';')) filter << ";";
  return filter + kChainOnlyPatterns;
}

juce::String noFileText() { return juce::String::fromUTF8("No file \xe2\x80\x94 Settings > Import Audio"); }

juce::String fileBarText(const juce::File& file, double sampleRate, int numChannels) {
  if (file.getFullPathName().isEmpty()) return noFileText();
  const auto separator = juce::String::fromUTF8("   \xc2\xb7   ");
  const auto channels = numChannels == 1 ? juce::String("mono") : juce::String(numChannels) + " ch";
  return file.getFileName() + separator + juce::String(sampleRate / 1000.0, 1) + " kHz" + separator + channels;
}

double seekRangeSeconds(double lengthSeconds) noexcept {
  constexpr double kShortestRange = 0.001;
  return std::isfinite(lengthSeconds) ? std::max(lengthSeconds, kShortestRange) : kShortestRange;
}

double seekTargetSeconds(double sliderValue, double lengthSeconds) noexcept {
  if (!(sliderValue > 0.0)) return 0.0;  // also a value that is not a number
  return std::min(sliderValue, std::max(lengthSeconds, 0.0));
}

bool transportMayMove(bool fileLoaded, bool captureFromFile, int captureState) noexcept {
  const bool fileCaptureRuns = captureFromFile && captureState == 1;
  return fileLoaded && !fileCaptureRuns;
}

juce::String playbackAlertMessage(const juce::String& deviceError) {
  juce::String message =
      "Corvane needs a running audio output before it can play an imported file.\n\nOpen SETTINGS > Audio / MIDI "
      "Settings and select an output device.";
  if (deviceError.isNotEmpty()) message << "\n\nAudio device error: " << deviceError;
  return message;
}

juce::String importOpenFailureMessage(const juce::File& file) {
  return "Could not open \"" + file.getFileName() + "\" for playback.";
}

ExportTarget exportTargetFor(const juce::File& chosen, int formatChoice) {
  using io::ExportJob;
  const auto menu = ExportJob::choiceFor(formatChoice);
  if (chosen.getFullPathName().isEmpty()) return {chosen, menu};
  const auto typed = chosen.getFileExtension().fromFirstOccurrenceOf(".", false, false);
  for (const auto& [extension, typedChoice] : kTypedExportChoices) {
    if (!typed.equalsIgnoreCase(extension)) continue;
    // The menu's choice stands where it writes what was typed: its MP3 bit rate, ADM BW64 in a .wav.
    auto choice = ExportJob::choiceFor(typedChoice);
    if (menu.format == choice.format ||
        (choice.format == io::OutputFormat::wav && menu.format == io::OutputFormat::admBwf))
      choice = menu;
    choice.extension = typed;
    return {chosen, choice};
  }
  // "mix.final" and "take.v2" keep what was typed and gain the format's extension; "mix." its dot.
  const auto file = typed.isEmpty() ? chosen.withFileExtension(menu.extension)
                                    : chosen.getSiblingFile(chosen.getFileName() + "." + menu.extension);
  return {file, menu};
}

FileNameReturn fileNameReturn(const juce::File& folder, const juce::String& typed, bool saving) {
  using Kind = FileNameReturn::Kind;
  if (typed.trim().isEmpty()) return {};
  const auto target = folder.getChildFile(typed);
  if (target.isDirectory()) return {Kind::enterFolder, target};
  const bool answers = saving ? target.getParentDirectory().isDirectory() : target.existsAsFile();
  if (!answers) return {};
  return {Kind::confirm, target};
}

}  // namespace corvane::editor
