// corvane_plugin_host latency-table BUNDLE [FAMILY]: the plug-in's delay, measured by a click and
// by the cross-correlation of a noise burst, against the latency the host reads from it, over the
// prepare sequences a host may use: one prepare, re-prepares at the same and at other rates, fixed,
// odd, empty and changing block sizes, oversampling chosen before and during playback, bypass,
// reset, saved states restored before and after the prepare, an exporter's offline run, mono
// layouts, and blocks played on an audio thread of their own. Prints the cases and the equal ones
// per sequence, in how many blocks each oversampling change reached the audio and the host, and
// every disagreement; exits 1 unless every case agreed. FAMILY runs one family of sequences alone.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/plugin_host/HostedPlugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace corvane::probe {
namespace {

using namespace Steinberg;

extern const Command kLatencyTable;

constexpr int kChannels = 2;
// One probe: a click at kClickAt, a noise burst over [kNoiseFrom, kNoiseTo), silence after it long
// enough for every latency the plug-in can report (its largest, at 96 kHz with 4x oversampling,
// stays far under kMaxLag).
constexpr int kClickAt = 1024;
constexpr int kNoiseFrom = 3072;
constexpr int kNoiseTo = 5120;
constexpr int kMaxLag = 1024;
constexpr int kMinLag = -512;
constexpr int kProbeLength = kNoiseTo + kMaxLag + 512;
constexpr float kClickLeft = 0.5f;
constexpr float kClickRight = -0.25f;
// A click train for bypass toggled between blocks: one click per period, longer than any latency.
constexpr int kTrainPeriod = 1024;
// The plug-in's timer ticks every 50 ms: a change it applies has landed after a few ticks, in
// milliseconds or in 512-sample blocks played in real time at 48 kHz.
constexpr int kTimerTicksMs = 160;
constexpr int kSettleBlocks = 10;
constexpr int kNotificationMs = 1000;
constexpr int kTransitionMaxBlocks = 200;

/** The host's transport, as the plug-in reads it through the process context. */
class HostTransport final : public juce::AudioPlayHead {
 public:
  [[nodiscard]] juce::Optional<PositionInfo> getPosition() const override {
    PositionInfo info;
    info.setIsPlaying(playing);
    info.setTimeInSamples(position);
    info.setBpm(120.0);
    return info;
  }
  bool playing = false;
  juce::int64 position = 0;
};

/** Block sizes that repeat in turn. */
struct Pattern {
  std::string name;
  std::vector<int> sizes;
};

/** The fixed sizes from 32 up to the prepared maximum, odd sizes, and sizes that change on every call. */
std::vector<Pattern> patternsFor(int maxBlock) {
  std::vector<Pattern> patterns;
  for (int size = 32; size <= 8192; size *= 2)
    if (size <= maxBlock) patterns.push_back({"fixed" + std::to_string(size), {size}});
  // An empty call among them, as hosts make to pass parameters alone.
  std::vector<int> odd;
  for (const int size : {maxBlock - 1, 1, 0, 17, 331, maxBlock, 3})
    if (size >= 0 && size <= maxBlock) odd.push_back(size);
  patterns.push_back({"odd", odd});
  juce::Random random(maxBlock);
  std::vector<int> changing(64);
  for (auto& size : changing) size = 1 + random.nextInt(maxBlock);
  patterns.push_back({"changing", changing});
  return patterns;
}

/** The reduced set a sequence measures after each of its steps. */
std::vector<Pattern> shortPatternsFor(int maxBlock) {
  auto all = patternsFor(maxBlock);
  return {all[all.size() - 3], all[all.size() - 2], all.back()};
}

/** The delays one probe showed, and the latency the host read before and after it. */
struct ProbeResult {
  int clickLeft = 0, clickRight = 0, correlationLeft = 0, correlationRight = 0;
  int hostLatency = 0, pluginLatency = 0, hostLatencyAfter = 0;
  bool bitIdentical = false;
  [[nodiscard]] bool equal() const {
    return clickLeft == hostLatency && clickRight == hostLatency && correlationLeft == hostLatency &&
           correlationRight == hostLatency && pluginLatency == hostLatency && hostLatencyAfter == hostLatency;
  }
  [[nodiscard]] std::string describe() const {
    std::ostringstream text;
    text << "click=" << clickLeft << "," << clickRight << " correlation=" << correlationLeft << "," << correlationRight
         << " host=" << hostLatency << "->" << hostLatencyAfter << " plugin=" << pluginLatency;
    return text.str();
  }
};

int peakIndex(const std::vector<float>& signal, int from, int to) {
  int best = from;
  for (int i = from; i < to; ++i)
    if (std::abs(signal[static_cast<std::size_t>(i)]) > std::abs(signal[static_cast<std::size_t>(best)])) best = i;
  return best;
}

/** The lag at which the output matches the input's noise burst best. */
int correlationLag(const std::vector<float>& in, const std::vector<float>& out) {
  int bestLag = kMinLag;
  double best = -1.0;
  for (int lag = kMinLag; lag < kMaxLag; ++lag) {
    double sum = 0.0;
    for (int n = kNoiseFrom; n < kNoiseTo; ++n)
      sum += static_cast<double>(in[static_cast<std::size_t>(n)]) * out[static_cast<std::size_t>(n + lag)];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return bestLag;
}

/** Whether the first `channels` outputs are the inputs exactly, `latency` samples later: at the
    defaults the chain is a pure delay. */
bool isDelayedCopy(const std::array<std::vector<float>, kChannels>& in,
                   const std::array<std::vector<float>, kChannels>& out, int latency, int channels) {
  if (latency < 0) return false;
  const auto delay = static_cast<std::size_t>(latency);
  for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
    for (std::size_t n = 0; n < std::min(in[c].size() + delay, out[c].size()); ++n)
      if (out[c][n] != (n < delay ? 0.0f : in[c][n - delay])) return false;
  return true;
}

/** One hosted instance, driven as a host drives it. */
class Bench {
 public:
  bool load(const std::string& bundle, double rate, juce::String& error) {
    if (!hosted.load(bundle, rate, 512, error)) return false;
    plugin().setPlayHead(&transport);
    for (auto* parameter : plugin().getParameters())
      if (parameter->getName(64) == "Oversampling") oversampling = parameter;
    if (oversampling == nullptr) error = "The plug-in has no oversampling parameter.";
    return oversampling != nullptr;
  }

  [[nodiscard]] juce::AudioPluginInstance& plugin() const { return hosted.instance(); }

  /** The latency the host holds, which the framework's host updates when the plug-in says so. */
  [[nodiscard]] int hostLatency() const { return plugin().getLatencySamples(); }

  /** The latency the plug-in answers when asked directly, as a host does after it is told. */
  [[nodiscard]] int pluginLatency() const {
    int latency = -1;
    withAudioProcessor(
        [&](Vst::IAudioProcessor& processor) { latency = static_cast<int>(processor.getLatencySamples()); });
    return latency;
  }

  /** Stops and restarts processing without deactivating, as hosts do when the transport stops or
      jumps (the plug-in resets its stages). */
  void cycleProcessing() {
    withAudioProcessor([](Vst::IAudioProcessor& processor) {
      processor.setProcessing(false);
      processor.setProcessing(true);
    });
  }

  /** Serves the host's message loop for `ms`. */
  static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

  /** Serves the host's message loop until the latency the host holds is the one the plug-in
      answers, after `atLeastMs` (a change the plug-in's timer applies needs a few ticks). */
  void settle(int atLeastMs = 0) const {
    pump(atLeastMs);
    for (int waited = 0; hostLatency() != pluginLatency() && waited < kNotificationMs; waited += 5) pump(5);
  }

  /** Prepares as a host does; unless told not to, waits for the host to hear of the latency. */
  void prepare(double rate, int maxBlock, bool settled = true) {
    plugin().prepareToPlay(rate, maxBlock);
    sampleRate = rate;
    preparedMax = maxBlock;
    if (settled) settle();
  }
  void release() { plugin().releaseResources(); }
  void reset() {
    plugin().reset();
    settle();
  }
  /** The host's parameter: the plug-in receives the value with the next block. */
  void setOversampling(int choice) { oversampling->setValue(static_cast<float>(choice) / 2.0f); }
  /** One block of silence, so a parameter set by the host reaches the plug-in. */
  void deliverParameters() {
    juce::AudioBuffer<float> block(kChannels, std::min(preparedMax, 64));
    block.clear();
    juce::MidiBuffer midi;
    plugin().processBlock(block, midi);
  }

  [[nodiscard]] juce::MemoryBlock state() const {
    juce::MemoryBlock block;
    plugin().getStateInformation(block);
    return block;
  }
  void restore(const juce::MemoryBlock& block) {
    plugin().setStateInformation(block.getData(), static_cast<int>(block.getSize()));
  }

  /** Plays `in` through blocks of the pattern's sizes, paced in real time if asked, until the input
      is used up or `afterBlock` answers false; the output holds every sample played. */
  void play(const std::array<std::vector<float>, kChannels>& in, std::array<std::vector<float>, kChannels>& out,
            const Pattern& pattern, const std::function<bool(int)>& bypassedAt = {}, bool paced = false,
            const std::function<bool(int)>& afterBlock = {}) {
    const auto length = static_cast<int>(in[0].size());
    const int longest = *std::max_element(pattern.sizes.begin(), pattern.sizes.end());
    for (auto& channel : out) channel.assign(in[0].size() + static_cast<std::size_t>(longest), 0.0f);
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int b = 0; done < length; ++b) {
      const int n = pattern.sizes[static_cast<std::size_t>(b) % pattern.sizes.size()];
      juce::AudioBuffer<float> block(kChannels, n);
      for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < n; ++i)
          block.setSample(
              c, i, done + i < length ? in[static_cast<std::size_t>(c)][static_cast<std::size_t>(done + i)] : 0.0f);
      juce::MidiBuffer midi;
      if (bypassedAt && bypassedAt(b))
        plugin().processBlockBypassed(block, midi);
      else
        plugin().processBlock(block, midi);
      for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < n; ++i)
          out[static_cast<std::size_t>(c)][static_cast<std::size_t>(done + i)] = block.getSample(c, i);
      done += n;
      transport.position += n;
      if (paced) {
        // As an audio device would: the next block is due when this one has played out.
        const auto due = start + std::chrono::duration<double>(done / sampleRate);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() > 0) pump(static_cast<int>(left.count()));
      }
      if (afterBlock && !afterBlock(b)) break;
    }
    for (auto& channel : out) channel.resize(static_cast<std::size_t>(done));
  }

  /** One probe through the pattern: the click's and the noise burst's delay on each side. */
  ProbeResult probe(const Pattern& pattern, bool bypassed = false) {
    std::array<std::vector<float>, kChannels> in{std::vector<float>(kProbeLength), std::vector<float>(kProbeLength)};
    juce::Random noise(probeCount++);
    in[0][kClickAt] = kClickLeft;
    in[1][kClickAt] = kClickRight;
    for (int n = kNoiseFrom; n < kNoiseTo; ++n)
      for (auto& channel : in) channel[static_cast<std::size_t>(n)] = 0.3f * (2.0f * noise.nextFloat() - 1.0f);
    // A mono input plays its one side on both outputs; a mono output leaves the second silent.
    if (plugin().getTotalNumInputChannels() == 1) in[1] = in[0];
    const int outputs = std::clamp(plugin().getTotalNumOutputChannels(), 1, kChannels);
    ProbeResult result;
    result.hostLatency = hostLatency();
    result.pluginLatency = pluginLatency();
    std::array<std::vector<float>, kChannels> out;
    play(in, out, pattern, [bypassed](int) { return bypassed; });
    result.hostLatencyAfter = hostLatency();
    result.clickLeft = peakIndex(out[0], 0, kNoiseFrom) - kClickAt;
    result.correlationLeft = correlationLag(in[0], out[0]);
    result.clickRight = outputs > 1 ? peakIndex(out[1], 0, kNoiseFrom) - kClickAt : result.clickLeft;
    result.correlationRight = outputs > 1 ? correlationLag(in[1], out[1]) : result.correlationLeft;
    result.bitIdentical = isDelayedCopy(in, out, result.hostLatency, outputs);
    return result;
  }

  HostTransport transport;
  double sampleRate = 48000.0;
  int preparedMax = 512;

 private:
  /** Calls `use` with the plug-in's audio processor interface, the one a host drives directly. */
  template <typename Use>
  void withAudioProcessor(Use&& use) const {
    struct ComponentOf final : juce::ExtensionsVisitor {
      void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
      Vst::IComponent* component = nullptr;
    } visitor;
    plugin().getExtensions(visitor);
    void* object = nullptr;
    if (visitor.component == nullptr ||
        visitor.component->queryInterface(Vst::IAudioProcessor_iid, &object) != kResultOk)
      return;
    auto* processor = static_cast<Vst::IAudioProcessor*>(object);
    use(*processor);
    processor->release();
  }

  host::HostedPlugin hosted;
  juce::AudioProcessorParameter* oversampling = nullptr;
  int probeCount = 1;
};

