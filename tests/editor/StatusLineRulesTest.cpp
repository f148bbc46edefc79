// The status line's table: every rule in order with the precedences between them, the whole-source
// hints, the transient notice, the de-ess lamps and the label's colours. Expected texts are written
// out in full here, independently of how the rules assemble them.
#include "editor/StatusLineRules.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane::editor {
namespace {

// The UTF-8 bytes of U+2014 are spelled as escapes, so the literal does not depend on how the
// compiler reads the source encoding. It serves both as the "no key" input and inside an expected
// text; feeding it to juce::String needs fromUTF8, because the plain char constructor expects
// ASCII.
const std::string kEmDash = "\xe2\x80\x94";

/** A live input at -18 dB, nothing running, no hint parameter in the layout. */
StatusInputs liveIdle() {
  StatusInputs in;
  in.inputMeterDb = -18.0f;
  in.musicKeyText = juce::String::fromUTF8(kEmDash.c_str());
  return in;
}

// Puts the inputs in file mode. With playing true the meter keeps the -18 dB from liveIdle(), so a
// row that wants silence from a playing file has to lower the meter itself.
void importedFile(StatusInputs& in, bool playing) {
  // FileState is filled by position: standalone application, imported path, loaded, playing.
  // Reordering its fields would still compile here, since all four are bools, and would quietly
  // change what the rows test.
  in.file = {true, true, true, playing};
  if (!playing) {
    // A paused file leaves the input meter at the floor.
    in.inputMeterDb = -72.0f;
  }
}

// Sets up a finished key/tempo learn, state 3. Confidences are fractions that the line shows as
// percentages, and they go in unchecked so that rows can pass values outside 0 to 1. The detected
// input kind is left alone, so a row wanting the prefix sets it separately.
void keyAndTempo(StatusInputs& in, const char* key, float bpm, float keyConfidence, float bpmConfidence) {
  in.musicLearnState = 3;
  in.musicKeyText = juce::String::fromUTF8(key);
  in.detectedBpm = bpm;
  in.keyConfidence = keyConfidence;
  in.bpmConfidence = bpmConfidence;
}

// One case of the table: set changes a fresh liveIdle(), and text and colour are the complete
// expected result, with any prefix and hints included.
struct Row {
  const char* name;
  std::function<void(StatusInputs&)> set;
  std::string text;
  StatusColour colour;
};

// Runs each row on its own fresh inputs, so rows cannot influence one another and may be
// reordered. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
// name in the message tells which one failed.
void expectRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    auto in = liveIdle();
    row.set(in);
    const auto line = buildStatusLine(in);
    EXPECT_EQ(line.text.toStdString(), row.text) << row.name;
    EXPECT_EQ(line.colour, row.colour) << row.name << ": " << statusColourName(line.colour);
    // No row posts a notice, so the count has to stay at 0 instead of going down to -1.
    EXPECT_EQ(line.noticeTicks, 0) << row.name;
  }
}

constexpr auto amber = StatusColour::amber;
constexpr auto sage = StatusColour::sage;
constexpr auto green = StatusColour::green;
constexpr auto red = StatusColour::red;
constexpr auto grey = StatusColour::grey;

