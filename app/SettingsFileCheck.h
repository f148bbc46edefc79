#pragma once
// Whether the application may read its settings file. The framework reads the file whole as soon
// as it is opened: a FIFO there would block the start for good, before any window shows, and a
// file of hundreds of thousands of keys would hold it for minutes. Only a regular file of a size a
// settings file can have is read; anything else is left exactly as it is, and the application
// starts with its default settings.
#include <juce_core/juce_core.h>

class SettingsFileCheck {
 public:
  /** The largest settings file read: a few keys and a device set-up take a few kB. */
  static constexpr juce::int64 kMaxBytes = 1 << 20;

  /** Why the file must not be read ("it is a FIFO, not a regular file"), or empty when it may be:
      it does not exist, or it is, after following links, a readable regular file of at most
      `kMaxBytes`. Never blocks, whatever the file is. */
  [[nodiscard]] static juce::String refusal(const juce::File& file);

  /** The one line the application writes to standard error when it leaves the file alone. */
  [[nodiscard]] static juce::String notice(const juce::File& file, const juce::String& refusal);
};
