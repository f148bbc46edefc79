// The framework's standalone holder built with the shell's own options, driven through an audio
// device of the test's own: which channels the shell asks of a device, in normal and in safe mode,
// and what the processor then plays through them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "app/StandaloneApp.h"
#include "processor/PluginProcessor.h"
#include "tests/support/AudioFileIo.h"

namespace {

constexpr auto kTypeName = "Recording";
constexpr auto kDeviceName = "Recording device";
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

/** A device with two inputs and two outputs that remembers how it was opened; the test runs its
    callback block by block, as a driver's thread would. */
class RecordingDevice final : public juce::AudioIODevice {
 public:
  RecordingDevice() : AudioIODevice(kDeviceName, kTypeName) {}
  ~RecordingDevice() override { close(); }

  juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
  juce::StringArray getInputChannelNames() override { return {"In 1", "In 2"}; }
  juce::Array<double> getAvailableSampleRates() override { return {kRate}; }
  juce::Array<int> getAvailableBufferSizes() override { return {kBlock}; }
  int getDefaultBufferSize() override { return kBlock; }
  juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override {
    inputs = ins;
    outputs = outs;
    opened = true;
    return {};
  }
  void close() override {
    stop();
    opened = false;
  }
  bool isOpen() override { return opened; }
  void start(juce::AudioIODeviceCallback* newCallback) override {
    if (newCallback == nullptr) return;
    newCallback->audioDeviceAboutToStart(this);
    callback = newCallback;
  }
  void stop() override {
    if (auto* old = std::exchange(callback, nullptr)) old->audioDeviceStopped();
  }
  bool isPlaying() override { return callback != nullptr; }
  juce::String getLastError() override { return {}; }
  int getCurrentBufferSizeSamples() override { return kBlock; }
  double getCurrentSampleRate() override { return kRate; }
  int getCurrentBitDepth() override { return 32; }
  juce::BigInteger getActiveOutputChannels() const override { return outputs; }
  juce::BigInteger getActiveInputChannels() const override { return inputs; }
  int getOutputLatencyInSamples() override { return 0; }
  int getInputLatencyInSamples() override { return 0; }

  /** One block: `input` on every open input; returns what the open outputs play. */
  juce::AudioBuffer<float> runBlock(const float* input) {
    const int ins = inputs.countNumberOfSetBits();
    const int outs = outputs.countNumberOfSetBits();
    juce::AudioBuffer<float> played(std::max(outs, 1), kBlock);
    played.clear();
    std::vector<const float*> inputPointers(static_cast<std::size_t>(ins), input);
    if (callback != nullptr)
      callback->audioDeviceIOCallbackWithContext(inputPointers.data(), ins, played.getArrayOfWritePointers(), outs,
                                                 kBlock, {});
    return played;
  }

  juce::BigInteger inputs, outputs;

 private:
  bool opened = false;
  juce::AudioIODeviceCallback* callback = nullptr;
};

class RecordingDeviceType final : public juce::AudioIODeviceType {
 public:
  RecordingDeviceType() : AudioIODeviceType(kTypeName) {}
  void scanForDevices() override {}
  juce::StringArray getDeviceNames(bool /*wantInputNames*/) const override { return {kDeviceName}; }
  int getDefaultDeviceIndex(bool /*forInput*/) const override { return 0; }
  int getIndexOfDevice(juce::AudioIODevice* device, bool /*asInput*/) const override {
    return device != nullptr ? 0 : -1;
  }
  bool hasSeparateInputsAndOutputs() const override { return false; }
  juce::AudioIODevice* createDevice(const juce::String& /*outputName*/, const juce::String& /*inputName*/) override {
    return new RecordingDevice();
  }
};

/** The set-up an earlier run stored: the device, its rate and block size, no channel lists. */
std::unique_ptr<juce::XmlElement> storedSetup() {
  auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
  xml->setAttribute("deviceType", kTypeName);
  xml->setAttribute("audioOutputDeviceName", kDeviceName);
  xml->setAttribute("audioInputDeviceName", kDeviceName);
  xml->setAttribute("audioDeviceRate", kRate);
  xml->setAttribute("audioDeviceBufferSize", kBlock);
  return xml;
}

double energy(const float* data, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(data[i]) * data[i];
  return sum;
}

double toDb(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : -400.0; }

class StandaloneHolder : public testing::Test {
 protected:
  void TearDown() override {
    holder.reset();
    folder.deleteRecursively();
  }