TEST(StatusLineRules, FirstMatchingRuleGivesTextAndColourInTheirOrder) {
  // The clock shows whole seconds with the fraction dropped: 65.4 s is 1 minute and 5 seconds,
  // hence 01:05.
  const std::string capturing = "LISTENING | READING FULL SOURCE 01:05 | PROCESSING";
  const std::string noSignal70 = "NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -70.2 dB";
  const std::string captured = "CAPTURE COMPLETE | PRE-MIX PROFILE APPLIED";
  const std::string master = "MASTER PROFILE V2 | ENERGY +0.00 dB | TRUE-PEAK SAFETY -1.0 dBTP";
  // Usable as a row's setter directly or called from another setter to add a second condition.
  // Rows that call it capture by reference, which is sound because expectRows() finishes before
  // these locals go out of scope.
  const auto liveCapture = [](StatusInputs& in) {
    in.captureState = 1;
    in.capturedSeconds = 65.4f;
  };
  const auto masterProfile = [](StatusInputs& in) {
    in.captureState = 2;
    in.masteringProfileActive = true;
    in.masteringProfileVersion = 2;
    in.appliedPremixEnergyDb = 0.0f;
    in.outputCeilingDb = -1.0f;
  };

  // The rows follow the order of the rules. Where a row tests precedence it fulfils two or more
  // rules at once and expects the text of the earlier one, so moving a rule shows up as the wrong
  // text in such a row.
  expectRows({
      // A capture of a file that does not play.
      {"capture of a paused file",
       [](StatusInputs& in) {
         importedFile(in, false);
         in.captureState = 1;
       },
       "CAPTURE | SILENT FULL-SOURCE ANALYSIS", amber},
      {"capture of an imported file not yet loaded",
       [](StatusInputs& in) {
         // The playing flag is set but the file is not loaded, which counts as not playing. The
         // 300 silent ticks would also satisfy the silence rule, so the row proves that this
         // capture rule is tested first.
         in.file = {true, true, false, true};
         in.captureState = 1;
         in.silenceTicks = 300;
       },
       "CAPTURE | SILENT FULL-SOURCE ANALYSIS", amber},
      // A paused file not yet captured, however long the silence.
      {"paused uncaptured file through long silence",
       [](StatusInputs& in) {
         importedFile(in, false);
         // 300 ticks is well past the limit of 90, so the red silence line would appear here if
         // its rule were tested before the one for paused files.
         in.silenceTicks = 300;
       },
       "PLAY = LIVE AUDITION | CAPTURE = FAST SILENT ANALYSIS", amber},
      {"a paused uncaptured file comes before a finished learn",
       [](StatusInputs& in) {
         importedFile(in, false);
         // State 3 alone would give the green voice result.
         in.sourceLearnState = 3;
       },
       "PLAY = LIVE AUDITION | CAPTURE = FAST SILENT ANALYSIS", amber},
      {"a paused file already captured falls through to the silence rule",
       [](StatusInputs& in) {
         importedFile(in, false);
         // This flag is what switches off the paused-file hint. captureState stays at its default,
         // so no finished-capture line steps in and the silence rule is reached; the -72.0 in the
         // text comes from importedFile().
         in.importedFileCaptured = true;
         in.silenceTicks = 300;
       },
       "NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -72.0 dB", red},
      {"outside the standalone application an imported path leaves the input live",
       [](StatusInputs& in) {
         // A path without the standalone flag is not file mode, so the paused-file hint does not
         // apply and the meter still reads -18 dB.
         in.file = {false, true, false, false};
       },
       "READY | WAITING FOR INPUT | IN -18.0 dB", grey},
      // A capture of a playing file keeps its progress through silence.
      {"capture of a playing file",
       [&](StatusInputs& in) {
         importedFile(in, true);
         liveCapture(in);
       },
       capturing, sage},
      {"capture of a playing file through silence",
       [&](StatusInputs& in) {
         importedFile(in, true);
         liveCapture(in);
         // The same silence turns a capture without a file red further down. Here the playing
         // file's capture rule stands before the silence rule, so a quiet passage in the file does
         // not interrupt the progress text.
         in.silenceTicks = 300;
         in.inputMeterDb = -70.2f;
       },
       capturing, sage},
      // Lasting silence, from the 91st tick.
      {"91 silent ticks",
       [](StatusInputs& in) {
         // The limit is "more than 90", so 91 is the first count that matches. The count decides,
         // not the momentary level: the same -70.2 dB with 90 ticks, tested below, is not yet
         // silence.
         in.silenceTicks = 91;
         in.inputMeterDb = -70.2f;
       },
       noSignal70, red},
      {"silence comes before a live capture",
       [&](StatusInputs& in) {
         // No file is set, so this capture listens to the live input and ranks below the silence
         // rule, unlike the capture of a playing file above.
         liveCapture(in);
         in.silenceTicks = 91;
         in.inputMeterDb = -70.2f;
       },
       noSignal70, red},
      {"silence comes before a running learn and a result",
       [](StatusInputs& in) {
         // Without the silence these inputs would show a sage learn, and without the learn a green
         // finished capture.
         in.sourceLearnState = 2;
         in.captureState = 2;
         in.silenceTicks = 300;
         in.inputMeterDb = -70.2f;
       },
       noSignal70, red},
      // A live capture.
      {"live capture at 65.4 s", liveCapture, capturing, sage},
      {"90 silent ticks are not yet silence",
       [&](StatusInputs& in) {
         liveCapture(in);
         in.silenceTicks = 90;
         in.inputMeterDb = -70.2f;
       },
       capturing, sage},
      {"a live capture comes before a running voice learn",
       [&](StatusInputs& in) {
         liveCapture(in);
         in.sourceLearnState = 2;
       },
       capturing, sage},
      // The voice learn.
      {"voice learn armed",
       [](StatusInputs& in) {
         // State 1 is armed but not yet running: no percentage is shown and the colour is amber.
         // State 2 brings the percentage and sage.
         in.sourceLearnState = 1;
         in.detectedInputKind = 1;
       },
       "AUTO-DETECTED VOICE | ANALYZING VOICE | WAITING FOR INPUT", amber},
      {"voice learn at 0.426",
       [](StatusInputs& in) {
         in.sourceLearnState = 2;
         // 0.426 is 42.6 percent, which rounds up to 43; cutting off the fraction would show 42.
         in.sourceLearnProgress = 0.426f;
         in.detectedInputKind = 1;
       },
       "AUTO-DETECTED VOICE | ANALYZING VOICE 43% | KEEP SINGING", sage},
      {"the voice learn comes before a running music learn",
       [](StatusInputs& in) {
         // The voice progress is left at its default and shows as 0%. The music progress of 0.9 is
         // there so that a mix-up of the two would show as 90%.
         in.sourceLearnState = 2;
         in.musicLearnState = 2;
         in.musicLearnProgress = 0.9f;
       },
       "ANALYZING VOICE 0% | KEEP SINGING", sage},
      // The key/tempo learn.
      {"music learn armed",
       [](StatusInputs& in) {
         in.musicLearnState = 1;
         in.detectedInputKind = 2;
       },
       "AUTO-DETECTED MUSIC | ANALYZING MUSIC | WAITING FOR INPUT", amber},
      {"music learn at 0.125 rounds its half to even",
       [](StatusInputs& in) {
         in.musicLearnState = 2;
         // 0.125 is exact in binary, so the percentage is exactly 12.5 and really is a tie.
         // Rounding to even gives 12, where rounding halves away from zero would give 13.
         in.musicLearnProgress = 0.125f;
       },
       "ANALYZING MUSIC 12%", sage},
      {"a running music learn comes before a finished capture",
       [](StatusInputs& in) {
         in.musicLearnState = 2;
         // Exactly 37.5 percent, whose even neighbour is 38. Together with the 12 for 12.5 above,
         // this rules out both "halves always up" and "halves always down".
         in.musicLearnProgress = 0.375f;
         in.captureState = 2;
       },
       "ANALYZING MUSIC 38%", sage},
      {"an out-of-range progress is clamped",
       [](StatusInputs& in) {
         in.musicLearnState = 2;
         in.musicLearnProgress = 1.7f;
       },
       "ANALYZING MUSIC 100%", sage},
      // A finished capture, never with the prefix.
      {"capture complete",
       [](StatusInputs& in) {
         in.captureState = 2;
         // A detected voice puts the prefix on the learn lines, but a finished capture ignores it.
         in.detectedInputKind = 1;
       },
       captured, green},
      {"mastering profile v2 at 0 dB energy", masterProfile, master, green},
      {"negative energy has no plus sign",
       [&](StatusInputs& in) {
         masterProfile(in);
         // Two decimals turn -1.234 into -1.23. The minus comes with the number, while zero and
         // positive values need a plus added, as in "+0.00" and "+1.50".
         in.appliedPremixEnergyDb = -1.234f;
       },
       "MASTER PROFILE V2 | ENERGY -1.23 dB | TRUE-PEAK SAFETY -1.0 dBTP", green},
      {"positive energy and another ceiling",
       [&](StatusInputs& in) {
         masterProfile(in);
         in.masteringProfileVersion = 13;
         in.appliedPremixEnergyDb = 1.5f;
         in.outputCeilingDb = -0.3f;
       },
       "MASTER PROFILE V13 | ENERGY +1.50 dB | TRUE-PEAK SAFETY -0.3 dBTP", green},
      {"mastering profile with a key/tempo result, no prefix",
       [&](StatusInputs& in) {
         masterProfile(in);
         in.detectedInputKind = 2;
         // The result is appended to the profile text with the key in capitals. 120.04 shows one
         // decimal as 120.0, and 0.666 is 66.6 percent, shown as 67. Input kind 2 still adds no
         // prefix, because the finished capture leads the line.
         keyAndTempo(in, "A minor", 120.04f, 0.81f, 0.666f);
       },
       master + " | MUSIC A MINOR | 120.0 BPM | KEY 81% | TEMPO 67%", green},
      {"capture complete with a key/tempo result",
       [](StatusInputs& in) {
         in.captureState = 2;
         keyAndTempo(in, "F# major", 92.5f, 0.5f, 0.25f);
       },
       captured + " | MUSIC F# MAJOR | 92.5 BPM | KEY 50% | TEMPO 25%", green},
      {"a finished capture comes before the uncertain and voice results",
       [](StatusInputs& in) {
         in.captureState = 2;
         // State 4 is an uncertain music learn, so unlike state 3 it adds no key/tempo part to the
         // finished capture.
         in.musicLearnState = 4;
         in.sourceLearnState = 3;
       },
       captured, green},
      // A key/tempo result.
      {"key/tempo result with the music prefix",
       [](StatusInputs& in) {
         in.detectedInputKind = 2;
         // Confidences are clamped like progress: 1.3 would be 130 percent and shows as 100, and
         // -0.2 shows as 0.
         keyAndTempo(in, "C# major", 128.0f, 1.3f, -0.2f);
       },
       "AUTO-DETECTED MUSIC | MUSIC C# MAJOR | 128.0 BPM | KEY 100% | TEMPO 0%", green},
      {"a key/tempo result comes before an uncertain voice",
       [](StatusInputs& in) {
         // One decimal carries 99.96 over to 100.0, and 0.333 becomes 33 percent.
         keyAndTempo(in, "D minor", 99.96f, 0.333f, 0.5f);
         in.sourceLearnState = 4;
       },
       "MUSIC D MINOR | 100.0 BPM | KEY 33% | TEMPO 50%", green},
      {"a result without a key shows the dash",
       [](StatusInputs& in) { keyAndTempo(in, kEmDash.c_str(), 0.0f, 0.0f, 0.0f); },
       "MUSIC " + kEmDash + " | 0.0 BPM | KEY 0% | TEMPO 0%", green},
      // Uncertain learns, without the prefix.
      {"music uncertain",
       [](StatusInputs& in) {
         in.musicLearnState = 4;
         // Input kind 2 would put the music prefix on a finished result; the uncertain lines leave
         // it out.
         in.detectedInputKind = 2;
       },
       "MUSIC UNCERTAIN | ANALYZE A LONGER, CLEANER SECTION", red},
      {"an uncertain music learn comes before an uncertain voice",
       [](StatusInputs& in) {
         in.musicLearnState = 4;
         in.sourceLearnState = 4;
       },
       "MUSIC UNCERTAIN | ANALYZE A LONGER, CLEANER SECTION", red},
      {"an uncertain music learn comes before a voice result",
       [](StatusInputs& in) {
         in.musicLearnState = 4;
         in.sourceLearnState = 3;
       },
       "MUSIC UNCERTAIN | ANALYZE A LONGER, CLEANER SECTION", red},
      {"voice uncertain",
       [](StatusInputs& in) {
         in.sourceLearnState = 4;
         in.detectedInputKind = 1;
       },
       "VOICE UNCERTAIN | USE A CLEANER VOCAL PASS", red},
      // A voice result.
      {"voice result with the voice prefix",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         // Index 2 selects BALANCED VOCAL. 0.874 is 87.4 percent and shows as 87, while a gain
         // reduction of 3.46 dB shows one decimal as 3.5.
         in.sourceLearnProfile = 2;
         in.sourceLearnConfidence = 0.874f;
         in.gainReductionDb = 3.46f;
         in.detectedInputKind = 1;
       },
       "AUTO-DETECTED VOICE | BALANCED VOCAL | 87% CONF | OPTO GR 3.5 dB", green},
      {"a negative gain reduction shows as 0.0",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         in.sourceLearnProfile = 4;
         in.gainReductionDb = -2.5f;
       },
       "BASS / BARITONE | 0% CONF | OPTO GR 0.0 dB", green},
      {"a negative-zero gain reduction shows as 0.0",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         in.sourceLearnProfile = 7;
         in.sourceLearnConfidence = 1.0f;
         // Negative zero compares equal to zero, so a clamp built on comparison can let it through
         // and print "-0.0". This row holds the text to a plain 0.0.
         in.gainReductionDb = -0.0f;
       },
       "NOISY VOCAL | 100% CONF | OPTO GR 0.0 dB", green},
      {"a profile beyond the known ones is unknown",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         in.sourceLearnProfile = 9;
       },
       "UNKNOWN | 0% CONF | OPTO GR 0.0 dB", green},
      {"ProfileIndexBeyondAByteIsUnknownNotWrapped",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         // 257 is 256 + 1, so narrowing it to a byte before the range check would give index 1 and
         // pass for a valid profile. The check has to see the full integer.
         in.sourceLearnProfile = 257;
       },
       "UNKNOWN | 0% CONF | OPTO GR 0.0 dB", green},
      {"a negative profile is unknown",
       [](StatusInputs& in) {
         in.sourceLearnState = 3;
         // The range check needs a lower bound too: -1 passes a signed test for "too large".
         in.sourceLearnProfile = -1;
       },
       "UNKNOWN | 0% CONF | OPTO GR 0.0 dB", green},
      // Idle.
      {"idle", [](StatusInputs&) {}, "READY | WAITING FOR INPUT | IN -18.0 dB", grey},
      {"idle through 90 silent ticks",
       [](StatusInputs& in) {
         // The last count before the silence rule takes over, at a level that countSilence()
         // already counts as silent. The idle line reports that level but stays grey.
         in.silenceTicks = 90;
         in.inputMeterDb = -66.0f;
       },
       "READY | WAITING FOR INPUT | IN -66.0 dB", grey},
      {"idle with the prefix shows none", [](StatusInputs& in) { in.detectedInputKind = 1; },
       "READY | WAITING FOR INPUT | IN -18.0 dB", grey},
  });
}

