#include "app/StandaloneApp.h"

#include <algorithm>

#include "app/JackServerProbe.h"
#include "app/SettingsFileCheck.h"
#include "editor/JobProgressWindow.h"
#include "editor/StandaloneOutput.h"
#include "processor/PluginProcessor.h"

namespace {

constexpr auto kApplicationName = "Corvane Audio Melodrix";
constexpr auto kApplicationVersion = "0.1.6";
constexpr int kWatchdogPeriodMs = 1000;
constexpr int kQuitRetryMs = 100;
constexpr int kGraceTicksAfterRecovery = 2;
constexpr int kSettingsSaveDelayMs = 3000;
constexpr int kMaxChannels = 32767;
// Two outputs whatever the processor's default output bus says: a mono voice on one speaker is no
// use to anyone, and the chain's stereo stages run only on a stereo bus.
constexpr short kStandaloneOutputs = 2;
// One input: a microphone is one channel, whatever the processor's default input bus says (stereo,
// for hosts). The processor player then runs the processor mono in, stereo out.
constexpr int kStandaloneInputs = 1;

juce::PropertiesFile::Options settingsOptions() {
  juce::PropertiesFile::Options options;
  options.applicationName = kApplicationName;
  options.filenameSuffix = ".settings";
  options.folderName = "";
  options.osxLibrarySubFolder = "Application Support";
  options.commonToAllUsers = false;
  options.ignoreCaseOfKeyNames = false;
  options.doNotSave = false;
  options.millisecondsBeforeSaving = kSettingsSaveDelayMs;
  options.storageFormat = juce::PropertiesFile::storeAsXML;
  options.processLock = nullptr;
  return options;
}

/** A device call failed when it says so, or when it says nothing but left no device open. */
juce::String failureOf(const juce::String& error, juce::AudioDeviceManager& devices) {
  if (error.isNotEmpty()) return error;
  if (devices.getCurrentAudioDevice() == nullptr) return "No audio output device could be opened.";
  return {};
}

void log(const juce::String& line) { juce::Logger::writeToLog("corvane: " + line); }

}  // namespace

CorvaneStandaloneApp::CorvaneStandaloneApp(std::function<DefaultOutputProbe::Found()> findOutput)
    : findDefaultOutput(std::move(findOutput)) {
  properties.setStorageParameters(settingsOptions());
}

CorvaneStandaloneApp::CorvaneStandaloneApp() : CorvaneStandaloneApp(&DefaultOutputProbe::systemDefaultOutput) {}

CorvaneStandaloneApp::~CorvaneStandaloneApp() {
  window.reset();
  releaseHolder();
}

const juce::String CorvaneStandaloneApp::getApplicationName() { return kApplicationName; }
const juce::String CorvaneStandaloneApp::getApplicationVersion() { return kApplicationVersion; }
bool CorvaneStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void CorvaneStandaloneApp::anotherInstanceStarted(const juce::String& /*commandLine*/) {}

juce::PropertiesFile* CorvaneStandaloneApp::settingsInUse() {
  if (settingsInMemory != nullptr) return settingsInMemory.get();
  return properties.getUserSettings();
}

