// ui_probe status KEY=VALUE...: one tick of the status line from the inputs named, printed as the
// label would show it. Keys are the fields of the status inputs (captureState=1, musicKeyText=A minor,
// loudnessTargetEnable=1, noticeText=..., noticeIsError=1, noticeTicks=120 ...); unnamed inputs keep
// their defaults (live input at -72 dB, nothing running, no key, hint and de-ess parameters absent).
#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "editor/StatusLineRules.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

// Fills one set of status inputs from the arguments, runs the status line rules on it once and
// prints the outcome. Each key is looked up in a table of setters, and the setter parses the text
// and stores it in the field it was made for. Arguments are applied from left to right, so a
// repeated key keeps its last value. An unknown key or a refused value ends the run before
// anything of the status line is printed.
extern const Command kStatus;

using Setter = std::function<bool(editor::StatusInputs&, const std::string&)>;

// The comma expressions store the value and then return true for "parsed". Any other text, such as
// "yes" or "TRUE", returns false and leaves the output untouched.
bool parseBool(const std::string& text, bool& out) {
  if (text == "1" || text == "true") return out = true, true;
  if (text == "0" || text == "false") return out = false, true;
  return false;
}

// Makes a setter for one field. The member pointer is captured by value, so the setter stays valid
// in the table after this call has returned.
Setter flag(bool editor::StatusInputs::*member) {
  return [member](editor::StatusInputs& in, const std::string& text) { return parseBool(text, in.*member); };
}

// Same as flag, but for the fields of the file state nested in the inputs, which a pointer to a
// member of the inputs themselves cannot reach.
Setter fileFlag(bool editor::FileState::*member) {
  return [member](editor::StatusInputs& in, const std::string& text) { return parseBool(text, in.file.*member); };
}

Setter whole(int editor::StatusInputs::*member) {
  return [member](editor::StatusInputs& in, const std::string& text) {
    long long value = 0;
    // Checked before the cast, so 2147483648 is refused instead of being narrowed to some other
    // int.
    if (!parseInt(text, value) || value < INT_MIN || value > INT_MAX) return false;
    in.*member = static_cast<int>(value);
    return true;
  };
}

Setter real(float editor::StatusInputs::*member) {
  return [member](editor::StatusInputs& in, const std::string& text) {
    double value = 0.0;
    if (!parseDouble(text, value)) return false;
    in.*member = static_cast<float>(value);
    return true;
  };
}

// Assigning a number also makes the optional present. "deEssFrequencyHz=0" therefore means a
// parameter that exists with the value 0, while leaving the key out keeps the field's default.
Setter parameter(std::optional<float> editor::StatusInputs::*member) {
  return [member](editor::StatusInputs& in, const std::string& text) {
    double value = 0.0;
    if (!parseDouble(text, value)) return false;
    in.*member = static_cast<float>(value);
    return true;
  };
}