TEST(StatusLineRules, WholeSourceHintsFollowAnyRuleAndTurnItAmberUnlessRed) {
  // Both hints begin with their own separator, so they can be appended to any finished line as
  // they are.
  const std::string loudness = " | LOUDNESS TARGET REQUIRES WHOLE-SOURCE EXPORT ANALYSIS";
  const std::string spectral = " | SPECTRAL MATCH REQUIRES WHOLE-SOURCE EXPORT ANALYSIS";
  const std::string idle = "READY | WAITING FOR INPUT | IN -18.0 dB";
  expectRows({
      {"idle with the loudness target on", [](StatusInputs& in) { in.loudnessTargetEnable = 1.0f; }, idle + loudness,
       amber},
      {"both hints, loudness first",
       [](StatusInputs& in) {
         // Set in the opposite order to the expected text, where the loudness hint comes first
         // whichever parameter was touched first.
         in.spectralMatchEnable = 1.0f;
         in.loudnessTargetEnable = 1.0f;
       },
       idle + loudness + spectral, amber},
      {"spectral match alone", [](StatusInputs& in) { in.spectralMatchEnable = 0.5f; }, idle + spectral, amber},
      {"just below half is off",
       [](StatusInputs& in) {
         in.spectralMatchEnable = 0.49f;
         in.loudnessTargetEnable = 0.0f;
       },
       idle, grey},
      {"under a red rule the hints are appended and the line stays red",
       [](StatusInputs& in) {
         in.silenceTicks = 91;
         in.inputMeterDb = -70.2f;
         // The hints raise grey, sage and green to amber, but red outranks amber, so here the text
         // grows and the colour stays.
         in.loudnessTargetEnable = 1.0f;
         in.spectralMatchEnable = 1.0f;
       },
       "NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -70.2 dB" + loudness + spectral, red},
      {"an uncertain learn stays red",
       [](StatusInputs& in) {
         in.sourceLearnState = 4;
         in.spectralMatchEnable = 1.0f;
       },
       "VOICE UNCERTAIN | USE A CLEANER VOCAL PASS" + spectral, red},
      {"a green result turns amber",
       [](StatusInputs& in) {
         in.captureState = 2;
         in.loudnessTargetEnable = 1.0f;
       },
       "CAPTURE COMPLETE | PRE-MIX PROFILE APPLIED" + loudness, amber},
      {"a running capture turns amber",
       [](StatusInputs& in) {
         in.captureState = 1;
         // Minutes and seconds are both padded to two digits: 7 s reads 00:07.
         in.capturedSeconds = 7.0f;
         in.spectralMatchEnable = 1.0f;
       },
       "LISTENING | READING FULL SOURCE 00:07 | PROCESSING" + spectral, amber},
  });
}

