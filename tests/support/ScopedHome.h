#pragma once
// A fresh, empty HOME for one test, so that the user's folders (presets, settings) the code under
// test finds are the test's own; XDG_CONFIG_HOME is unset for the test's duration, and both are
// put back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

namespace corvane::test {

class ScopedHome {
 public:
  ScopedHome() : home_(juce::File::createTempFile("corvane-home")) {
    (void)home_.createDirectory();
    previousHome_ = read("HOME");
    previousConfig_ = read("XDG_CONFIG_HOME");
    ::setenv("HOME", home_.getFullPathName().toRawUTF8(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~ScopedHome() {
    restore("HOME", previousHome_);
    restore("XDG_CONFIG_HOME", previousConfig_);
    (void)home_.deleteRecursively();
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  [[nodiscard]] const juce::File& folder() const noexcept { return home_; }
  /** Where the user's presets land under this HOME. */
  [[nodiscard]] juce::File presetFolder() const { return home_.getChildFile(".config/Corvane Audio Melodrix/Presets"); }

 private:
  static std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  juce::File home_;
  std::optional<std::string> previousHome_, previousConfig_;
};

}  // namespace corvane::test