/** The counts of the whole table and the lines it prints. */
class Table {
 public:
  /** Measures every pattern once on the bench and counts it under the sequence's name. */
  void measure(const std::string& sequence, Bench& bench, const std::vector<Pattern>& patterns, bool bypassed = false) {
    for (const auto& pattern : patterns) record(sequence, pattern.name, bench.probe(pattern, bypassed));
  }

  void record(const std::string& sequence, const std::string& caseName, const ProbeResult& result) {
    auto& row = rows[sequence];
    ++row.cases;
    if (result.equal()) ++row.equal;
    if (result.bitIdentical) ++row.bitIdentical;
    row.latencies.insert(result.hostLatency);
    if (!result.equal()) mismatches.push_back(sequence + " " + caseName + " " + result.describe());
  }

  /** A disagreement that is not a probe's: a change that did not settle, a click that went missing. */
  void fail(const std::string& sequence, const std::string& what) {
    ++rows[sequence].cases;
    mismatches.push_back(sequence + " " + what);
  }

  void printAndCount(int& cases, int& equal) const {
    cases = equal = 0;
    std::set<int> latencies;
    int bitIdentical = 0;
    for (const auto& [name, row] : rows) {
      print("table." + name + ".cases", row.cases);
      print("table." + name + ".equal", row.equal);
      print("table." + name + ".bit_identical", row.bitIdentical);
      print("table." + name + ".latencies", listOf(row.latencies));
      latencies.insert(row.latencies.begin(), row.latencies.end());
      cases += row.cases;
      equal += row.equal;
      bitIdentical += row.bitIdentical;
    }
    print("sequences", rows.size());
    print("cases", cases);
    print("equal", equal);
    print("bit_identical", bitIdentical);
    print("latencies_seen", listOf(latencies));
    for (std::size_t i = 0; i < mismatches.size(); ++i) print("mismatch." + std::to_string(i + 1), mismatches[i]);
  }

