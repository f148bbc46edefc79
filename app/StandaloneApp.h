#pragma once
// The desktop application: start-up in normal or safe audio mode, the framework's standalone
// holder (device manager, processor player, processor), the main window, the settings file, quit,
// and a once-a-second watchdog that brings a stalled audio output back.
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/DefaultOutputProbe.h"
#include "app/HolderDevice.h"
#include "app/ShellWindow.h"  // with the framework's standalone holder

class CorvaneStandaloneApp : public juce::JUCEApplication, private juce::Timer {
 public:
  /** `findOutput` answers whether the system has an audio output at start, and which. */
  explicit CorvaneStandaloneApp(std::function<DefaultOutputProbe::Found()> findOutput);
  CorvaneStandaloneApp();
  ~CorvaneStandaloneApp() override;

  const juce::String getApplicationName() override;
  const juce::String getApplicationVersion() override;
  bool moreThanOneInstanceAllowed() override;
  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  void anotherInstanceStarted(const juce::String& commandLine) override;
  void systemRequestedQuit() override;

  /** The channels the standalone asks of its audio device: `inputs` (one, in the application), and
      two outputs, so the voice plays on both speakers and the chain's stereo stages run. */
  [[nodiscard]] static juce::StandalonePluginHolder::PluginInOuts deviceChannels(int inputs);

  /** The framework's holder with the shell's options. Normal mode: the user settings, from which
      it restores the stored device set-up (else opens the default devices). Safe mode: no settings
      and no device until the user chooses one, which then opens with the same channels. */
  [[nodiscard]] static std::unique_ptr<juce::StandalonePluginHolder> createHolder(juce::PropertySet& userSettings,
                                                                                  bool safeMode);

  /** Whether a stored device set-up names a device: one that names none is no choice to keep. */
  [[nodiscard]] static bool namesADevice(const juce::XmlElement& deviceSetup);

 private:
  void timerCallback() override;
  void showNotice(const juce::String& title, const juce::String& message);
  /** The user settings: the settings file, or, when that may not be read, settings held in memory
      that are never written. */
  juce::PropertiesFile* settingsInUse();
  /** Takes the holder's device back from the editor side and lets the holder go. */
  void releaseHolder();

  std::function<DefaultOutputProbe::Found()> findDefaultOutput;

  juce::ApplicationProperties properties;
  // Stands in for the settings file when it may not be read (see SettingsFileCheck).
  std::unique_ptr<juce::PropertiesFile> settingsInMemory;
  std::unique_ptr<juce::StandalonePluginHolder> holder;
  /** The holder's device as the editor reaches it, handed over while the holder lives. */
  std::unique_ptr<HolderDevice> holderDevice;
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