TEST(StatusLineRules, AnErrorNoticeCoversEverythingForItsTicks) {
  // The line beneath the notice is red and carries a hint, the strongest case to cover. An error
  // notice replaces all of it, hint included.
  auto in = liveIdle();
  in.silenceTicks = 300;
  in.inputMeterDb = -72.0f;
  in.loudnessTargetEnable = 1.0f;
  in.notice = StatusNotice::posted("EXPORT FAILED | Disk full.", true);
  // Plays the part of the caller's timer: buildStatusLine() returns the count that is left, and
  // the caller must store it back or the notice would not expire. The first build already uses one
  // tick, so the notice is shown exactly kStatusNoticeTicks times, the last time with 0 returned.
  for (int tick = 0; tick < kStatusNoticeTicks; ++tick) {
    const auto line = buildStatusLine(in);
    ASSERT_EQ(line.text, "EXPORT FAILED | Disk full.") << tick;
    ASSERT_EQ(line.colour, red) << tick;
    ASSERT_EQ(line.noticeTicks, kStatusNoticeTicks - 1 - tick);
    in.notice.ticks = line.noticeTicks;
  }
  // With the count at 0 the notice no longer shows, though its text is still in the inputs, and
  // the ordinary line returns with its hint.
  const auto after = buildStatusLine(in);
  EXPECT_EQ(after.text.toStdString(),
            "NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -72.0 dB | LOUDNESS TARGET REQUIRES WHOLE-SOURCE EXPORT "
            "ANALYSIS");
  EXPECT_EQ(after.noticeTicks, 0);
}