 private:
  struct Row {
    int cases = 0, equal = 0, bitIdentical = 0;
    std::set<int> latencies;
  };

  static std::string listOf(const std::set<int>& values) {
    std::string list;
    for (const int value : values) list += (list.empty() ? "" : ",") + std::to_string(value);
    return list;
  }
  std::map<std::string, Row> rows;
  std::vector<std::string> mismatches;
};

std::string rateName(double rate) { return std::to_string(static_cast<int>(rate)); }

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
constexpr const char* kFactorNames[] = {"off", "2x", "4x"};

/** A stereo click train, one click every `period` samples from half a period on. */
std::array<std::vector<float>, kChannels> clickTrain(int length, int period) {
  std::array<std::vector<float>, kChannels> in{std::vector<float>(static_cast<std::size_t>(length)),
                                               std::vector<float>(static_cast<std::size_t>(length))};
  for (int n = period / 2; n < length; n += period) {
    in[0][static_cast<std::size_t>(n)] = kClickLeft;
    in[1][static_cast<std::size_t>(n)] = kClickRight;
  }
  return in;
}

/** What the whole run shares: the bundle, the table, and the saved states the plug-in wrote. */
struct Run {
  std::string bundle;
  Table table;
  std::array<juce::MemoryBlock, 3> states;  // at the defaults, and with each oversampling factor
  // Keeps the module loaded, so each fresh instance is created as a host creates a second one.
  std::unique_ptr<Bench> keeper;
  std::unique_ptr<Bench> bench;
  juce::String error;

