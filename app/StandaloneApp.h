#pragma once
// The desktop application: start-up in normal or safe audio mode, the framework's standalone
// holder (device manager, processor player, processor), the main window, the settings file, quit,
// and a once-a-second watchdog that brings a stalled audio output back.
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/ShellWindow.h"  // with the framework's standalone holder

class CorvaneStandaloneApp : public juce::JUCEApplication, private juce::Timer {
 public:
  /** `outputAvailable` answers whether the system has a default audio output at start. */
  explicit CorvaneStandaloneApp(std::function<bool()> outputAvailable);
  CorvaneStandaloneApp();
  ~CorvaneStandaloneApp() override;

  const juce::String getApplicationName() override;
  const juce::String getApplicationVersion() override;
  bool moreThanOneInstanceAllowed() override;
  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  void anotherInstanceStarted(const juce::String& commandLine) override;
  void systemRequestedQuit() override;

 private:
  void timerCallback() override;
  void showNotice(const juce::String& title, const juce::String& message);
  /** Output channels for reopening the default devices: the holder's configuration, else the processor's main bus. */
  [[nodiscard]] int holderOutputChannels() const;

  std::function<bool()> defaultOutputAvailable;

  juce::ApplicationProperties properties;
  std::unique_ptr<juce::StandalonePluginHolder> holder;
  std::unique_ptr<ShellWindow> window;
  juce::ScopedMessageBox messageBox;
  std::uint64_t lastBlockCount = 0;
  int missedTicks = 0;
  int graceTicks = 1;
  bool audioNoticeShown = false;
  bool restartAttempted = false;
  bool haveLastGoodSetup = false;
  juce::AudioDeviceManager::AudioDeviceSetup lastGoodSetup;
  // Whether the output was healthy at the previous tick, so that the log reports changes only.
  bool reportedHealthy = false;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneStandaloneApp)
};