TEST(StatusLineRules, AnInformationNoticeShowsGreenOverAnyLineButRed) {
  // One setter for each colour other than red. An information notice replaces the whole text and
  // forces green, whatever colour the line beneath would have had.
  for (const auto& set : std::vector<std::function<void(StatusInputs&)>>{
           [](StatusInputs&) {},                                      // grey
           [](StatusInputs& in) { in.loudnessTargetEnable = 1.0f; },  // amber
           [](StatusInputs& in) { in.sourceLearnState = 2; },         // sage
           [](StatusInputs& in) { in.captureState = 2; }}) {          // green
    auto in = liveIdle();
    set(in);
    in.notice = StatusNotice::posted("PRESET SAVED | VOCAL BRIGHT", false);
    const auto line = buildStatusLine(in);
    EXPECT_EQ(line.text, "PRESET SAVED | VOCAL BRIGHT");
    EXPECT_EQ(line.colour, green);
    EXPECT_EQ(line.noticeTicks, kStatusNoticeTicks - 1);
  }
}

TEST(StatusLineRules, AnInformationNoticeUnderRedCountsDownUnseenAndShowsForTheRestOnceTheLineLeavesRed) {
  auto in = liveIdle();
  in.sourceLearnState = 4;  // red
  in.notice = StatusNotice::posted("HARMONY KEY READY | A MINOR", false);
  for (int tick = 0; tick < 30; ++tick) {
    const auto line = buildStatusLine(in);
    ASSERT_EQ(line.text, "VOICE UNCERTAIN | USE A CLEANER VOCAL PASS") << tick;
    ASSERT_EQ(line.colour, red);
    // The count goes down even while red hides the notice, so time spent hidden is lost. After
    // these 30 ticks, kStatusNoticeTicks - 30 are left; the test therefore needs
    // kStatusNoticeTicks to be above 30.
    in.notice.ticks = line.noticeTicks;
  }
  EXPECT_EQ(in.notice.ticks, kStatusNoticeTicks - 30);

  in.sourceLearnState = 0;  // the line leaves red
  int shown = 0;
  // Runs 30 ticks longer than the notice has left. Those extra rounds check that the idle line
  // comes back and that the count rests at 0 instead of going negative.
  for (int tick = 0; tick < kStatusNoticeTicks; ++tick) {
    const auto line = buildStatusLine(in);
    if (line.text == "HARMONY KEY READY | A MINOR") {
      EXPECT_EQ(line.colour, green);
      ++shown;
    } else {
      EXPECT_EQ(line.text, "READY | WAITING FOR INPUT | IN -18.0 dB");
    }
    in.notice.ticks = line.noticeTicks;
  }
  EXPECT_EQ(shown, kStatusNoticeTicks - 30);
  EXPECT_EQ(in.notice.ticks, 0);
}