  /** A new instance in place of the last; false with `error` set when the bundle does not load. */
  bool fresh(double rate) {
    bench.reset();
    bench = std::make_unique<Bench>();
    return bench->load(bundle, rate, error);
  }
};

/** A click train played in real time at 48 kHz, with `events` run after the blocks they name,
    until the plug-in has settled after the last of them. Prints in how many blocks after block
    `from` the delay and the latency the host holds reached their final values and how many clicks
    left at another delay than the host then held; counts as a mismatch every click that left after
    both had settled at another delay, and a final delay other than the final latency. */
void measureChange(Run& run, const std::string& name, int from,
                   const std::vector<std::pair<int, std::function<void()>>>& events) {
  auto& bench = *run.bench;
  constexpr int blockSize = 512;
  // Denser than the long train: the largest latency at 48 kHz (4x) is well under it.
  constexpr int period = 256;
  const auto in = clickTrain(kTransitionMaxBlocks * blockSize, period);
  int lastEvent = 0;
  for (const auto& event : events) lastEvent = std::max(lastEvent, event.first);
  const int before = bench.hostLatency();
  // The latency the host holds after every block, which is the one it holds as the next begins.
  std::vector<int> held;
  std::array<std::vector<float>, kChannels> out;
  bench.play(in, out, {"fixed512", {blockSize}}, {}, true, [&](int b) {
    for (const auto& [at, event] : events)
      if (b + 1 == at) event();
    held.push_back(bench.hostLatency());
    // Settled: a few timer ticks after the last event, with the host told what the plug-in says.
    const bool settled = b + 1 >= lastEvent + kSettleBlocks && bench.hostLatency() == bench.pluginLatency();
    return !settled;
  });
  const int blocks = static_cast<int>(held.size());
  const int finalLatency = held.back();
  // The clicks still inside the plug-in come out here, before the next measurement begins.
  std::array<std::vector<float>, kChannels> silence{std::vector<float>(2048), std::vector<float>(2048)}, flushed;
  bench.play(silence, flushed, {"fixed512", {blockSize}});

  // The first block at whose start the host held the final latency for good.
  int reportBlock = before == finalLatency ? 0 : 1;
  for (int b = 0; b < blocks; ++b)
    if (held[static_cast<std::size_t>(b)] != finalLatency) reportBlock = b + 2;
  struct Click {
    int inBlock, outBlock, delay, heldThen;
  };
  std::vector<Click> clicks;
  for (int click = period / 2; click + period <= blocks * blockSize; click += period) {
    const int left = peakIndex(out[0], click, click + period) - click;
    const int right = peakIndex(out[1], click, click + period) - click;
    const int outBlock = (click + left) / blockSize;
    // The host reads the latency between blocks: the one it held when this click's block began.
    const int heldThen = outBlock == 0 ? before : held[static_cast<std::size_t>(outBlock - 1)];
    clicks.push_back({click / blockSize, outBlock, left == right ? left : -1, heldThen});
  }
  // The block in which the first click of those that all came out at the final delay went in.
  const int finalDelay = clicks.back().delay;
  std::size_t firstFinal = clicks.size() - 1;
  while (firstFinal > 0 && clicks[firstFinal - 1].delay == finalDelay) --firstFinal;
  const int delayBlock = clicks[firstFinal].inBlock;
  int offReport = 0, settledWrong = 0;
  for (const auto& click : clicks) {
    if (click.delay != click.heldThen) ++offReport;
    if (click.inBlock >= std::max(reportBlock, delayBlock) && click.delay != click.heldThen) ++settledWrong;
  }
  const std::string prefix = "change." + name;
  print(prefix + ".latency", std::to_string(before) + "->" + std::to_string(finalLatency));
  print(prefix + ".blocks_to_delay", delayBlock - from);
  print(prefix + ".blocks_to_report", reportBlock - from);
  print(prefix + ".clicks_off_report", offReport);
  ProbeResult last;
  last.clickLeft = last.clickRight = last.correlationLeft = last.correlationRight = finalDelay;
  last.hostLatency = last.hostLatencyAfter = finalLatency;
  last.pluginLatency = bench.pluginLatency();
  run.table.record(prefix, "final", last);
  if (settledWrong > 0) run.table.fail(prefix, std::to_string(settledWrong) + " clicks off the report after settling");
}

