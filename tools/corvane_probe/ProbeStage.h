#pragma once

// Adapters that let `corvane_probe stage NAME …` run any processing stage over an audio file.
// Each stage gets one small adapter file under stages/ that registers itself here.

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane::probe {

class ProbeStage {
 public:
  virtual ~ProbeStage() = default;
  /** Called once with the file's rate and channel count (1 or 2), before any setting. */
  virtual void prepare(double sampleRate, int channels) = 0;
  /** Applies one `--set key=value`; false when the key is unknown or the value is not accepted. */
  virtual bool set(const std::string& key, const std::string& value) = 0;
  /** Called after all settings, before the first block. */
  virtual void start() {}
  /** Processes one block in place: `right` is empty for a mono file. */
  virtual void process(std::span<float> left, std::span<float> right) = 0;
  /** Prints the stage's readouts as name=value lines after the whole file has run. */
  virtual void printReadouts() {}
  /** Extra samples to run after the file so a delaying stage flushes its tail (0 by default). */
  [[nodiscard]] virtual int latencySamples() const { return 0; }
};

struct StageAdapter {
  const char* name;
  const char* keys;  // the accepted --set keys, for the help text
  std::unique_ptr<ProbeStage> (*create)();
};

void registerStage(const StageAdapter& adapter);
[[nodiscard]] const std::vector<StageAdapter>& stages();

struct StageRegistrar {
  explicit StageRegistrar(const StageAdapter& adapter) { registerStage(adapter); }
};

/** Helpers for adapters: parse a setting value, false when it is not a number. */
bool parseSetting(const std::string& value, double& out);
bool parseSetting(const std::string& value, bool& out);  // accepts 1/0, true/false, on/off

}  // namespace corvane::probe
