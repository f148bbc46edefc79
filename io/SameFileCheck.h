#pragma once

#include <juce_core/juce_core.h>

namespace corvane::io {

/** True when writing `target` could overwrite `source`: their full paths are equal ignoring case,
    or both exist and are one file on disk (the same device and inode, so a path through a
    symlinked folder, a symlink or a hard link counts), or their canonical paths are equal. */
[[nodiscard]] bool refersToSameFile(const juce::File& source, const juce::File& target);

}  // namespace corvane::io
