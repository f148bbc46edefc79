/*
 * Cuts one mono signal into frames and prints a pitch line for each. The signal is either a chosen
 * channel or the mean of all of them. The frame length sets up the detector and gives the default
 * hop, so it is settled first. Each estimate comes from one process call on its own frame, and the
 * loop also counts frames and voiced frames for the totals at the end.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <span>
#include <vector>

#include "analysis/YinPitchDetector.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

int runYin(const Arguments& args);

const Command kYinCommand{
    "yin", "[--frame N] [--hop N] [--channel C] in.wav",
    "YIN pitch of each frame of a file, one line per frame (frame start in samples and seconds, frequency, "
    "MIDI note, confidence, level, periodicity, voiced); the default frame is the shortest power of two "
    "holding two periods of 55 Hz, the default hop an eighth of it; channels are averaged unless one is chosen",
    runYin};

int runYin(const Arguments& args) {
  long long frame = 0;
  long long hop = 0;
  long long channel = -1;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--frame" && i + 1 < args.size()) {
      // 0 stays free as the mark for "not given", since the option accepts nothing below 32.
      if (!parseInt(args[++i], frame) || frame < 32 || frame > (1 << 20))
        return usageError(kYinCommand, "--frame needs a whole number from 32 to 1048576.");
    } else if (args[i] == "--hop" && i + 1 < args.size()) {
      if (!parseInt(args[++i], hop) || hop < 1 || hop > (1 << 20))
        return usageError(kYinCommand, "--hop needs a whole number from 1 to 1048576.");
    } else if (args[i] == "--channel" && i + 1 < args.size()) {
      if (!parseInt(args[++i], channel) || channel < 0)
        return usageError(kYinCommand, "--channel needs a channel number from 0.");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usageError(kYinCommand, "Give one input file.");

  Audio audio;
  std::string error;
  if (!readAudio(files[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  // Can only be checked once the file is read. The size is cast to signed because -1, meaning
  // average, would otherwise turn into a huge unsigned number and be refused.
  if (channel >= static_cast<long long>(audio.channels.size())) {
    std::cerr << "The file has " << audio.channels.size() << " channel(s); there is no channel " << channel << ".\n";
    return 1;
  }
  if (frame == 0) {
    // Doubles from 32 until the frame spans two periods of 55 Hz: at 44100 Hz that is about 1603.6
    // samples, so 2048, and the default hop becomes 256. The upper bound stops the doubling at
    // 1048576.
    frame = 32;
    while (static_cast<double>(frame) < 2.0 * audio.sampleRate / 55.0 && frame < (1 << 20)) frame *= 2;
  }
  if (hop == 0) hop = std::max(1LL, frame / 8);

  const std::size_t frames = audio.frames();
  std::vector<float> mono(frames, 0.0f);
  if (channel >= 0) {
    mono = audio.channels[static_cast<std::size_t>(channel)];
  } else {
    const double scale = 1.0 / static_cast<double>(audio.channels.size());
    for (std::size_t n = 0; n < frames; ++n) {
      double sum = 0.0;
      for (const auto& c : audio.channels) sum += c[n];
      mono[n] = static_cast<float>(sum * scale);
    }
  }

  analysis::YinPitchDetector detector;
  detector.prepare(audio.sampleRate, static_cast<std::uint64_t>(frame));
  print("sample_rate", audio.sampleRate);
  print("frame", static_cast<std::int64_t>(frame));
  print("hop", static_cast<std::int64_t>(hop));
  std::size_t count = 0;
  std::size_t voiced = 0;
  const auto frameLength = static_cast<std::size_t>(frame);
  // Only whole frames are measured and a shorter tail is left out. With 5000 samples, a frame of
  // 2048 and a hop of 256 the last start is 2816, giving 12 lines; a file shorter than one frame
  // gives none.
  for (std::size_t start = 0; start + frameLength <= frames; start += static_cast<std::size_t>(hop)) {
    const auto e = detector.process(std::span<const float>(mono.data() + start, frameLength));
    std::printf(
        "start=%zu time=%.9g frequency_hz=%.9g midi=%.9g confidence=%.9g level_db=%.9g periodicity=%.9g "
        "voiced=%d\n",
        start, static_cast<double>(start) / audio.sampleRate, e.frequencyHz, e.midiNote, e.confidence, e.levelDb,
        e.periodicity, e.voiced ? 1 : 0);
    ++count;
    voiced += e.voiced ? 1 : 0;
  }
  print("frames", count);
  print("voiced_frames", voiced);
  return 0;
}

const Registrar registrar(kYinCommand);

}  // namespace
}  // namespace corvane::probe