/** One prepare at each rate and prepared maximum, every block pattern that fits. */
bool prepareOnce(Run& run) {
  for (const double rate : kRates)
    for (const int maxBlock : {32, 512, 8192}) {
      if (!run.fresh(rate)) return false;
      run.bench->prepare(rate, maxBlock);
      run.table.measure("prepare_once." + rateName(rate) + ".max" + std::to_string(maxBlock), *run.bench,
                        patternsFor(maxBlock));
    }
  return true;
}

/** Prepared again at the same rate: after a release, and with another maximum without one. */
bool reprepareSameRate(Run& run) {
  for (const double rate : kRates) {
    const std::string name = "reprepare_same_rate." + rateName(rate);
    if (!run.fresh(rate)) return false;
    auto& bench = *run.bench;
    bench.prepare(rate, 512);
    run.table.measure(name, bench, shortPatternsFor(512));
    bench.release();
    bench.prepare(rate, 512);
    run.table.measure(name, bench, shortPatternsFor(512));
    for (const int maxBlock : {4096, 333}) {
      bench.prepare(rate, maxBlock);
      run.table.measure(name, bench, shortPatternsFor(maxBlock));
    }
  }
  return true;
}

/** Prepared again at other rates, with and without a release in between. */
bool reprepareOtherRate(Run& run) {
  for (const bool releaseFirst : {true, false}) {
    const std::string name = std::string("reprepare_other_rate.") + (releaseFirst ? "released" : "active");
    if (!run.fresh(48000.0)) return false;
    const std::pair<double, int> steps[] = {{48000.0, 512}, {44100.0, 512},  {96000.0, 1024},
                                            {88200.0, 333}, {48000.0, 8192}, {44100.0, 64}};
    for (const auto& [rate, maxBlock] : steps) {
      if (releaseFirst) run.bench->release();
      run.bench->prepare(rate, maxBlock);
      run.table.measure(name, *run.bench, shortPatternsFor(maxBlock));
    }
  }
  return true;
}

