#pragma once

#include <juce_core/juce_core.h>

namespace corvane::io {

/** A hidden temporary file beside a target, renamed over the target only once it is complete, so an
    existing file is never replaced by a partial or failed write. Deletes the temporary file on
    destruction unless it was committed. */
class ReplacementFile {
 public:
  /** The temporary file's name is short and of a fixed length, whatever the target's, so that any
      target name the file system allows can be written; it ends in `extension` (with its dot), the
      written format's own, so that a reader going by extension can check it in place. */
  ReplacementFile(const juce::File& target, const juce::String& extension);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  [[nodiscard]] const juce::File& target() const noexcept { return targetFile; }
  [[nodiscard]] const juce::File& temporary() const noexcept { return temporaryFile; }

  /** True when an existing target file could not be replaced by a rename in its folder. */
  [[nodiscard]] bool targetIsUnreplaceable() const;

  /** Atomically renames the temporary file over the target; false (temporary file kept) on failure. */
  [[nodiscard]] bool commit();

  /** Deletes the temporary file now. */
  void discard();

 private:
  juce::File targetFile;
  juce::File temporaryFile;
  bool committed = false;
};

}  // namespace corvane::io
