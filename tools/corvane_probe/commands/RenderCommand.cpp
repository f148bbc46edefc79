/*
 * Renders a file through the complete processor without a window or device and writes the result
 * as a WAV file. parse fills Options, runRender restores a saved state, applies single settings on
 * top, prepares the processor and then sends the audio through it block by block. Between blocks
 * it calls the timer callback according to the amount of audio processed. Levels measured on the
 * way and the processor's own readouts are printed once the file is written.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "processor/PluginProcessor.h"
#include "tools/corvane_probe/ParameterSettings.h"
#include "tools/corvane_probe/ProbeCommand.h"

// The render command drives the processor the way a host does, timer included.
struct ProcessorInternals {
  static void tick(CorvaneMelodrixAudioProcessor& p) { p.timerCallback(); }
};

namespace corvane::probe {
namespace {

int runRender(const Arguments& args);

const Command kRenderCommand{
    "render", "in.wav out.wav [--rate R] [--block N] [--set id=value ...] [--state file] [--nonrealtime]",
    "the whole processor over a mono or stereo file, headless: stereo layout, one processBlock per block, the "
    "timer every 50 ms of audio; writes the output as 32-bit float WAV and prints latency, levels and readouts",
    runRender};

struct Options {
  std::string input, output;
  // Zero means the rate of the input file is used.
  double rate = 0.0;
  int block = 512;
  ParameterSettings settings;
  std::string state;
  bool nonRealtime = false;
};

// Returns 0 when options is completely filled, otherwise the status of usageError, which runRender
// returns directly.
int parse(const Arguments& args, Options& options) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    // Checked inside each branch, so an option missing its value gets its own message instead of
    // being taken for a file name.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--rate") {
      if (!hasValue || !parseDouble(args[++i], options.rate) || !(options.rate > 0.0))
        return usageError(kRenderCommand, "--rate takes a positive number.");
    } else if (arg == "--block") {
      long long block = 0;
      if (!hasValue || !parseInt(args[++i], block) || block < 1 || block > 65536)
        return usageError(kRenderCommand, "--block takes a whole number from 1 to 65536.");
      options.block = static_cast<int>(block);
    } else if (arg == "--set") {
      if (!hasValue || !addSetting(args[++i], options.settings))
        return usageError(kRenderCommand, "--set takes id=value.");
    } else if (arg == "--state") {
      if (!hasValue) return usageError(kRenderCommand, "--state takes a file.");
      options.state = args[++i];
    } else if (arg == "--nonrealtime") {
      // The prefix test below sees only options that no branch above knows; an argument with a
      // single dash still counts as a file name.
      options.nonRealtime = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usageError(kRenderCommand, "Unknown option " + arg + ".");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usageError(kRenderCommand, "Give an input and an output file.");
  options.input = positional[0];
  options.output = positional[1];
  return 0;
}

bool writeFloatWav(const std::string& path, const juce::AudioBuffer<float>& buffer, double rate) {
  const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)));
  // A JUCE file stream opens an existing file at its end, so an old file has to go first or the
  // new data would be added after it.
  file.deleteFile();
  auto stream = file.createOutputStream();
  if (stream == nullptr) return false;
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(buffer.getNumChannels()), 32, {}, 0));
  // On failure the stream still belongs to its unique_ptr and is freed on return; release is
  // called only once a writer exists.
  if (writer == nullptr) return false;
  stream.release();  // the writer owns it now
  return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// The logarithm of zero has no finite value, so silence is reported as -120. Otherwise a ratio of
// 0.5 gives about -6.02 dB.
double levelDb(double value) { return value > 0.0 ? 20.0 * std::log10(value) : -120.0; }

int runRender(const Arguments& args) {
  Options options;
  if (const int status = parse(args, options); status != 0) return status;

  Audio audio;
  std::string error;
  if (!readAudio(options.input, audio, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  // The chain processes mono and stereo: a source of more channels is refused, not rendered.
  if (const auto refusal = CorvaneMelodrixAudioProcessor::chainChannelRefusal(static_cast<int>(audio.channels.size()));
      refusal.isNotEmpty()) {
    std::cerr << refusal << '\n';
    return 1;
  }
  // Samples are not converted: --rate only changes the rate at which the processor runs and the
  // output is labelled. A 44100 Hz file with --rate 48000 plays faster and higher.
  const double rate = options.rate > 0.0 ? options.rate : audio.sampleRate;
  const int frames = static_cast<int>(audio.frames());

  // The processor starts its timer: it needs the message manager, not a window or a device. The
  // timer is driven here by hand, on audio time, so a render gives the same result however fast
  // it runs.
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor processor;
  processor.setNonRealtime(options.nonRealtime);
  if (!options.state.empty()) {
    juce::MemoryBlock state;
    if (!juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.state)).loadFileAsData(state)) {
      std::cerr << "Could not read the state file.\n";
      return 1;
    }
    // The state comes before the --set values, so single settings override what the file restores.
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  }
  if (const auto unknown = applySettings(processor, options.settings))
    return usageError(kRenderCommand, "Unknown parameter " + *unknown + ".");
  // The layout is stereo even for a mono source, and is set along with the rate and block size
  // before prepareToPlay.
  processor.setPlayConfigDetails(2, 2, rate, options.block);
  processor.prepareToPlay(rate, options.block);

  juce::AudioBuffer<float> output(2, frames);
  juce::AudioBuffer<float> block(2, options.block);
  juce::MidiBuffer midi;
  // 50 ms of audio in samples, 2400 at 48000 Hz.
  const auto samplesPerTick = static_cast<std::int64_t>(std::llround(0.05 * rate));
  std::int64_t untilTick = samplesPerTick;
  int blocks = 0, ticks = 0;
  double inputPeak = 0.0;
  for (int start = 0; start < frames; start += options.block) {
    const int n = std::min(options.block, frames - start);
    // Resized to n so that the processor sees only real samples in a short last block; the final
    // argument lets the buffer reuse its memory.
    block.setSize(2, n, false, false, true);
    for (int ch = 0; ch < 2; ++ch) {
      // The index is limited to the last channel, so a mono source feeds both sides.
      const auto& source =
          audio.channels[std::min<std::size_t>(static_cast<std::size_t>(ch), audio.channels.size() - 1)];
      block.copyFrom(ch, 0, source.data() + start, n);
      // Taken before processBlock, which overwrites the block in place.
      inputPeak = std::max(inputPeak, static_cast<double>(block.getMagnitude(ch, 0, n)));
    }
    processor.processBlock(block, midi);
    // Copied to the same position it was read from. The output is neither shifted nor lengthened
    // by the latency, so latency_samples is needed to line it up with the input.
    for (int ch = 0; ch < 2; ++ch) output.copyFrom(ch, start, block, ch, 0, n);
    ++blocks;
    // The remainder is carried over, so ticks do not drift against the audio. With 2400 samples
    // per tick and blocks of 512, the fifth block brings the counter to -160; one tick fires and
    // 2240 remain. A block longer than a tick can fire several.
    for (untilTick -= n; untilTick <= 0; untilTick += samplesPerTick) {
      ProcessorInternals::tick(processor);
      ++ticks;
    }
  }
  if (!writeFloatWav(options.output, output, rate)) {
    std::cerr << "Could not write the output file.\n";
    return 1;
  }
  processor.releaseResources();

  double sum = 0.0, outputPeak = 0.0;
  for (int ch = 0; ch < 2; ++ch) {
    outputPeak = std::max(outputPeak, static_cast<double>(output.getMagnitude(ch, 0, frames)));
    // Squares of both channels go into one sum, which is why the RMS below divides by twice the
    // frame count.
    for (int i = 0; i < frames; ++i) sum += static_cast<double>(output.getSample(ch, i)) * output.getSample(ch, i);
  }
  print("rate", rate);
  print("block", options.block);
  print("frames", frames);
  print("channels", 2);
  print("blocks", blocks);
  print("timer_ticks", ticks);
  print("nonrealtime", options.nonRealtime);
  print("latency_samples", processor.getLatencySamples());
  print("latency_ms", static_cast<double>(processor.latencyMs.load()));
  print("oversampling_factor", processor.oversamplingFactor.load());
  print("input_peak_dbfs", levelDb(inputPeak));
  print("output_peak_dbfs", levelDb(outputPeak));
  // An empty file would divide by zero, so it is reported at the silence level instead.
  print("output_rms_dbfs", frames > 0 ? levelDb(std::sqrt(sum / (2.0 * frames))) : -120.0);
  print("input_meter_db", static_cast<double>(processor.inputMeterDb.load()));
  print("output_meter_db", static_cast<double>(processor.outputMeterDb.load()));
  print("gain_reduction_db", static_cast<double>(processor.gainReductionDb.load()));
  print("pitch_hz", static_cast<double>(processor.pitchReadout.pitchHz.load()));
  print("reference_analyses", static_cast<std::int64_t>(processor.referenceAnalysisCount.load()));
  print("reference_match_index", processor.referenceMatchIndex.load());
  print("reference_match_confidence", static_cast<double>(processor.referenceMatchConfidence.load()));
  print("processed_blocks", static_cast<std::int64_t>(processor.processedBlockCount.load()));
  return 0;
}

const Registrar kRegistrar(kRenderCommand);

}  // namespace
}  // namespace corvane::probe
