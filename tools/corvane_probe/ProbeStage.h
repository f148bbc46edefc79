#pragma once

// Adapters that let `corvane_probe stage NAME …` run any processing stage over an audio file.
// Each stage gets one small adapter file under stages/ that registers itself here.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <variant>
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
bool parseSetting(const std::string& value, float& out);  // parsed as a double, then rounded
bool parseSetting(const std::string& value, bool& out);   // accepts 1/0, true/false, on/off
/** A whole number such as a mode or a profile, within ±1e6; a fraction is refused. */
bool parseSetting(const std::string& value, int& out);
/** Nine comma-separated numbers, one per band of the band table. */
bool parseSetting(const std::string& value, std::array<double, 9>& out);

/** One `--set` key bound to a member of a settings record. */
template <class Record>
struct SettingKey {
  const char* key;
  std::variant<double Record::*, float Record::*, bool Record::*, int Record::*, std::array<double, 9> Record::*>
      member;
};

/** Parses `value` into the member that `key` names in `table` (a range of SettingKey<Record>);
    false when the key is not there or the value is not accepted. */
template <class Table, class Record>
bool setMember(const Table& table, Record& record, const std::string& key, const std::string& value) {
  for (const SettingKey<Record>& entry : table)
    if (key == entry.key)
      return std::visit([&](auto member) { return parseSetting(value, record.*member); }, entry.member);
  return false;
}

/** A settings record at its defaults, with its stage switched on. */
template <class Record>
Record switchedOn() {
  Record record{};
  if constexpr (requires { record.enabled; })
    record.enabled = true;
  else
    record.enable = true;
  return record;
}

/** How an adapter hands its settings record to the stage at the start of the run. */
enum class StageStart {
  Settings,             // prepared with the file's rate, then given the settings
  SettingsThenReset,    // … and reset, so that no smoothing starts from the defaults
  SettingsThenPrepare,  // given the settings, then prepared: the processor's order for the stages
                        // it re-prepares with their settings in place
};

/** How a mono file runs through the stage. */
enum class MonoInput {
  Process,        // `process(left)`; a stereo file runs `processLinked(left, right)`
  BothChannels,   // `processLinked(left, left)`: the stage sees two identical channels
  CopiedChannel,  // `processLinked(left, copy)`: two identical channels, the left one written back
  PassUnchanged,  // the stage needs two channels: a mono file passes as it is
};

/** The usual adapter: one stage with a `setSettings(record)`, its record filled from a key table,
    each block processed whole. Adapters add keys, readouts or per-block tracking, and override the
    hooks below for a stage that is prepared, set or run another way. */
template <class Stage, class Record>
class RecordStageAdapter : public ProbeStage {
 public:
  RecordStageAdapter(std::span<const SettingKey<Record>> keys, StageStart start, Record settings = {},
                     MonoInput mono = MonoInput::Process)
      : settings_(settings), keys_(keys), start_(start), mono_(mono) {}

  void prepare(double sampleRate, int channels) override {
    rate_ = sampleRate;
    channels_ = channels;
    if (start_ != StageStart::SettingsThenPrepare) prepareStage();
  }
  bool set(const std::string& key, const std::string& value) override {
    return setMember(keys_, settings_, key, value);
  }
  void start() override {
    applySettings();
    if constexpr (requires(Stage & s) { s.reset(); })
      if (start_ == StageStart::SettingsThenReset) stage_.reset();
    if (start_ == StageStart::SettingsThenPrepare) prepareStage();
  }
  void process(std::span<float> left, std::span<float> right) override {
    runBlock(left, right);
    afterBlock();
  }

 protected:
  /** Prepares the stage for `rate_` (and `channels_`). */
  virtual void prepareStage() {
    if constexpr (requires(Stage & s) { s.prepare(rate_); }) stage_.prepare(rate_);
  }
  /** Hands `settings_` to the stage. */
  virtual void applySettings() {
    if constexpr (requires(Stage & s) { s.setSettings(settings_); }) stage_.setSettings(settings_);
  }
  /** Runs one block through the stage, a mono one as `mono_` says. */
  virtual void runBlock(std::span<float> left, std::span<float> right) {
    if constexpr (requires(Stage & s) { s.processLinked(left, right); }) {
      if (!right.empty()) {
        stage_.processLinked(left, right);
        return;
      }
      switch (mono_) {
        case MonoInput::Process:
          if constexpr (requires(Stage & s) { s.process(left); }) stage_.process(left);
          return;
        case MonoInput::BothChannels:
          stage_.processLinked(left, left);
          return;
        case MonoInput::CopiedChannel:
          scratch_.assign(left.begin(), left.end());
          stage_.processLinked(left, scratch_);
          return;
        case MonoInput::PassUnchanged:
          return;
      }
    }
  }
  /** Runs after every block: for readouts gathered over the whole run. */
  virtual void afterBlock() {}

  Stage stage_;
  Record settings_;
  double rate_ = 48000.0;
  int channels_ = 1;

 private:
  std::span<const SettingKey<Record>> keys_;
  StageStart start_;
  MonoInput mono_;
  std::vector<float> scratch_;
};

}  // namespace corvane::probe