void CorvaneStandaloneApp::initialise(const juce::String& commandLine) {
  // Checked before the framework opens the file, which reads it whole at once.
  const auto settingsFile = settingsOptions().getDefaultFile();
  if (const auto refusal = SettingsFileCheck::refusal(settingsFile); refusal.isNotEmpty()) {
    log(SettingsFileCheck::notice(settingsFile, refusal));
    auto options = settingsOptions();
    options.doNotSave = true;
    settingsInMemory = std::make_unique<juce::PropertiesFile>(juce::File(), options);
  }
  auto* userSettings = settingsInUse();
  // The processor's state is never restored at start: a stale stored state must not come back.
  if (userSettings->containsKey("filterState")) userSettings->removeValue("filterState");

  using Found = DefaultOutputProbe::Found;
  const bool safeRequested = commandLine.contains("--safe-audio");
  const Found output = safeRequested || !findDefaultOutput ? Found::none : findDefaultOutput();
  const bool safeMode = safeRequested || output == Found::none;

  holder = createHolder(*userSettings, safeMode);
  // The editor reaches the audio device through the holder from its first paint on.
  holderDevice = std::make_unique<HolderDevice>(*holder);
  corvane::editor::StandaloneOutput::use(holderDevice.get());

  // No ALSA default device, but a JACK server answered: when neither the stored set-up nor the
  // default devices opened anything, play through the server. Not recorded as the user's choice.
  auto& devices = holder->deviceManager;
  if (output == Found::jackServer && devices.getCurrentAudioDevice() == nullptr &&
      devices.getCurrentAudioDeviceType() != "JACK") {
    log("no ALSA default device: opening the JACK server's devices");
    devices.setCurrentAudioDeviceType("JACK", false);
  }

  if (!juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    window = std::make_unique<ShellWindow>(*holder, userSettings);

  if (!safeMode) {
    log("normal audio mode");
    startTimer(kWatchdogPeriodMs);
    return;
  }

  audioNoticeShown = true;
  if (safeRequested) {
    log("safe audio mode: requested on the command line");
    showNotice("Safe Audio Mode",
               "Corvane opened without starting an audio device.\n\nOpen SETTINGS to select an input and output when "
               "the system audio service is ready.");
  } else {
    log("safe audio mode: no default audio output");
    showNotice("Audio Output Unavailable",
               "No audio output device is currently available.\n\nCorvane opened without audio so you can still use "
               "the interface. Connect or enable an output device, then open SETTINGS to select it.");
  }
}

void CorvaneStandaloneApp::shutdown() {
  stopTimer();
  // A quit that came past the dialogs (the close button, a retried system request) may find an
  // export or capture still running: its thread must not outlive the application.
  corvane::editor::JobProgressWindow::abandonAll();
  window.reset();

  if (holder != nullptr) {
    if (holder->settings == nullptr) {
      // Safe mode: the holder has no settings file, so what it would have stored is stored here.
      if (auto* userSettings = settingsInUse()) {
        userSettings->setValue("shouldMuteInput", static_cast<bool>(holder->getMuteInputValue().getValue()));
        if (const auto chosen = holder->deviceManager.createStateXml(); chosen != nullptr && namesADevice(*chosen))
          userSettings->setValue("audioSetup", chosen.get());
      }
    }
    releaseHolder();
  }

  properties.saveIfNeeded();
}

void CorvaneStandaloneApp::systemRequestedQuit() {
  // Before the dialogs go: a running job is stopped and waited for here, not by its progress
  // window's timer, which the retry below may not wait for.
  corvane::editor::JobProgressWindow::abandonAll();
  if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
    juce::Timer::callAfterDelay(kQuitRetryMs, [] {
      if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    });
    return;
  }
  quit();
}

void CorvaneStandaloneApp::releaseHolder() {
  corvane::editor::StandaloneOutput::use(nullptr);
  holderDevice.reset();
  holder.reset();
}

void CorvaneStandaloneApp::showNotice(const juce::String& title, const juce::String& message) {
  const auto options = juce::MessageBoxOptions::makeOptionsOk(juce::MessageBoxIconType::WarningIcon, title, message);
  messageBox = juce::AlertWindow::showScopedAsync(options, nullptr);
}

juce::StandalonePluginHolder::PluginInOuts CorvaneStandaloneApp::deviceChannels(int inputs) {
  return {static_cast<short>(std::clamp(inputs, 0, kMaxChannels)), kStandaloneOutputs};
}

