/*
 * Runs the pitch-correction planner over a text table and prints its decision for each row.
 * runPlanner collects scale and settings from the options, applySetting writes each --set pair
 * into the settings, and both go into the planner before the first row. A single planner then
 * takes the rows from a file or standard input in order, so what it remembers from one row can
 * affect the next.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "analysis/CorrectionPlanner.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runPlanner(const Arguments& args);

const Command kPlannerCommand{
    "planner", "[--root R] [--kind K] [--set key=value ...] [table.txt | -]",
    "runs the pitch-correction planner over a table of frames, one per line: `seconds midi confidence [voiced]` "
    "(voiced 1 or 0, default 1; # starts a comment); prints one line per frame. Keys: hardMode, strength, "
    "rangeCents, retuneMs, transitionProtect, vibratoKeep, hysteresisCents, transitionCentsPerSecond, "
    "confidenceThreshold, confidenceRamp, noteHoldMs",
    runPlanner};

// Returns whether the key is known. The comma operator does the assignment and then yields true,
// so a value of 0 still counts as applied.
bool applySetting(dsp::CorrectionSettings& s, const std::string& key, double value) {
  // The conversion to an integer drops the fraction, so 1.9 is stored as 1.
  if (key == "hardMode") return s.hardMode = static_cast<std::int32_t>(value), true;
  if (key == "strength") return s.strength = value, true;
  if (key == "rangeCents") return s.rangeCents = value, true;
  if (key == "retuneMs") return s.retuneMs = value, true;
  if (key == "transitionProtect") return s.transitionProtect = value, true;
  if (key == "vibratoKeep") return s.vibratoKeep = value, true;
  if (key == "hysteresisCents") return s.hysteresisCents = value, true;
  if (key == "transitionCentsPerSecond") return s.transitionCentsPerSecond = value, true;
  if (key == "confidenceThreshold") return s.confidenceThreshold = value, true;
  if (key == "confidenceRamp") return s.confidenceRamp = value, true;
  if (key == "noteHoldMs") return s.noteHoldMs = value, true;
  return false;
}

int runPlanner(const Arguments& args) {
  long long root = 0;
  long long kind = 0;
  dsp::CorrectionSettings settings;
  // A dash stands for standard input and is also the default when no path is given.
  std::string path = "-";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--root" && i + 1 < args.size()) {
      if (!parseInt(args[++i], root) || root < -1000 || root > 1000)
        return usageError(kPlannerCommand, "--root needs a whole number.");
    } else if (args[i] == "--kind" && i + 1 < args.size()) {
      if (!parseInt(args[++i], kind) || kind < 0 || kind > 7)
        return usageError(kPlannerCommand, "--kind needs a whole number from 0 to 7.");
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& kv = args[++i];
      // Splits at the first equals sign: "retuneMs=20" gives the key retuneMs and the value 20.
      // The value is parsed before the key is applied, so a bad number leaves the settings
      // untouched.
      const auto eq = kv.find('=');
      double value = 0.0;
      if (eq == std::string::npos || !parseDouble(kv.substr(eq + 1), value) ||
          !applySetting(settings, kv.substr(0, eq), value))
        return usageError(kPlannerCommand, "Unknown setting or value \"" + kv + "\".");
    } else {
      // If several paths are given, the last one wins.
      path = args[i];
    }
  }
  std::ifstream file;
  if (path != "-") {
    file.open(path);
    if (!file) {
      std::cerr << "The file " << path << " cannot be read.\n";
      return 1;
    }
  }
  // Both sources are read through one reference, so the loop below does not depend on which was
  // chosen.
  std::istream& in = path == "-" ? std::cin : file;

  dsp::CorrectionPlanner planner;
  planner.setScale(dsp::Scale(static_cast<int>(root), static_cast<dsp::ScaleKind>(kind)));
  planner.setSettings(settings);
  std::string line;
  int lineNumber = 0;
  int frames = 0;
  while (std::getline(in, line)) {
    // Counts every line, comments and blanks included, so that an error message matches the
    // position in the table; frames counts only rows that reached the planner.
    ++lineNumber;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string dtText, midiText, confidenceText, voicedText = "1";
    // Nothing left after the comment is cut means a blank or comment-only line, which is skipped
    // and gives no output.
    if (!(fields >> dtText)) continue;
    double dt = 0.0, midi = 0.0, confidence = 0.0, voiced = 1.0;
    // The fourth column is parsed only if it is present; otherwise voiced keeps its 1.0, so "0.01
    // 60.2 0.9" is a voiced frame. Text after the fourth column is not looked at.
    if (!(fields >> midiText >> confidenceText) || !parseDouble(dtText, dt) || !parseDouble(midiText, midi) ||
        !parseDouble(confidenceText, confidence) || ((fields >> voicedText) && !parseDouble(voicedText, voiced))) {
      // Stops at the first bad row. Lines for earlier frames are already printed, but the closing
      // frame count is not.
      std::cerr << "Line " << lineNumber << " is not `seconds midi confidence [voiced]`.\n";
      return 1;
    }
    analysis::PitchEstimate estimate;
    estimate.midiNote = midi;
    estimate.confidence = confidence;
    estimate.voiced = voiced >= 0.5;
    // The first column goes to the planner as it stands; no difference is taken between rows.
    const dsp::CorrectionFrame f = planner.update(estimate, dt);
    std::printf("frame=%d target=%.9g correction_cents=%.9g ratio=%.9g active=%d transition=%d\n", frames, f.targetNote,
                f.correctionCents, f.pitchRatio, f.active ? 1 : 0, f.transition ? 1 : 0);
    ++frames;
  }
  print("frames", frames);
  return 0;
}

const Registrar registrar(kPlannerCommand);

}  // namespace
}  // namespace corvane::probe