TEST(StatusLineRules, TwoNoticesInOneTickLeaveTheSecondWithAFreshCount) {
  auto in = liveIdle();
  in.notice = StatusNotice::posted("FIRST", true);
  // Leaves a nearly spent count behind, so that a second notice inheriting it would be noticed: it
  // would return 6 instead of kStatusNoticeTicks - 1.
  in.notice.ticks = 7;  // most of its time gone
  // Posting builds a whole new notice. Text, error flag and count are all replaced, which is why
  // the line is green although the first notice was an error.
  in.notice = StatusNotice::posted("IMPORTED | TAKE 3.WAV", false);
  const auto line = buildStatusLine(in);
  EXPECT_EQ(line.text, "IMPORTED | TAKE 3.WAV");
  EXPECT_EQ(line.colour, green);
  EXPECT_EQ(line.noticeTicks, kStatusNoticeTicks - 1);
}

// The lamps change over at 5000 and 7000 Hz. Exactly on those ties the lower lamp lights, and 1 Hz
// above them the next one does. Frequencies beyond either end, such as 3000 and 12000 Hz, light
// the outermost lamp.
TEST(StatusLineRules, DeEssLampsLightTheNearestFrequencyLowerOnATie) {
  struct Case {
    float hz;
    std::array<bool, 3> lamps;
  };
  for (const auto& c :
       {Case{5000.0f, {true, false, false}}, Case{7000.0f, {false, true, false}}, Case{7001.0f, {false, false, true}},
        Case{3000.0f, {true, false, false}}, Case{4999.0f, {true, false, false}}, Case{5001.0f, {false, true, false}},
        Case{6000.0f, {false, true, false}}, Case{12000.0f, {false, false, true}}}) {
    auto in = liveIdle();
    in.deEssFrequencyHz = c.hz;
    const auto line = buildStatusLine(in);
    // ASSERT, not EXPECT: the next line dereferences the optional, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(line.deEssLamps.has_value()) << c.hz;
    EXPECT_EQ(*line.deEssLamps, c.lamps) << c.hz;
  }
  // Under a notice too: the lamps follow the parameter whatever the text shows.
  auto in = liveIdle();
  in.deEssFrequencyHz = 8000.0f;
  in.notice = StatusNotice::posted("FAILED", true);
  // Compares the optional itself with an array; an empty optional compares unequal, so this also
  // fails if the lamps are missing. The extra parentheses keep the commas of the array type and
  // its braces from splitting the macro's arguments.
  EXPECT_EQ(buildStatusLine(in).deEssLamps, (std::array<bool, 3>{false, false, true}));

  // liveIdle() sets no frequency, and the result is an empty optional, which is different from
  // three lamps that are off.
  EXPECT_FALSE(buildStatusLine(liveIdle()).deEssLamps.has_value()) << "a missing parameter leaves the buttons";
}

