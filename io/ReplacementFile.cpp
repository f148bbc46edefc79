#include "io/ReplacementFile.h"

#include <cstdio>

namespace corvane::io {

ReplacementFile::ReplacementFile(const juce::File& target) : targetFile(target) {
  // Same folder as the target, so the final rename stays on one file system and is atomic; hidden,
  // and keeping the target's extension so a reader that goes by extension can check it in place.
  const auto tag = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
  temporaryFile =
      target.getSiblingFile("." + target.getFileNameWithoutExtension() + ".partial-" + tag + target.getFileExtension());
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
