#include "processor/PluginProcessor.h"

namespace {

constexpr int kTimerPeriodMs = 50;
constexpr int kThreadStopTimeoutMs = 4000;

}  // namespace

juce::AudioProcessor::BusesProperties CorvaneMelodrixAudioProcessor::monoBuses() {
  return BusesProperties()
      .withInput("Input", juce::AudioChannelSet::mono(), true)
      .withOutput("Output", juce::AudioChannelSet::mono(), true);
}

CorvaneMelodrixAudioProcessor::CorvaneMelodrixAudioProcessor()
    : juce::AudioProcessor(monoBuses()),
      parameterState(*this, nullptr, juce::Identifier("CORVANE_STATE"), createParameterLayout()) {
  parameterState.state.setProperty("front_controls_version", 3, nullptr);

  const auto& ids = parameterIds();
  for (std::size_t i = 0; i < ids.size(); ++i) parameterValues[i] = parameterState.getRawParameterValue(ids[i]);

  // The edit history starts empty: the editor's first tick fills its current snapshot, so nothing
  // can be undone before a change.
  parameterState.addParameterListener("capture_mode", this);
  parameterState.addParameterListener("capture_source", this);
  presenceSlot = corvane::session::InstanceRegistry::shared().join();
  startTimer(kTimerPeriodMs);
}

CorvaneMelodrixAudioProcessor::~CorvaneMelodrixAudioProcessor() {
  stopTimer();
  parameterState.removeParameterListener("capture_mode", this);
  parameterState.removeParameterListener("capture_source", this);
  corvane::session::InstanceRegistry::shared().leave(presenceSlot);
  presenceSlot = nullptr;

  // The reference thread reads the reference buffer and writes published members: it is stopped
  // before any of them is destroyed, whatever the declaration order.
  referenceThread.removeTimeSliceClient(&referenceAnalyser);
  referenceThread.stopThread(kThreadStopTimeoutMs);

  // The transport's read-ahead wraps the reader source: detach it before the source goes, or the
  // transport's own destructor would release a source already deleted.
  fileLoaded.store(false);
  transportSource.setSource(nullptr);
  fileReaderSource.reset();
}

std::atomic<float>* CorvaneMelodrixAudioProcessor::parameterValue(const juce::String& id) const noexcept {
  const auto& ids = parameterIds();
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (id == ids[i]) return parameterValues[i];
  return nullptr;
}

const juce::String CorvaneMelodrixAudioProcessor::getName() const { return "Corvane Audio Melodrix"; }

void CorvaneMelodrixAudioProcessor::prepareToPlay(double /*sampleRate*/, int /*samplesPerBlock*/) {}

void CorvaneMelodrixAudioProcessor::releaseResources() {}

void CorvaneMelodrixAudioProcessor::reset() {}

juce::AudioProcessorEditor* CorvaneMelodrixAudioProcessor::createEditor() {
  return new juce::GenericAudioProcessorEditor(*this);
}

bool CorvaneMelodrixAudioProcessor::hasEditor() const { return true; }
bool CorvaneMelodrixAudioProcessor::acceptsMidi() const { return false; }
bool CorvaneMelodrixAudioProcessor::producesMidi() const { return false; }
bool CorvaneMelodrixAudioProcessor::isMidiEffect() const { return false; }
double CorvaneMelodrixAudioProcessor::getTailLengthSeconds() const {
  // The pre-mix path, the imager and the side harmonics ring on after the input stops.
  const auto on = [this](const char* id) {
    const auto* value = parameterValue(id);
    return value != nullptr && value->load() >= 0.5f;
  };
  return on("premix_enable") || on("spatial_enable") || on("side_harmonics") ? 0.5 : 0.0;
}

bool CorvaneMelodrixAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
  const auto mono = juce::AudioChannelSet::mono();
  const auto stereo = juce::AudioChannelSet::stereo();
  const auto in = layouts.getMainInputChannelSet();
  const auto out = layouts.getMainOutputChannelSet();
  return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}
int CorvaneMelodrixAudioProcessor::getNumPrograms() { return 1; }
int CorvaneMelodrixAudioProcessor::getCurrentProgram() { return 0; }
void CorvaneMelodrixAudioProcessor::setCurrentProgram(int /*index*/) {}
const juce::String CorvaneMelodrixAudioProcessor::getProgramName(int /*index*/) { return {}; }
void CorvaneMelodrixAudioProcessor::changeProgramName(int /*index*/, const juce::String& /*newName*/) {}
