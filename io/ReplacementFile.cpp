#include "io/ReplacementFile.h"

#include <cstdio>

namespace corvane::io {

ReplacementFile::ReplacementFile(const juce::File& target, const juce::String& extension) : targetFile(target) {
  // Same folder as the target, so the final rename stays on one file system and is atomic; hidden.
  // The name does not grow with the target's: a target name near the file system's limit would
  // leave no room for a longer temporary one.
  const auto tag = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).paddedLeft('0', 16);
  temporaryFile = target.getSiblingFile(".corvane-" + tag + ".partial" + extension);
}

ReplacementFile::~ReplacementFile() {
  if (!committed) discard();
}

bool ReplacementFile::targetIsUnreplaceable() const {
  return targetFile.existsAsFile() && !targetFile.getParentDirectory().hasWriteAccess();
}

bool ReplacementFile::commit() {
  if (committed) return true;
  if (targetFile.isDirectory()) return false;
  if (std::rename(temporaryFile.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
    return false;
  committed = true;
  return true;
}

void ReplacementFile::discard() {
  if (temporaryFile.existsAsFile()) temporaryFile.deleteFile();
}

}  // namespace corvane::io
