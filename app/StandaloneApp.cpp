#include "app/StandaloneApp.h"

#include <algorithm>

#include "app/DefaultOutputProbe.h"
#include "processor/PluginProcessor.h"

namespace {

constexpr auto kApplicationName = "Corvane Audio Melodrix";
constexpr auto kApplicationVersion = "0.1.6";
constexpr int kWatchdogPeriodMs = 1000;
constexpr int kQuitRetryMs = 100;
constexpr int kGraceTicksAfterRecovery = 2;
constexpr int kSettingsSaveDelayMs = 3000;
constexpr int kMaxChannels = 32767;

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

CorvaneStandaloneApp::CorvaneStandaloneApp(std::function<bool()> outputAvailable)
    : defaultOutputAvailable(std::move(outputAvailable)) {
  properties.setStorageParameters(settingsOptions());
}

CorvaneStandaloneApp::CorvaneStandaloneApp() : CorvaneStandaloneApp(&DefaultOutputProbe::systemHasDefaultOutput) {}

CorvaneStandaloneApp::~CorvaneStandaloneApp() {
  window.reset();
  holder.reset();
}

const juce::String CorvaneStandaloneApp::getApplicationName() { return kApplicationName; }
const juce::String CorvaneStandaloneApp::getApplicationVersion() { return kApplicationVersion; }
bool CorvaneStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void CorvaneStandaloneApp::anotherInstanceStarted(const juce::String& /*commandLine*/) {}

void CorvaneStandaloneApp::initialise(const juce::String& commandLine) {
  auto* userSettings = properties.getUserSettings();
  // The processor's state is never restored at start: a stale stored state must not come back.
  if (userSettings->containsKey("filterState")) userSettings->removeValue("filterState");

  const bool safeRequested = commandLine.contains("--safe-audio");
  const bool outputAvailable = !safeRequested && defaultOutputAvailable && defaultOutputAvailable();
  const bool safeMode = safeRequested || !outputAvailable;

  juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
  if (safeMode) channels.add({0, 0});
  holder = std::make_unique<juce::StandalonePluginHolder>(safeMode ? nullptr : userSettings, false, juce::String(),
                                                          nullptr, channels, false);

  if (safeMode && holder->processor != nullptr) {
    holder->getMuteInputValue().setValue(userSettings->getBoolValue("shouldMuteInput", true));
    const auto clampChannels = [](int count) { return static_cast<short>(std::clamp(count, 0, kMaxChannels)); };
    const juce::StandalonePluginHolder::PluginInOuts inOuts{
        clampChannels(holder->processor->getMainBusNumInputChannels()),
        clampChannels(holder->processor->getMainBusNumOutputChannels())};
    holder->channelConfiguration.clearQuick();
    holder->channelConfiguration.add(inOuts);
    holder->processorHasPotentialFeedbackLoop = inOuts.numIns > 0 && inOuts.numOuts > 0;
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
  window.reset();

  if (holder != nullptr) {
    if (holder->settings == nullptr) {
      // Safe mode: the holder has no settings file, so what it would have stored is stored here.
      if (auto* userSettings = properties.getUserSettings()) {
        userSettings->setValue("shouldMuteInput", static_cast<bool>(holder->getMuteInputValue().getValue()));
        if (const auto chosen = holder->deviceManager.createStateXml())
          userSettings->setValue("audioSetup", chosen.get());
      }
    }
    holder.reset();
  }

  properties.saveIfNeeded();
}

void CorvaneStandaloneApp::systemRequestedQuit() {
  if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
    juce::Timer::callAfterDelay(kQuitRetryMs, [] {
      if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    });
    return;
  }
  quit();
}

void CorvaneStandaloneApp::showNotice(const juce::String& title, const juce::String& message) {
  const auto options = juce::MessageBoxOptions::makeOptionsOk(juce::MessageBoxIconType::WarningIcon, title, message);
  messageBox = juce::AlertWindow::showScopedAsync(options, nullptr);
}

int CorvaneStandaloneApp::holderOutputChannels() const {
  if (!holder->channelConfiguration.isEmpty()) return holder->channelConfiguration.getReference(0).numOuts;
  return holder->processor->getMainBusNumOutputChannels();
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
  const auto error = failureOf(devices.initialiseWithDefaultDevices(0, std::max(1, holderOutputChannels())), devices);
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
