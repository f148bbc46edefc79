/*
 * Builds the status label's text and colours from one tick's plain values, then writes them only
 * where they differ. buildStatusLine lets baseRule pick a single line, appends the export hints,
 * and last lets a pending notice cover the result. The order matters: hints can turn a line amber
 * but not a red one, and an information notice looks at that final colour before it replaces the
 * text. No state is kept between ticks, so the caller must store the returned noticeTicks and the
 * result of countSilence and pass them in again.
 */
#include "editor/StatusLineRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "analysis/SourceProfile.h"
#include "editor/NumberText.h"

namespace corvane::editor {
namespace {

constexpr float kSwitchedOn = 0.5f;  // a two-state parameter is on from here

struct Base {
  juce::String text;
  StatusColour colour;
};

juce::String captureProgressText(const StatusInputs& in) {
  return "LISTENING | READING FULL SOURCE " + formatMinutesSeconds(in.capturedSeconds) + " | PROCESSING";
}

juce::String musicResultText(const StatusInputs& in) {
  return "MUSIC " + in.musicKeyText.toUpperCase() + " | " + formatFixed(in.detectedBpm, 1) + " BPM | KEY " +
         formatPercent(in.keyConfidence) + "% | TEMPO " + formatPercent(in.bpmConfidence) + "%";
}

juce::String captureResultText(const StatusInputs& in) {
  juce::String text;
  if (in.masteringProfileActive) {
    const double energy = in.appliedPremixEnergyDb;
    text = "MASTER PROFILE V" + juce::String(in.masteringProfileVersion) + " | ENERGY " + (energy >= 0.0 ? "+" : "") +
           formatFixed(energy, 2) + " dB | TRUE-PEAK SAFETY " + formatFixed(in.outputCeilingDb, 1) + " dBTP";
  } else {
    text = "CAPTURE COMPLETE | PRE-MIX PROFILE APPLIED";
  }
  // baseRule tests for a finished capture before a finished music learn, so without this the music
  // result would stay hidden.
  if (in.musicLearnState == kLearnDone) text += " | " + musicResultText(in);
  return text;
}

juce::String sourceProfileText(int profileIndex) {
  // The profile enumeration is a byte: an index beyond one must not wrap onto a real class.
  const auto profile = std::in_range<std::uint8_t>(profileIndex) ? static_cast<analysis::SourceProfile>(profileIndex)
                                                                 : analysis::SourceProfile::Unknown;
  return juce::String(analysis::sourceProfileName(profile)).toUpperCase();
}

juce::String inputLevelText(const StatusInputs& in) { return "IN " + formatFixed(in.inputMeterDb, 1) + " dB"; }

/** The first rule that holds, in the order the line's meaning depends on: a silent file or a
    capture of one, a lasting silence, running learns, results, idle. */
Base baseRule(const StatusInputs& in) {
  const auto flags = sourceFlags(in.file);
  const auto prefix = inputKindPrefix(in.detectedInputKind);

  // Tested before the play prompt below, which would otherwise cover a capture that runs while the
  // file is stopped.
  if (in.captureState == kCapturing && !flags.audioFlows)
    return {"CAPTURE | SILENT FULL-SOURCE ANALYSIS", StatusColour::amber};
  // An imported file that is not playing ends here until it has been captured; after that the
  // later rules get their turn.
  if (!flags.audioFlows && !in.importedFileCaptured)
    return {"PLAY = LIVE AUDITION | CAPTURE = FAST SILENT ANALYSIS", StatusColour::amber};
  // A capture of a playing file keeps its progress through quiet passages; a live one does not.
  if (in.captureState == kCapturing && flags.filePlays) return {captureProgressText(in), StatusColour::sage};
  // Silence outranks the learns below, so their progress gives way at 91 silent ticks; at 90 the
  // line is still theirs.
  if (in.silenceTicks >= kNoInputSignalTicks)
    return {"NO INPUT SIGNAL | READY / WAITING FOR INPUT | " + inputLevelText(in), StatusColour::red};
  // Only a live capture gets this far: the rules above took one with a stopped file and one with a
  // playing file.
  if (in.captureState == kCapturing) return {captureProgressText(in), StatusColour::sage};

  if (in.sourceLearnState == kLearnArmed) return {prefix + "ANALYZING VOICE | WAITING FOR INPUT", StatusColour::amber};
  if (in.sourceLearnState == kLearnRunning)
    return {prefix + "ANALYZING VOICE " + formatPercent(in.sourceLearnProgress) + "% | KEEP SINGING",
            StatusColour::sage};
  if (in.musicLearnState == kLearnArmed) return {prefix + "ANALYZING MUSIC | WAITING FOR INPUT", StatusColour::amber};
  if (in.musicLearnState == kLearnRunning)
    return {prefix + "ANALYZING MUSIC " + formatPercent(in.musicLearnProgress) + "%", StatusColour::sage};

  // Results come after armed and running learns, and a capture result hides the learns' own. A
  // music learn that was given up likewise hides a voice result.
  if (in.captureState == kCaptured) return {captureResultText(in), StatusColour::green};
  if (in.musicLearnState == kLearnDone) return {prefix + musicResultText(in), StatusColour::green};
  if (in.musicLearnState == kLearnGivenUp)
    return {"MUSIC UNCERTAIN | ANALYZE A LONGER, CLEANER SECTION", StatusColour::red};
  if (in.sourceLearnState == kLearnGivenUp) return {"VOICE UNCERTAIN | USE A CLEANER VOCAL PASS", StatusColour::red};
  if (in.sourceLearnState == kLearnDone)
    return {prefix + sourceProfileText(in.sourceLearnProfile) + " | " + formatPercent(in.sourceLearnConfidence) +
                "% CONF | OPTO GR " + formatFixed(std::max(in.gainReductionDb, 0.0f), 1) + " dB",
            StatusColour::green};

  return {"READY | WAITING FOR INPUT | " + inputLevelText(in), StatusColour::grey};
}

// An absent parameter counts as off, so a layout without it gets no hint.
bool switchedOn(const std::optional<float>& value) { return value.has_value() && *value >= kSwitchedOn; }

/** Settings that only an export measures say so while they are on; a red line stays red. */
void appendWholeSourceHints(const StatusInputs& in, Base& line) {
  const auto hint = [&line](const char* text) {
    line.text += text;
    if (line.colour != StatusColour::red) line.colour = StatusColour::amber;
  };
  if (switchedOn(in.loudnessTargetEnable)) hint(" | LOUDNESS TARGET REQUIRES WHOLE-SOURCE EXPORT ANALYSIS");
  if (switchedOn(in.spectralMatchEnable)) hint(" | SPECTRAL MATCH REQUIRES WHOLE-SOURCE EXPORT ANALYSIS");
}

}  // namespace

SourceFlags sourceFlags(const FileState& file) noexcept {
  SourceFlags flags;
  // A plug-in ignores an imported file here: fileMode stays false, so audioFlows is true as for
  // live input. In the standalone application with an imported file, audio flows only while that
  // file is loaded and playing.
  flags.fileMode = file.standalone && file.fileImported;
  flags.filePlays = flags.fileMode && file.fileLoaded && file.transportPlaying;
  flags.audioFlows = !flags.fileMode || flags.filePlays;
  return flags;
}

juce::String inputKindPrefix(int detectedInputKind) {
  if (detectedInputKind == 1) return "AUTO-DETECTED VOICE | ";
  if (detectedInputKind == 2) return "AUTO-DETECTED MUSIC | ";
  return {};
}

int countSilence(int silenceTicks, float inputMeterDb) noexcept {
  // Negated so that a NaN reading, which fails the comparison, resets the count instead of adding
  // to it.
  if (!(inputMeterDb <= kSilenceThresholdDb)) return 0;
  // Capping before adding keeps the sum from overflowing: 300 becomes 299 and then 300 again,
  // while 90 becomes 91.
  return std::min(silenceTicks, kMostSilenceTicks - 1) + 1;
}

juce::Colour statusColourValue(StatusColour colour) noexcept {
  switch (colour) {
    case StatusColour::amber:
      return juce::Colour(0xffd1b968);
    case StatusColour::sage:
      return juce::Colour(0xffa8b878);
    case StatusColour::green:
      return juce::Colour(0xffafc77c);
    case StatusColour::red:
      return juce::Colour(0xffef5959);
    // Breaks to the return below, which also answers for a value outside the enumeration.
    case StatusColour::grey:
      break;
  }
  return juce::Colour(0xffb9bdb2);
}

const char* statusColourName(StatusColour colour) noexcept {
  switch (colour) {
    case StatusColour::amber:
      return "amber";
    case StatusColour::sage:
      return "sage";
    case StatusColour::green:
      return "green";
    case StatusColour::red:
      return "red";
    case StatusColour::grey:
      break;
  }
  return "grey";
}

StatusLabelColours statusLabelColours(StatusColour colour) noexcept {
  const auto opaque = statusColourValue(colour);
  // A red line carries a stronger wash so that a problem reads at a glance.
  const std::uint8_t backgroundAlpha = colour == StatusColour::red ? 0x24 : 0x12;
  return {opaque, opaque.withAlpha(static_cast<std::uint8_t>(0xb8)), opaque.withAlpha(backgroundAlpha)};
}

// NaN fails each comparison and would yield band 0, so it is the finite check in buildStatusLine
// that keeps it from lighting a lamp. 5000 Hz lies 1000 from both 4000 and 6000 and gives 0.
int nearestDeEssBand(double frequencyHz) noexcept {
  int nearest = 0;
  for (int band = 1; band < static_cast<int>(kDeEssFrequenciesHz.size()); ++band) {
    const auto index = static_cast<std::size_t>(band);
    // Strictly nearer only: a tie keeps the lower frequency found first.
    if (std::abs(frequencyHz - kDeEssFrequenciesHz[index]) <
        std::abs(frequencyHz - kDeEssFrequenciesHz[static_cast<std::size_t>(nearest)]))
      nearest = band;
  }
  return nearest;
}

StatusLine buildStatusLine(const StatusInputs& in) {
  auto line = baseRule(in);
  appendWholeSourceHints(in, line);

  StatusLine result;
  if (in.deEssFrequencyHz && std::isfinite(*in.deEssFrequencyHz)) {
    const auto band = static_cast<std::size_t>(nearestDeEssBand(*in.deEssFrequencyHz));
    // Exactly one lamp is lit: 6500 Hz gives band 1 and so {false, true, false}.
    result.deEssLamps = std::array<bool, 3>{band == 0, band == 1, band == 2};
  }

  // An information notice never hides a problem; an error notice hides everything. The count runs
  // either way, so a notice posted under red shows only for what is left of it.
  result.noticeTicks = in.notice.ticks;
  // The notice replaces the hints as well as the base text. If the line stays red for the first 50
  // of its 120 ticks, an information notice shows for the remaining 70.
  if (in.notice.ticks > 0) {
    if (in.notice.isError || line.colour != StatusColour::red) {
      line.text = in.notice.text;
      line.colour = in.notice.isError ? StatusColour::red : StatusColour::green;
    }
    // Kept inside the test for a positive count, so the count stops at 0 and does not go negative.
    --result.noticeTicks;
  }

  result.text = std::move(line.text);
  result.colour = line.colour;
  return result;
}

bool applyStatusLine(juce::Label& label, const StatusLine& line) {
  bool changed = false;
  if (label.getText() != line.text) {
    label.setText(line.text, juce::dontSendNotification);
    changed = true;
  }
  const auto colours = statusLabelColours(line.colour);
  const auto setColour = [&label, &changed](int colourId, juce::Colour colour) {
    // findColour falls back to the look and feel when the label has no colour of its own.
    // Comparing alone could therefore leave an inherited colour in place, which would change with
    // the look and feel.
    if (label.isColourSpecified(colourId) && label.findColour(colourId) == colour) return;
    label.setColour(colourId, colour);
    changed = true;
  };
  setColour(juce::Label::textColourId, colours.text);
  setColour(juce::Label::outlineColourId, colours.outline);
  setColour(juce::Label::backgroundColourId, colours.background);
  // Compared separately from the text, so a description altered elsewhere is restored even when
  // the text already matches.
  if (label.getDescription() != line.text) {
    label.setDescription(line.text);
    changed = true;
  }
  return changed;
}

}  // namespace corvane::editor