/** Oversampling chosen before the prepare: settled first, or sent just before it and played at
    once (the choice then reaches the plug-in with the first block, and its timer applies it
    during playback). */
bool oversamplingBeforePrepare(Run& run) {
  for (int choice = 1; choice < 3; ++choice)
    for (const bool settledFirst : {true, false}) {
      const std::string name = std::string("oversampling_before_prepare.") + kFactorNames[choice] +
                               (settledFirst ? ".settled" : ".immediate");
      if (!run.fresh(48000.0)) return false;
      auto& bench = *run.bench;
      bench.setOversampling(choice);
      if (settledFirst) Bench::pump(kTimerTicksMs);
      bench.prepare(48000.0, 512, settledFirst);
      if (!settledFirst) measureChange(run, name, 0, {});
      for (const double rate : {48000.0, 96000.0}) {
        bench.prepare(rate, 512);
        run.table.measure(name, bench, patternsFor(512));
      }
    }
  return true;
}

/** Oversampling changed during playback, with the host's transport stopped (the plug-in applies
    the change at its next timer tick) and rolling (it waits until the transport stops). */
bool oversamplingDuringPlayback(Run& run) {
  constexpr int changeAt = 4;
  // Long enough for a few of the plug-in's timer ticks while the transport rolls.
  constexpr int stopAt = changeAt + kSettleBlocks;
  for (const bool rolling : {false, true}) {
    if (!run.fresh(48000.0)) return false;
    auto& bench = *run.bench;
    bench.prepare(48000.0, 512);
    int from = 0;
    for (const int choice : {1, 2, 0, 2, 1, 0}) {
      const std::string name = std::string("oversampling_during_playback.") + (rolling ? "rolling." : "stopped.") +
                               kFactorNames[from] + "_to_" + kFactorNames[choice];
      bench.transport.playing = rolling;
      std::vector<std::pair<int, std::function<void()>>> events{
          {changeAt, [&bench, choice] { bench.setOversampling(choice); }}};
      if (rolling) {
        events.emplace_back(stopAt, [&bench] { bench.transport.playing = false; });
        print("change." + name + ".transport_stopped_after", stopAt - changeAt);
      }
      measureChange(run, name, changeAt, events);
      run.table.measure(name, bench, shortPatternsFor(512));
      from = choice;
    }
  }
  return true;
}

