/*
 * Finds the key, mode and tempo of a mono or stereo file. runMusic feeds the profiler in blocks in
 * one of two ways: as a full-source capture that is opened before the first block, or, with
 * --live, without opening one, so that the profiler can end by itself. Both ways go through the
 * same finishing call before the readouts are printed.
 */
#include <algorithm>
#include <iostream>

#include "analysis/MusicProfiler.h"
#include "analysis/NoteNames.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runMusic(const Arguments& args);

const Command kMusicCommand{"music", "FILE [--seconds S] [--live]",
                            "key, mode and tempo of a mono or stereo file measured as a whole (a capture); "
                            "--live ends on its own after S seconds (12 unless given) as a music learn does",
                            runMusic};

int runMusic(const Arguments& args) {
  std::string file;
  double seconds = 12.0;
  bool live = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A trailing --seconds without a value does not match here; it is then taken as the file name,
    // or refused if a file was already given.
    if (args[i] == "--seconds" && i + 1 < args.size()) {
      if (!parseDouble(args[++i], seconds)) return usageError(kMusicCommand, "--seconds needs a number.");
    } else if (args[i] == "--live") {
      // The flag only decides whether a capture is opened below; --seconds reaches prepare in both
      // modes.
      live = true;
    } else if (file.empty()) {
      // The first free argument is the file; a second one is an error rather than a replacement.
      file = args[i];
    } else {
      return usageError(kMusicCommand, "Give one audio file.");
    }
  }
  if (file.empty()) return usageError(kMusicCommand, "Give one audio file.");
  Audio audio;
  std::string error;
  if (!readAudio(file, audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can be measured.\n";
    return 1;
  }
  analysis::MusicProfiler profiler;
  profiler.prepare(audio.sampleRate, seconds);
  if (!live) profiler.beginFullSourceCapture();
  constexpr std::size_t kBlock = 4096;
  // The finished flag is looked at between blocks, so a live run stops on a block boundary, in
  // steps of about 85 ms at 48000 Hz. Frames after that point are not fed.
  for (std::size_t start = 0; start < audio.frames() && !profiler.finished; start += kBlock) {
    const std::size_t n = std::min(kBlock, audio.frames() - start);
    const std::span<const float> left(audio.channels[0].data() + start, n);
    if (audio.channels.size() == 2)
      profiler.process(left, std::span<const float>(audio.channels[1].data() + start, n));
    else
      profiler.process(left);
  }
  // A live run whose file is shorter than its window ends like a capture cut short.
  profiler.finishFullSourceCapture();
  print("sample_rate", profiler.sampleRate());
  print("analysis_seconds", profiler.analysisSeconds());
  print("progress", profiler.progress());
  // A negative tonic means no key was found. The number is printed as it is, while the name
  // becomes "none" so that the table is not indexed below zero.
  print("key_tonic", static_cast<int>(profiler.keyTonic));
  print("key_name",
        profiler.keyTonic >= 0 ? analysis::kNoteNames[static_cast<std::size_t>(profiler.keyTonic)] : "none");
  // Anything other than major or minor prints as "none".
  print("mode", profiler.mode == analysis::MusicMode::Major   ? "major"
                : profiler.mode == analysis::MusicMode::Minor ? "minor"
                                                              : "none");
  print("key_confidence", profiler.keyConfidence);
  print("bpm", profiler.bpm);
  print("tempo_confidence", profiler.tempoConfidence);
  return 0;
}

const Registrar registrar(kMusicCommand);

}  // namespace

}  // namespace corvane::probe
