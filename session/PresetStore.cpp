#include "session/PresetStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane::session {

namespace {

// The unit prefixes of the product's editions, in the order they are tried; the last is ours.
constexpr std::array<const char*, 4> kUnitPrefixes{"QRV - ", "ZK - ", "YOTA - ", "PWX - "};
constexpr const char* kThisUnitPrefix = "PWX - ";

}  // namespace

PresetStore::PresetStore(juce::File folder) : folder_(std::move(folder)) {}

PresetStore PresetStore::userStore() {
  return PresetStore(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Corvane Audio Melodrix")
                         .getChildFile("Presets"));
}

juce::File PresetStore::folder() const {
  if (!folder_.isDirectory()) (void)folder_.createDirectory();
  return folder_;
}

bool PresetStore::belongsToThisUnit(const juce::String& name) {
  for (const char* prefix : kUnitPrefixes)
    if (name.startsWith(prefix)) return juce::String(prefix) == kThisUnitPrefix;
  return true;
}

juce::Array<juce::File> PresetStore::list() const {
  auto files = folder().findChildFiles(juce::File::findFiles, false, juce::String("*") + kExtension,
                                       juce::File::FollowSymlinks::no);
  juce::Array<juce::File> listed;
  for (const auto& file : files)
    if (belongsToThisUnit(file.getFileNameWithoutExtension())) listed.add(file);
  std::stable_sort(listed.begin(), listed.end(), [](const juce::File& a, const juce::File& b) {
    return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
  });
  return listed;
}

bool PresetStore::read(const juce::File& file, juce::MemoryBlock& bytes) {
  // Opened without blocking and checked on the open descriptor, so that a FIFO, a device or a file
  // swapped in after a look at its name never stalls the message thread.
  const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxPresetBytes;
  if (ok) {
    const auto size = static_cast<std::size_t>(status.st_size);
    juce::MemoryBlock data(size);
    std::size_t done = 0;
    while (ok && done < size) {
      const auto got = ::read(fd, static_cast<char*>(data.getData()) + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
    if (ok) bytes = std::move(data);
  }
  ::close(fd);
  return ok;
}

bool PresetStore::write(const juce::File& file, const juce::MemoryBlock& bytes) {
  if (bytes.isEmpty() || file.isDirectory()) return false;
  juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
  return temporary.getFile().replaceWithData(bytes.getData(), bytes.getSize()) &&
         temporary.overwriteTargetFileWithTemporary();
}

juce::File PresetStore::proposedSaveAsFile(const juce::File& currentPresetFile) const {
  if (currentPresetFile != juce::File())
    return currentPresetFile.getSiblingFile(currentPresetFile.getFileNameWithoutExtension() + " Copy" + kExtension);
  return folder().getChildFile(juce::String("My Preset") + kExtension);
}

juce::File PresetStore::withPresetExtension(const juce::File& chosen) { return chosen.withFileExtension(kExtension); }

}  // namespace corvane::session