/** Bypass on and off, also toggled between blocks, without and with oversampling. */
bool bypass(Run& run) {
  for (int choice = 0; choice < 3; ++choice) {
    const std::string name = std::string("bypass.") + kFactorNames[choice];
    if (!run.fresh(48000.0)) return false;
    auto& bench = *run.bench;
    bench.restore(run.states[static_cast<std::size_t>(choice)]);
    bench.prepare(48000.0, 512);
    run.table.measure(name, bench, patternsFor(512), true);
    run.table.measure(name, bench, shortPatternsFor(512), false);
    run.table.measure(name, bench, shortPatternsFor(512), true);
    for (const int every : {1, 3}) {
      constexpr int length = 32 * kTrainPeriod;
      const auto in = clickTrain(length, kTrainPeriod);
      std::array<std::vector<float>, kChannels> out;
      ProbeResult result;
      result.hostLatency = bench.hostLatency();
      result.pluginLatency = bench.pluginLatency();
      bench.play(in, out, patternsFor(512).back(), [every](int b) { return (b / every) % 2 == 0; });
      result.hostLatencyAfter = bench.hostLatency();
      // Every click on each side, at one delay; a click elsewhere shows as -1.
      std::array<int, kChannels> delays{};
      for (std::size_t c = 0; c < kChannels; ++c) {
        delays[c] = peakIndex(out[c], kTrainPeriod / 2, kTrainPeriod / 2 + kTrainPeriod) - kTrainPeriod / 2;
        for (int click = kTrainPeriod / 2; click + kTrainPeriod <= length; click += kTrainPeriod)
          if (peakIndex(out[c], click, click + kTrainPeriod) - click != delays[c]) delays[c] = -1;
      }
      result.clickLeft = result.correlationLeft = delays[0];
      result.clickRight = result.correlationRight = delays[1];
      result.bitIdentical = isDelayedCopy(in, out, result.hostLatency, kChannels);
      run.table.record(name, "toggled_every_" + std::to_string(every), result);
    }
  }
  return true;
}

/** Reset before every run, without and with oversampling: the framework host's reset (which
    deactivates and activates the plug-in) and processing stopped and restarted alone. */
bool resetBetweenRuns(Run& run) {
  for (int choice = 0; choice < 3; ++choice)
    for (const bool deactivating : {true, false}) {
      const std::string name = std::string("reset_between_runs.") + kFactorNames[choice] +
                               (deactivating ? ".reactivated" : ".processing_restarted");
      if (!run.fresh(48000.0)) return false;
      auto& bench = *run.bench;
      bench.restore(run.states[static_cast<std::size_t>(choice)]);
      bench.prepare(48000.0, 1024);
      for (const auto& pattern : patternsFor(1024)) {
        if (deactivating)
          bench.reset();
        else
          bench.cycleProcessing();
        run.table.record(name, pattern.name, bench.probe(pattern));
      }
    }
  return true;
}

/** Saved states restored before the prepare, after it, and between runs of a prepared instance. */
bool statesRestored(Run& run) {
  for (int choice = 0; choice < 3; ++choice) {
    const auto& state = run.states[static_cast<std::size_t>(choice)];
    const std::string name = std::string("state.") + kFactorNames[choice];
    if (!run.fresh(48000.0)) return false;
    run.bench->restore(state);
    run.bench->prepare(48000.0, 512);
    run.table.measure(name + ".before_prepare", *run.bench, shortPatternsFor(512));

    if (!run.fresh(44100.0)) return false;
    auto& bench = *run.bench;
    bench.prepare(44100.0, 512);
    bench.restore(state);
    bench.settle(kTimerTicksMs);
    run.table.measure(name + ".after_prepare", bench, shortPatternsFor(512));

    // Another state over the prepared instance, then this one again between a release and a
    // prepare at another rate.
    for (int other = 0; other < 3; ++other) {
      bench.restore(run.states[static_cast<std::size_t>(other)]);
      bench.settle(kTimerTicksMs);
      run.table.measure(name + ".between_runs", bench, shortPatternsFor(bench.preparedMax));
      bench.restore(state);
      bench.release();
      bench.prepare(kRates[other + 1], 256);
      run.table.measure(name + ".between_runs", bench, shortPatternsFor(256));
    }
  }
  return true;
}

/** As an exporter runs the plug-in: offline, with the transport rolling from the middle of a
    session and every parameter sent with the first block; also switched between offline and real
    time without a new prepare, and with 4x oversampling. */
bool exportLike(Run& run) {
  for (int choice : {0, 2}) {
    const std::string name = std::string("export_like.") + kFactorNames[choice];
    if (!run.fresh(48000.0)) return false;
    auto& bench = *run.bench;
    bench.restore(run.states[static_cast<std::size_t>(choice)]);
    bench.plugin().setNonRealtime(true);
    bench.prepare(48000.0, 1024);
    bench.transport.playing = true;
    bench.transport.position = 48000 * 95;
    for (auto* parameter : bench.plugin().getParameters()) parameter->setValue(parameter->getValue());
    run.table.measure(name, bench, patternsFor(1024));
    for (const bool offline : {false, true, false}) {
      bench.plugin().setNonRealtime(offline);
      run.table.measure(name, bench, shortPatternsFor(1024));
    }
  }
  return true;
}

