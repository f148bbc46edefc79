/*
 * Keeps the list of stage adapters, turns setting text into typed values, and runs one stage over
 * a file. runStage finds the adapter by name, reads the input, then calls create, prepare, set for
 * each key, start and process in that order, so settings reach a prepared stage before it starts.
 * The audio is processed in place and the same buffers are written out. A refused setting ends the
 * run before the output file is touched.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include "dsp/DspConventions.h"
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/corvane_probe/ProbeStage.h"

namespace corvane::probe {

namespace {
// The list is built on first use, so a registration made while static objects of other files are
// being set up finds it ready, whatever order the files start in.
std::vector<StageAdapter>& stageRegistry() {
  static std::vector<StageAdapter> list;
  return list;
}
}  // namespace

void registerStage(const StageAdapter& adapter) { stageRegistry().push_back(adapter); }
const std::vector<StageAdapter>& stages() { return stageRegistry(); }

bool parseSetting(const std::string& value, double& out) { return parseDouble(value, out); }

bool parseSetting(const std::string& value, bool& out) {
  // The comma expression stores the value and returns true, which here means the text was
  // understood; "off" also returns true, with out set to false.
  if (value == "1" || value == "true" || value == "on") return out = true, true;
  if (value == "0" || value == "false" || value == "off") return out = false, true;
  return false;
}

bool parseSetting(const std::string& value, float& out) {
  double v = 0.0;
  if (!parseDouble(value, v)) return false;
  out = static_cast<float>(v);
  return true;
}

bool parseSetting(const std::string& value, int& out) {
  double v = 0.0;
  // Goes through double, so 2.0 counts as whole while 2.5 is refused. The range test comes before
  // the cast and is written so that NaN fails it too.
  if (!parseDouble(value, v) || !(v >= -1e6 && v <= 1e6) || v != std::floor(v)) return false;
  out = static_cast<int>(v);
  return true;
}

// Takes exactly nine items: a tenth stops the loop and fewer fail after it. Values are gathered in
// a local array so that out stays as it was on failure.
bool parseSetting(const std::string& value, std::array<double, 9>& out) {
  std::stringstream stream(value);
  std::string item;
  std::size_t count = 0;
  std::array<double, 9> values{};
  while (std::getline(stream, item, ',')) {
    if (count >= values.size() || !parseSetting(item, values[count])) return false;
    ++count;
  }
  if (count != values.size()) return false;
  out = values;
  return true;
}

namespace {

bool writeWav(const std::string& path, const Audio& audio, std::string& error) {
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
  // JUCE opens an existing file for appending, so the old one is removed first.
  file.deleteFile();
  std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
  if (stream == nullptr) {
    error = "The file " + path + " cannot be written.";
    return false;
  }
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), audio.sampleRate, static_cast<unsigned int>(audio.channels.size()), 32, {}, 0));
  if (writer == nullptr) {
    error = "No WAV writer for this layout.";
    return false;
  }
  // The writer now owns the stream; without the release both would delete it. Until here the
  // unique_ptr still frees it if no writer was made.
  stream.release();
  std::vector<const float*> pointers;
  for (const auto& channel : audio.channels) pointers.push_back(channel.data());
  if (!writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()),
                                    static_cast<int>(audio.frames()))) {
    error = "Writing " + path + " failed.";
    return false;
  }
  return true;
}

int runStage(const Arguments& args);

const Command kStageCommand{
    "stage", "NAME [--rate R] [--block N] [--set key=value ...] in.wav out.wav",
    "runs one processing stage over a mono or stereo file (linked stereo) and prints its readouts; "
    "`stage list` names the stages and their keys",
    runStage};

int runStage(const Arguments& args) {
  if (!args.empty() && args[0] == "list") {
    // Sorted in a copy, since the registry is const here and its order is that of registration.
    auto list = stages();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& s : list) std::cout << s.name << ": " << s.keys << '\n';
    return 0;
  }
  if (args.size() < 3) return usageError(kStageCommand, "Missing arguments.");
  const StageAdapter* adapter = nullptr;
  // Runs through the whole list, so the last of two adapters with the same name wins. The pointer
  // refers into the registry's vector and could dangle if a stage were registered later.
  for (const auto& s : stages())
    if (args[0] == s.name) adapter = &s;
  if (adapter == nullptr) return usageError(kStageCommand, "Unknown stage \"" + args[0] + "\".");

  double rate = 0.0;
  long long block = 512;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--rate" && i + 1 < args.size()) {
      if (!parseDouble(args[++i], rate)) return usageError(kStageCommand, "--rate needs a number.");
    } else if (args[i] == "--block" && i + 1 < args.size()) {
      if (!parseInt(args[++i], block) || block < 1 || block > 65536)
        return usageError(kStageCommand, "--block needs a whole number from 1 to 65536.");
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& kv = args[++i];
      const auto eq = kv.find('=');
      if (eq == std::string::npos) return usageError(kStageCommand, "--set needs key=value.");
      // Splits at the first equals sign, so a=b=c gives key a and value b=c.
      settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usageError(kStageCommand, "Give one input and one output file.");

  Audio audio;
  std::string error;
  if (!readAudio(files[0], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  if (audio.channels.size() > 2) {
    std::cerr << "Only mono and stereo files can run through a stage.\n";
    return 1;
  }
  if (rate <= 0.0) rate = audio.sampleRate;

  auto stage = adapter->create();
  const int channels = static_cast<int>(audio.channels.size());
  stage->prepare(rate, channels);
  for (const auto& [key, value] : settings) {
    if (!stage->set(key, value)) {
      std::cerr << "The stage " << adapter->name << " does not accept " << key << '=' << value
                << ". Keys: " << adapter->keys << '\n';
      return 2;
    }
  }
  stage->start();

  // Run the file plus the stage's latency of silence, then drop the latency from the front so the
  // output lines up with the input.
  const auto latency = static_cast<std::size_t>(std::max(stage->latencySamples(), 0));
  const std::size_t frames = audio.frames();
  // With 1000 frames, a latency of 64 and blocks of 512, the loop handles 512, 512 and 40 frames;
  // dropping the first 64 leaves 1000 again.
  for (auto& channel : audio.channels) channel.resize(frames + latency, 0.0f);
  // Needs a name so that it lives until the function returns; a temporary would end before the
  // loop.
  const dsp::ScopedDenormalFlush flush;
  for (std::size_t start = 0; start < frames + latency; start += static_cast<std::size_t>(block)) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(block), frames + latency - start);
    std::span<float> left(audio.channels[0].data() + start, n);
    std::span<float> right = channels > 1 ? std::span<float>(audio.channels[1].data() + start, n) : std::span<float>();
    stage->process(left, right);
  }
  for (auto& channel : audio.channels)
    channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(latency));

  print("stage", adapter->name);
  print("sample_rate", rate);
  print("channels", channels);
  print("frames", frames);
  stage->printReadouts();
  if (!writeWav(files[1], audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  return 0;
}

const Registrar registrar(kStageCommand);

}  // namespace
}  // namespace corvane::probe