TEST(StatusLineRules, LabelColoursCarryTheirAlphas) {
  struct Case {
    StatusColour colour;
    juce::uint32 rgb;
    // The background's alpha is the one that varies: red has 0x24, twice the 0x12 of the others.
    // Text and outline use 0xff and 0xb8 for all five colours.
    juce::uint8 backgroundAlpha;
  };
  for (const auto& c : {Case{amber, 0xd1b968, 0x12}, Case{sage, 0xa8b878, 0x12}, Case{green, 0xafc77c, 0x12},
                        Case{red, 0xef5959, 0x24}, Case{grey, 0xb9bdb2, 0x12}}) {
    const auto colours = statusLabelColours(c.colour);
    EXPECT_EQ(colours.text.getARGB(), 0xff000000u | c.rgb) << statusColourName(c.colour);
    EXPECT_EQ(colours.outline.getARGB(), 0xb8000000u | c.rgb) << statusColourName(c.colour);
    // Alpha is the top byte of an ARGB value. Widening to uint32 before the shift keeps the
    // arithmetic unsigned; for red, 0x24 shifted by 24 and joined with 0xef5959 gives 0x24ef5959.
    EXPECT_EQ(colours.background.getARGB(), (juce::uint32{c.backgroundAlpha} << 24) | c.rgb)
        << statusColourName(c.colour);
  }
}