  /** Builds the holder as the shell does; its device is then the recording device, reached as the
      framework reaches any device: from the stored set-up (normal mode) or from the user's choice
      of device type in the audio settings dialog (safe mode). */
  void start(bool safeMode) {
    // Muted while the holder may still open the machine's own default device.
    settings.setValue("shouldMuteInput", true);
    settings.setValue("audioSetup", storedSetup().get());
    holder = CorvaneStandaloneApp::createHolder(settings, safeMode);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->processor, nullptr);
    auto& devices = holder->deviceManager;
    devices.closeAudioDevice();
    devices.addAudioDeviceType(std::make_unique<RecordingDeviceType>());
    settings.setValue("shouldMuteInput", false);
    if (safeMode) {
      holder->getMuteInputValue().setValue(false);
      devices.setCurrentAudioDeviceType(kTypeName, true);
    } else {
      holder->reloadAudioDeviceState(holder->getNumInputChannels() > 0, {}, nullptr);
    }
    // The mute switch reaches the audio path through the message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    device = dynamic_cast<RecordingDevice*>(devices.getCurrentAudioDevice());
    ASSERT_NE(device, nullptr) << "the recording device did not open";
  }

  CorvaneMelodrixAudioProcessor& processor() {
    return dynamic_cast<CorvaneMelodrixAudioProcessor&>(*holder->processor);
  }

  void set(const char* id, float plainValue) {
    auto* parameter = processor().parameterState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
  }

  /** A stereo file of independent noise in its two channels (correlation near 0). */
  juce::File decorrelatedStereoFile(double seconds) {
    folder = juce::File::createTempFile("holder");
    EXPECT_TRUE(folder.createDirectory());
    corvane::test::TestAudio audio;
    audio.sampleRate = kRate;
    std::mt19937 random(23);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (int c = 0; c < 2; ++c) {
      std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
      for (auto& sample : samples) sample = noise(random);
      audio.channels.push_back(std::move(samples));
    }
    const auto file = folder.getChildFile("decorrelated.wav");
    EXPECT_TRUE(corvane::test::writeWav(file.getFullPathName().toStdString(), audio));
    return file;
  }

  struct Played {
    double leftDb, rightDb, sideToMidDb;
  };

  /** Runs `seconds` of blocks with `input` on the device's inputs and measures the last `measured`
      seconds of its two outputs. Paced at about five times real time, so the file transport's
      read-ahead thread keeps up. */
  Played play(double seconds, double measured, const std::function<float(int)>& input) {
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    const int firstMeasured = blocks - static_cast<int>(measured * kRate / kBlock);
    std::vector<float> in(kBlock);
    double left = 0.0, right = 0.0, mid = 0.0, side = 0.0;
    long frames = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < kBlock; ++i) in[static_cast<std::size_t>(i)] = input(b * kBlock + i);
      const auto out = device->runBlock(in.data());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (b < firstMeasured || out.getNumChannels() < 2) continue;
      const float* l = out.getReadPointer(0);
      const float* r = out.getReadPointer(1);
      left += energy(l, kBlock);
      right += energy(r, kBlock);
      for (int i = 0; i < kBlock; ++i) {
        mid += 0.25 * (l[i] + r[i]) * (l[i] + r[i]);
        side += 0.25 * (l[i] - r[i]) * (l[i] - r[i]);
      }
      frames += kBlock;
    }
    const auto meanDb = [frames](double sum) { return frames > 0 ? toDb(sum / static_cast<double>(frames)) : -400.0; };
    return {meanDb(left), meanDb(right), mid > 0.0 ? toDb(side / mid) : -400.0};
  }

  static float tone(int sample) {
    return 0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 * sample / kRate));
  }

  juce::ScopedJuceInitialiser_GUI gui;
  juce::PropertySet settings;
  juce::File folder;
  std::unique_ptr<juce::StandalonePluginHolder> holder;
  RecordingDevice* device = nullptr;
};

TEST(StandaloneDeviceChannels, TheProcessorsMainInputAndTwoOutputs) {
  const struct {
    int processorInputs;
    short ins, outs;
  } cases[] = {{1, 1, 2}, {2, 2, 2}, {0, 0, 2}, {-3, 0, 2}, {40000, 32767, 2}};
  for (const auto& c : cases) {
    const auto channels = CorvaneStandaloneApp::deviceChannels(c.processorInputs);
    EXPECT_EQ(channels.numIns, c.ins) << c.processorInputs;
    EXPECT_EQ(channels.numOuts, c.outs) << c.processorInputs;
  }
}

TEST(StandaloneDeviceChannels, ASetUpThatNamesNoDeviceIsNoChoice) {
  const struct {
    const char* xml;
    bool names;
  } cases[] = {{"<DEVICESETUP/>", false},
               {R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>)", false},
               {R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"/>)", true},
               {R"(<DEVICESETUP audioInputDeviceName="system"/>)", true},
               {R"(<DEVICESETUP audioDeviceName="hw:0"/>)", true}};
  for (const auto& c : cases) {
    const auto xml = juce::parseXML(c.xml);
    ASSERT_NE(xml, nullptr) << c.xml;
    EXPECT_EQ(CorvaneStandaloneApp::namesADevice(*xml), c.names) << c.xml;
  }
}