const std::map<std::string, Setter>& setters() {
  using In = editor::StatusInputs;
  // Built on the first call and kept for the rest of the run. Callers share this one table, which
  // is what lets an iterator from one call be compared with end() from another.
  static const std::map<std::string, Setter> table{
      {"standalone", fileFlag(&editor::FileState::standalone)},
      {"fileImported", fileFlag(&editor::FileState::fileImported)},
      {"fileLoaded", fileFlag(&editor::FileState::fileLoaded)},
      {"transportPlaying", fileFlag(&editor::FileState::transportPlaying)},
      {"detectedInputKind", whole(&In::detectedInputKind)},
      {"silenceTicks", whole(&In::silenceTicks)},
      {"inputMeterDb", real(&In::inputMeterDb)},
      {"importedFileCaptured", flag(&In::importedFileCaptured)},
      {"captureState", whole(&In::captureState)},
      {"capturedSeconds", real(&In::capturedSeconds)},
      {"sourceLearnState", whole(&In::sourceLearnState)},
      {"sourceLearnProgress", real(&In::sourceLearnProgress)},
      {"sourceLearnProfile", whole(&In::sourceLearnProfile)},
      {"sourceLearnConfidence", real(&In::sourceLearnConfidence)},
      {"gainReductionDb", real(&In::gainReductionDb)},
      {"musicLearnState", whole(&In::musicLearnState)},
      {"musicLearnProgress", real(&In::musicLearnProgress)},
      {"musicKeyText",
       [](In& in, const std::string& text) {
         // Text is taken as it comes, so "musicKeyText=" is accepted and sets an empty key.
         in.musicKeyText = juce::String::fromUTF8(text.c_str());
         return true;
       }},
      {"detectedBpm", real(&In::detectedBpm)},
      {"keyConfidence", real(&In::keyConfidence)},
      {"bpmConfidence", real(&In::bpmConfidence)},
      {"masteringProfileActive", flag(&In::masteringProfileActive)},
      {"masteringProfileVersion", whole(&In::masteringProfileVersion)},
      {"appliedPremixEnergyDb", real(&In::appliedPremixEnergyDb)},
      {"outputCeilingDb", real(&In::outputCeilingDb)},
      {"loudnessTargetEnable", parameter(&In::loudnessTargetEnable)},
      {"spectralMatchEnable", parameter(&In::spectralMatchEnable)},
      {"deEssFrequencyHz", parameter(&In::deEssFrequencyHz)},
      {"noticeText",
       [](In& in, const std::string& text) {
         in.notice.text = juce::String::fromUTF8(text.c_str());
         return true;
       }},
      {"noticeIsError", [](In& in, const std::string& text) { return parseBool(text, in.notice.isError); }},
      {"noticeTicks",
       [](In& in, const std::string& text) {
         long long value = 0;
         // A tick count may not be negative, so this setter has its own lower limit instead of
         // using whole().
         if (!parseInt(text, value) || value < 0 || value > INT_MAX) return false;
         in.notice.ticks = static_cast<int>(value);
         return true;
       }},
  };
  return table;
}

// Eight lower-case digits with alpha first: opaque white gives "ffffffff".
std::string hex(juce::Colour colour) { return colour.toDisplayString(true).toLowerCase().toStdString(); }

int runStatus(const Arguments& args) {
  editor::StatusInputs in;
  in.musicKeyText = juce::String::fromUTF8("\xe2\x80\x94");  // what the processor names no key
  for (const auto& arg : args) {
    // Splits at the first equals sign, so a value may contain more of them: "noticeText=a=b" sets
    // the text "a=b".
    const auto equals = arg.find('=');
    if (equals == std::string::npos) return usageError(kStatus, "Each input is KEY=VALUE: " + arg);
    const auto key = arg.substr(0, equals);
    const auto setter = setters().find(key);
    if (setter == setters().end()) return usageError(kStatus, "Unknown input: " + key);
    if (!setter->second(in, arg.substr(equals + 1))) return usageError(kStatus, "Not a valid value: " + arg);
  }

  const auto line = editor::buildStatusLine(in);
  const auto colours = editor::statusLabelColours(line.colour);
  print("text", line.text.toStdString());
  print("colour", editor::statusColourName(line.colour));
  print("text_argb", hex(colours.text));
  print("outline_argb", hex(colours.outline));
  print("background_argb", hex(colours.background));
  static constexpr const char* kLampNames[] = {"lamp_4k", "lamp_6k", "lamp_8k"};
  for (std::size_t band = 0; band < 3; ++band) {
    // The lamps are optional as a group. When the line carries none, all three print "unchanged",
    // which keeps "leave them as they are" apart from "off".
    if (line.deEssLamps)
      print(kLampNames[band], (*line.deEssLamps)[band]);
    else
      print(kLampNames[band], "unchanged");
  }
  print("notice_ticks", line.noticeTicks);
  return 0;
}

const Command kStatus{"status", "KEY=VALUE...",
                      "one tick of the status line: text, colour, label colours, de-ess lamps, notice ticks left",
                      runStatus};
const Registrar registrar{kStatus};

}  // namespace
}  // namespace corvane::probe