TEST(StatusLineRules, ApplyingALineWritesTextColoursAndDescriptionOnlyWhenChanged) {
  juce::Label label;
  // The title is the label's fixed accessible name. applyStatusLine() must leave it alone and put
  // the changing text in the description, so the two are checked separately.
  label.setTitle("Source intelligence status");
  label.setText("READY | WAITING FOR INPUT", juce::dontSendNotification);

  StatusLine line;
  line.text = "NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -72.0 dB";
  line.colour = red;
  EXPECT_TRUE(applyStatusLine(label, line));
  EXPECT_EQ(label.getText(), line.text);
  EXPECT_EQ(label.getDescription(), line.text);
  EXPECT_EQ(label.getTitle(), "Source intelligence status");
  EXPECT_EQ(label.findColour(juce::Label::textColourId).getARGB(), 0xffef5959u);
  EXPECT_EQ(label.findColour(juce::Label::outlineColourId).getARGB(), 0xb8ef5959u);
  EXPECT_EQ(label.findColour(juce::Label::backgroundColourId).getARGB(), 0x24ef5959u);

  // The result tells whether anything was written, so applying the same line again has to return
  // false.
  EXPECT_FALSE(applyStatusLine(label, line)) << "an unchanged line must leave the label alone";

  // The text stays the same and just the colour differs, so comparing texts alone would miss this
  // change.
  line.colour = grey;
  EXPECT_TRUE(applyStatusLine(label, line));
  EXPECT_EQ(label.findColour(juce::Label::backgroundColourId).getARGB(), 0x12b9bdb2u);
}

TEST(StatusLineRules, SourceFlagsPrefixAndSilenceCount) {
  struct FlagCase {
    FileState file;
    bool fileMode, filePlays, audioFlows;
  };
  // The rows pin down three rules: file mode needs both the first and the second flag; a file
  // plays when all four are set; audio flows outside file mode or while the file plays. So {true,
  // true, false, true} is file mode without audio, as the file is not loaded.
  for (const auto& c : {FlagCase{{false, false, false, false}, false, false, true},
                        FlagCase{{false, true, true, true}, false, false, true},
                        FlagCase{{true, false, true, true}, false, false, true},
                        FlagCase{{true, true, false, false}, true, false, false},
                        FlagCase{{true, true, true, false}, true, false, false},
                        FlagCase{{true, true, false, true}, true, false, false},
                        FlagCase{{true, true, true, true}, true, true, true}}) {
    const auto flags = sourceFlags(c.file);
    EXPECT_EQ(flags.fileMode, c.fileMode);
    EXPECT_EQ(flags.filePlays, c.filePlays);
    EXPECT_EQ(flags.audioFlows, c.audioFlows);
  }

  // A prefix carries its own trailing separator, so it can go straight in front of a line. Kinds
  // other than 1 and 2 give an empty string and leave the line unchanged.
  EXPECT_EQ(inputKindPrefix(0), "");
  EXPECT_EQ(inputKindPrefix(1), "AUTO-DETECTED VOICE | ");
  EXPECT_EQ(inputKindPrefix(2), "AUTO-DETECTED MUSIC | ");
  EXPECT_EQ(inputKindPrefix(3), "");

  // -66 dB itself still counts as silent. One reading above it, such as -65.9, resets the count to
  // 0 however long the silence was.
  EXPECT_EQ(countSilence(0, -66.0f), 1);
  EXPECT_EQ(countSilence(12, -72.0f), 13);
  EXPECT_EQ(countSilence(299, -70.0f), 300);
  // The count stops at 300, far above the 90 the silence rule asks about, so a long silence cannot
  // overflow it.
  EXPECT_EQ(countSilence(300, -70.0f), 300);
  EXPECT_EQ(countSilence(300, -65.9f), 0);
  // A NaN reading is not treated as silence: it resets the count, just as a loud reading does.
  EXPECT_EQ(countSilence(40, std::numeric_limits<float>::quiet_NaN()), 0);

  // 91 ticks of silence from a live, idle start turn the line red on the 91st.
  auto in = liveIdle();
  in.inputMeterDb = -70.0f;
  // Counts before building, so tick n is judged with a count of n. The comparison checks both
  // directions at once: not red on ticks 1 to 90, and red on tick 91.
  for (int tick = 1; tick <= 91; ++tick) {
    in.silenceTicks = countSilence(in.silenceTicks, in.inputMeterDb);
    EXPECT_EQ(buildStatusLine(in).colour == red, tick == 91) << tick;
  }
}

}  // namespace
}  // namespace corvane::editor