// Regression: the holder's channel configuration was left empty, so the processor's mono buses
// decided and the device opened one output: the voice played on the left speaker alone.
TEST_F(StandaloneHolder, NormalModeOpensAStoredSetUpWithOneInputAndTwoOutputs) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  EXPECT_EQ(device->inputs.countNumberOfSetBits(), 1);
  EXPECT_EQ(device->outputs.countNumberOfSetBits(), 2);
  EXPECT_TRUE(device->outputs[0] && device->outputs[1]) << device->outputs.toString(2);
  // One input although the processor's default buses (for hosts) are stereo: the processor runs mono
  // in, stereo out.
  EXPECT_EQ(holder->getNumInputChannels(), 1);
  EXPECT_EQ(processor().getMainBusNumInputChannels(), 1);
  EXPECT_EQ(processor().getMainBusNumOutputChannels(), 2);
  const auto* input = processor().getBus(true, 0);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->getDefaultLayout(), juce::AudioChannelSet::stereo());
  // The stored set-up stays the one the user chose.
  const auto state = holder->deviceManager.createStateXml();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->getStringAttribute("audioOutputDeviceName"), kDeviceName);
}

// Regression: the safe-mode configuration reached only the holder; its device manager kept the
// channel counts it started with (none), so a device chosen later opened without a channel.
TEST_F(StandaloneHolder, SafeModeOpensADeviceChosenLaterWithOneInputAndTwoOutputs) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  EXPECT_EQ(holder->getNumInputChannels(), 1);
  EXPECT_EQ(device->inputs.countNumberOfSetBits(), 1);
  EXPECT_EQ(device->outputs.countNumberOfSetBits(), 2);
  EXPECT_TRUE(holder->getProcessorHasPotentialFeedbackLoop());
}

TEST(StandaloneSafeMode, NoDeviceOpensAndNoChoiceIsRecordedUntilTheUserChooses) {
  juce::ScopedJuceInitialiser_GUI gui;
  juce::PropertySet settings;
  const auto holder = CorvaneStandaloneApp::createHolder(settings, true);
  EXPECT_EQ(holder->deviceManager.getCurrentAudioDevice(), nullptr);
  const auto state = holder->deviceManager.createStateXml();
  EXPECT_TRUE(state == nullptr || !CorvaneStandaloneApp::namesADevice(*state));
}

TEST_F(StandaloneHolder, ALiveToneComesOutOnBothOutputsAtTheSameLevel) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  const auto played = play(2.0, 1.0, &tone);
  EXPECT_EQ(processor().getTotalNumOutputChannels(), 2);
  EXPECT_GT(played.leftDb, -30.0);
  EXPECT_NEAR(played.leftDb, played.rightDb, 0.01);
  EXPECT_LT(played.sideToMidDb, -100.0) << "a mono input with default settings plays the same on both sides";
}

// The stereo half of the chain runs in the standalone application: a decorrelated stereo file from
// the file transport, widened, plays two different sides at like levels.
TEST_F(StandaloneHolder, AStereoFileWithTheWidenerOnPlaysTwoDifferentSides) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  juce::String error;
  ASSERT_TRUE(processor().loadPlaybackFile(decorrelatedStereoFile(14.0), &error)) << error;
  set("width_enable", 1.0f);
  set("width_amount", 100.0f);
  processor().setFilePlaying(true);
  const auto played = play(8.0, 2.0, [](int) { return 0.0f; });
  EXPECT_EQ(processor().getTotalNumOutputChannels(), 2);
  EXPECT_GT(played.leftDb, -40.0);
  EXPECT_GT(played.rightDb, -40.0);
  EXPECT_NEAR(played.leftDb, played.rightDb, 3.0);
  EXPECT_GT(played.sideToMidDb, -60.0);
}

// Regression: with the processor's main input mono, as the standalone opens it, the chain copied
// channel 0 over channel 1 after the file had replaced the input, so a stereo file played as mono
// (side exactly 0 with the stereo stages off).
TEST_F(StandaloneHolder, AStereoFileKeepsItsTwoSidesWithTheStereoStagesOff) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  juce::String error;
  ASSERT_TRUE(processor().loadPlaybackFile(decorrelatedStereoFile(6.0), &error)) << error;
  processor().setFilePlaying(true);
  const auto played = play(4.0, 2.0, [](int) { return 0.0f; });
  // Independent noise of equal level in the two channels: side and mid carry the same energy.
  EXPECT_NEAR(played.sideToMidDb, 0.0, 1.5);
}

}  // namespace