std::unique_ptr<juce::StandalonePluginHolder> CorvaneStandaloneApp::createHolder(juce::PropertySet& userSettings,
                                                                                 bool safeMode) {
  using Holder = juce::StandalonePluginHolder;
  // The holder's device scan asks JACK for a server; without one, the library would print its
  // connection errors on every start.
  JackServerProbe::silenceLibraryMessages();
  if (!safeMode)
    return std::make_unique<Holder>(&userSettings, false, juce::String(), nullptr,
                                    juce::Array<Holder::PluginInOuts>{deviceChannels(kStandaloneInputs)}, false);

  auto holder = std::make_unique<Holder>(nullptr, false, juce::String(), nullptr,
                                         juce::Array<Holder::PluginInOuts>{Holder::PluginInOuts{0, 0}}, false);
  if (holder->processor == nullptr) return holder;

  holder->getMuteInputValue().setValue(userSettings.getBoolValue("shouldMuteInput", true));
  const auto inOuts = deviceChannels(kStandaloneInputs);
  holder->channelConfiguration = juce::Array<Holder::PluginInOuts>{inOuts};
  holder->processorHasPotentialFeedbackLoop = inOuts.numIns > 0 && inOuts.numOuts > 0;
  // The device manager keeps the channel counts it was started with, none here, and would open a
  // device the user chooses later without a single channel: give it the counts now, through a
  // set-up that names no device, so that nothing opens yet.
  const juce::XmlElement noDevice("DEVICESETUP");
  holder->deviceManager.initialise(inOuts.numIns, inOuts.numOuts, &noDevice, false);
  return holder;
}

bool CorvaneStandaloneApp::namesADevice(const juce::XmlElement& deviceSetup) {
  for (const char* attribute : {"audioDeviceName", "audioOutputDeviceName", "audioInputDeviceName"})
    if (deviceSetup.getStringAttribute(attribute).isNotEmpty()) return true;
  return false;
}

void CorvaneStandaloneApp::timerCallback() {
  if (holder == nullptr || holder->processor == nullptr) return;
  // Never fight the user in the audio settings dialog or an alert box.
  if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0) return;

  bool advanced = true;
  std::uint64_t count = 0;
  if (const auto* processor = dynamic_cast<const CorvaneMelodrixAudioProcessor*>(holder->processor.get())) {
    count = processor->processedBlockCount.load();
    advanced = count != lastBlockCount;
  }
  lastBlockCount = count;

  auto& devices = holder->deviceManager;
  auto* device = devices.getCurrentAudioDevice();
  const bool playing = device != nullptr && device->isPlaying();

  if (playing && advanced) {
    missedTicks = 0;
    graceTicks = 0;
    restartAttempted = false;
    const auto current = devices.getAudioDeviceSetup();
    if (current.inputDeviceName.isNotEmpty()) {
      lastGoodSetup = current;
      haveLastGoodSetup = true;
    }
    if (!reportedHealthy)
      log("audio output running: " + devices.getCurrentAudioDeviceType() + " \"" + current.outputDeviceName + "\"");
    reportedHealthy = true;
    return;
  }

  if (graceTicks > 0) {
    --graceTicks;
    return;
  }

  if (playing && missedTicks++ <= 0) return;  // a playing device whose counter stood still once is tolerated

  log(device == nullptr ? "audio output stalled: no device" : "audio output stalled");
  reportedHealthy = false;
  missedTicks = 0;

  if (!restartAttempted) {
    const auto current = devices.getAudioDeviceSetup();
    bool reopen = true;
    if (!haveLastGoodSetup) {
      if (current.inputDeviceName.isEmpty()) {
        restartAttempted = true;
        reopen = false;
      } else {
        lastGoodSetup = current;
        haveLastGoodSetup = true;
      }
    }
    if (reopen) {
      restartAttempted = true;
      devices.closeAudioDevice();
      log("reopening the last working audio set-up");
      const auto error = failureOf(devices.setAudioDeviceSetup(lastGoodSetup, false), devices);
      graceTicks = kGraceTicksAfterRecovery;
      if (error.isEmpty()) return;
      log("reopening failed: " + error);
    }
  }

  devices.closeAudioDevice();
  log("opening the default audio devices");
  const auto error =
      failureOf(devices.initialiseWithDefaultDevices(0, std::max(1, holder->getNumOutputChannels())), devices);
  graceTicks = kGraceTicksAfterRecovery;
  if (error.isEmpty() || audioNoticeShown) {
    if (error.isNotEmpty()) log("opening the default devices failed: " + error);
    return;
  }

  log("opening the default devices failed: " + error);
  audioNoticeShown = true;
  showNotice("Audio Output Unavailable", "Corvane could not start an audio output device.\n\n" + error +
                                             "\n\nOpen SETTINGS and select a valid output device.");
}

JUCE_CREATE_APPLICATION_DEFINE(CorvaneStandaloneApp)
