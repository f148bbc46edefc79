#pragma once

// Why a source path cannot be read as a file, before any reader tries it: a folder, a link that
// loops, nothing there, or no permission to read. Each caller says it in its own words.

#include <juce_core/juce_core.h>

namespace corvane::io {

class SourceFileCheck {
 public:
  enum class Problem {
    none,        // a regular file that can be read, or something else a reader refuses on its own
    missing,     // nothing at the path, an empty path, or a link to nothing
    folder,      // a folder, or a link to one
    linkLoop,    // a link that leads back to itself
    unreadable,  // a regular file this process may not read
  };

  /** The problem with `file` as a source, following links. */
  [[nodiscard]] static Problem check(const juce::File& file);

  /** The reader chain's words: "Could not read the file — it is a folder." and so on; empty for
      none. */
  [[nodiscard]] static juce::String readerText(Problem problem);

  /** An export's words: "Input file is a folder." and so on; empty for none. */
  [[nodiscard]] static juce::String exportText(Problem problem);

  /** A capture's words: "Capture source is a folder." and so on; empty for none. */
  [[nodiscard]] static juce::String captureText(Problem problem);
};

}  // namespace corvane::io