/** The layouts a host may ask for besides the default stereo: mono in with mono or stereo out. */
bool layouts(Run& run) {
  using Set = juce::AudioChannelSet;
  const struct {
    const char* name;
    Set in, out;
  } rows[] = {{"mono_mono", Set::mono(), Set::mono()}, {"mono_stereo", Set::mono(), Set::stereo()}};
  for (const auto& row : rows) {
    if (!run.fresh(48000.0)) return false;
    auto& bench = *run.bench;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(row.in);
    layout.outputBuses.add(row.out);
    if (!bench.plugin().setBusesLayout(layout)) {
      run.table.fail(std::string("layout.") + row.name, "the layout was refused");
      continue;
    }
    for (const double rate : {48000.0, 96000.0}) {
      bench.prepare(rate, 512);
      run.table.measure(std::string("layout.") + row.name, bench, patternsFor(512));
    }
  }
  return true;
}

/** The blocks played on an audio thread of their own while the host's message thread serves its
    loop, reads the latency and saves the state, as a host's interface does during playback. */
bool audioThread(Run& run) {
  for (int choice : {0, 2}) {
    const std::string name = std::string("audio_thread.") + kFactorNames[choice];
    if (!run.fresh(48000.0)) return false;
    auto& bench = *run.bench;
    bench.restore(run.states[static_cast<std::size_t>(choice)]);
    bench.prepare(48000.0, 1024);
    bench.transport.playing = true;
    for (int round = 0; round < 4; ++round)
      for (const auto& pattern : shortPatternsFor(1024)) {
        std::atomic<bool> done{false};
        ProbeResult result;
        std::thread audio([&] {
          result = bench.probe(pattern);
          done = true;
        });
        while (!done) {
          Bench::pump(1);
          [[maybe_unused]] const auto state = bench.state();
          [[maybe_unused]] const auto latency = bench.hostLatency();
        }
        audio.join();
        run.table.record(name, pattern.name, result);
      }
  }
  return true;
}

int runLatencyTable(const Arguments& args) {
  if (args.empty() || args.size() > 2)
    return usageError(kLatencyTable, "expected the bundle's path and at most one family of sequences");
  const auto started = std::chrono::steady_clock::now();
  Run run;
  run.bundle = args[0];
  run.keeper = std::make_unique<Bench>();
  if (!run.keeper->load(run.bundle, 48000.0, run.error)) return usageError(kLatencyTable, run.error.toStdString());
  {
    auto& keeper = *run.keeper;
    keeper.prepare(48000.0, 512);
    for (std::size_t choice = 0; choice < run.states.size(); ++choice) {
      keeper.setOversampling(static_cast<int>(choice));
      keeper.deliverParameters();
      run.states[choice] = keeper.state();
    }
    keeper.release();
  }

  const std::pair<const char*, bool (*)(Run&)> families[] = {
      {"prepare_once", prepareOnce},
      {"reprepare_same_rate", reprepareSameRate},
      {"reprepare_other_rate", reprepareOtherRate},
      {"oversampling_before_prepare", oversamplingBeforePrepare},
      {"oversampling_during_playback", oversamplingDuringPlayback},
      {"bypass", bypass},
      {"reset_between_runs", resetBetweenRuns},
      {"state", statesRestored},
      {"export_like", exportLike},
      {"layout", layouts},
      {"audio_thread", audioThread}};
  for (const auto& [family, sequence] : families)
    if (args.size() < 2 || args[1] == family)
      if (!sequence(run)) return usageError(kLatencyTable, run.error.toStdString());
  run.bench.reset();
  run.keeper.reset();

  int cases = 0, equal = 0;
  run.table.printAndCount(cases, equal);
  print("seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return cases > 0 && cases == equal ? 0 : 1;
}

const Command kLatencyTable{"latency-table", "BUNDLE [FAMILY]",
                            "the plug-in's delay against its reported latency over many prepare sequences",
                            runLatencyTable};
const Registrar registrar{kLatencyTable};

}  // namespace
}  // namespace corvane::probe
