#pragma once
// The user's preset folder and its files: which files the preset list shows and in what order, a
// read that refuses anything but a small regular file, and a write that replaces the file whole or
// leaves it alone. A preset file is exactly the processor's saved state; this class never looks
// inside it. Message thread only.
#include <juce_core/juce_core.h>

namespace corvane::session {

class PresetStore {
 public:
  /** The extension of preset files, with its dot. */
  static constexpr const char* kExtension = ".cvpreset";
  /** A saved state is a few kB; a larger file is no preset of ours, and reading it whole would
      hold the message thread and its memory for nothing. */
  static constexpr juce::int64 kMaxPresetBytes = 1 << 20;

  /** A store over `folder`; the folder is created on first use. */
  explicit PresetStore(juce::File folder);
  /** The store in the user's folder: the per-user application-data folder (on Linux
      `$XDG_CONFIG_HOME`, else `~/.config`), then "Corvane Audio Melodrix/Presets". */
  static PresetStore userStore();

  /** The folder, created with its parents when missing (a failure to create is ignored). */
  [[nodiscard]] juce::File folder() const;

  /** Whether a preset named so belongs to this edition: a name that begins (case-sensitively) with
      one of the editions' unit prefixes belongs exactly when that prefix is this edition's. */
  [[nodiscard]] static bool belongsToThisUnit(const juce::String& name);

  /** The folder's "*.cvpreset" entries that `read` can load (regular files, after following links,
      of at most `kMaxPresetBytes`; no sub-folders searched), without those of other editions,
      sorted by full path ignoring case. */
  [[nodiscard]] juce::Array<juce::File> list() const;

  /** Reads a preset whole into `bytes`. Fails, without blocking, for anything but an existing
      regular file of at most `kMaxPresetBytes` that yields as many bytes as its size. */
  [[nodiscard]] static bool read(const juce::File& file, juce::MemoryBlock& bytes);

  /** Why a save failed, as far as the system says. */
  enum class SaveFailure {
    none,
    noState,           // the processor gave no bytes
    targetIsFolder,    // a folder has the preset's name
    folderMissing,     // the folder the preset goes into does not exist
    folderNotAFolder,  // something else has the folder's name
    folderReadOnly,    // the folder refuses new files
    diskFull,
    other,
  };
  struct SaveResult {
    SaveFailure failure = SaveFailure::none;
    int systemError = 0;  // the error number of the step that failed, 0 when none applies
    [[nodiscard]] bool saved() const noexcept { return failure == SaveFailure::none; }
  };

  /** Replaces the file with the bytes through a hidden temporary file beside it, and says why when
      it cannot. Empty bytes are no state: the write fails and the file stays as it was; so does a
      file that a failed write leaves behind, and no temporary file is left. */
  [[nodiscard]] static SaveResult write(const juce::File& file, const juce::MemoryBlock& bytes);

  /** The failure a system error number of the write stands for. */
  [[nodiscard]] static SaveFailure failureFor(int systemError);

  /** The message of the "Save failed" box: "Could not write "<file name>": " and the cause. */
  [[nodiscard]] static juce::String saveFailedMessage(const juce::File& file, const SaveResult& result);

  /** What "save as" offers: "<current name> Copy.cvpreset" beside the current preset, or
      "My Preset.cvpreset" in the folder when there is none. */
  [[nodiscard]] juce::File proposedSaveAsFile(const juce::File& currentPresetFile) const;

  /** The chosen save target with the preset extension in place of any other. */
  [[nodiscard]] static juce::File withPresetExtension(const juce::File& chosen);

 private:
  juce::File folder_;
};

}  // namespace corvane::session
