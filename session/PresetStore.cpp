/*
 * Lists, reads and saves presets as files, with the reading and writing done through POSIX calls.
 * The listing offers files that pass the name and type checks; reading repeats the type and size
 * check on the opened descriptor, because a file can change in between. Saving fills a temporary
 * file beside the target and renames it into place, so a failed save leaves the previous preset as
 * it was. The error number of the failing step is sorted into a cause, from which the user's
 * message is built.
 */
#include "session/PresetStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace corvane::session {

namespace {

// The unit prefixes of the product's editions, in the order they are tried; the last is ours.
constexpr std::array<const char*, 4> kUnitPrefixes{"QRV - ", "ZK - ", "YOTA - ", "PWX - "};
constexpr const char* kThisUnitPrefix = "PWX - ";

/** Whether `read` can load the file: a regular file, after following links, small enough. A FIFO,
    a device, a link loop or a dangling link never loads, so it is not offered. */
bool loadable(const juce::File& file) {
  struct stat status {};
  return ::stat(file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_size <= PresetStore::kMaxPresetBytes;
}

// One write may take fewer bytes than asked, so the loop continues from what was accepted; an
// interrupted call is simply repeated.
bool writeAll(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto wrote = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

PresetStore::PresetStore(juce::File folder) : folder_(std::move(folder)) {}

PresetStore PresetStore::userStore() {
  return PresetStore(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Corvane Audio Melodrix")
                         .getChildFile("Presets"));
}

juce::File PresetStore::folder() const {
  // The folder is created on demand, so listing or proposing a name also creates it; a failure
  // here is left to show up later.
  if (!folder_.isDirectory()) (void)folder_.createDirectory();
  return folder_;
}

// The first matching prefix decides: "PWX - Warm" belongs here, "ZK - Warm" does not, and plain
// "Warm" does because it carries no prefix.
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
    if (belongsToThisUnit(file.getFileNameWithoutExtension()) && loadable(file)) listed.add(file);
  // Ignores case, so "alto" sorts before "Bass"; paths that differ only in case keep the order in
  // which they were found.
  std::stable_sort(listed.begin(), listed.end(), [](const juce::File& a, const juce::File& b) {
    return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
  });
  return listed;
}

// Fills `bytes` only after the whole file has been read; on failure the caller's block is
// untouched. An empty file succeeds with an empty block.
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
      // End of file before the measured size means the file shrank meanwhile; that counts as a
      // failure, not as a short preset.
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
    if (ok) bytes = std::move(data);
  }
  ::close(fd);
  return ok;
}

// Replaces the target in one step or reports why not. It does not create the parent folder.
PresetStore::SaveResult PresetStore::write(const juce::File& file, const juce::MemoryBlock& bytes) {
  if (bytes.isEmpty()) return {SaveFailure::noState, 0};
  if (file.isDirectory()) return {SaveFailure::targetIsFolder, 0};
  // Written with the system's own calls, so that the error of the step that failed is known.
  const auto folder = file.getParentDirectory();
  juce::File temporary;
  int fd = -1;
  // O_EXCL refuses a name that already exists, so another file is never overwritten; only such a
  // clash earns a new random name, up to 16 tries.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temporary = folder.getChildFile("." + file.getFileNameWithoutExtension() + "_temp" +
                                    juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) +
                                    file.getFileExtension());
    fd = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return {failureFor(errno), errno};
  }
  if (fd < 0) return {SaveFailure::other, EEXIST};
  bool ok = writeAll(fd, bytes.getData(), bytes.getSize());
  // Kept at once, because the close and unlink below can overwrite errno.
  int error = ok ? 0 : errno;
  // Close can be the first call to report a delayed write error, so it must succeed before the
  // rename. An earlier write error takes precedence.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The temporary file shares the target's folder, so the rename stays on one file system and
  // replaces an old preset atomically.
  if (ok && ::rename(temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok) return {};
  (void)::unlink(temporary.getFullPathName().toRawUTF8());
  return {failureFor(error), error};
}

PresetStore::SaveFailure PresetStore::failureFor(int systemError) {
  switch (systemError) {
    case EACCES:
    case EPERM:
    case EROFS:
      return SaveFailure::folderReadOnly;
    // Opening the temporary file gives this when the parent folder is missing.
    case ENOENT:
      return SaveFailure::folderMissing;
    case ENOTDIR:
      return SaveFailure::folderNotAFolder;
    // Still possible after the early folder check, if a folder takes the target's name before the
    // rename.
    case EISDIR:
      return SaveFailure::targetIsFolder;
    case ENOSPC:
    case EDQUOT:
      return SaveFailure::diskFull;
    default:
      return SaveFailure::other;
  }
}

// Builds one sentence, such as: Could not write "A": the disk is full. Without a cause it ends
// after the name.
juce::String PresetStore::saveFailedMessage(const juce::File& file, const SaveResult& result) {
  juce::String cause;
  switch (result.failure) {
    case SaveFailure::none:
      break;
    case SaveFailure::noState:
      cause = "there is no state to save";
      break;
    case SaveFailure::targetIsFolder:
      cause = "it is a folder";
      break;
    case SaveFailure::folderMissing:
      cause = "the preset folder does not exist";
      break;
    case SaveFailure::folderNotAFolder:
      cause = "the preset folder is not a folder";
      break;
    case SaveFailure::folderReadOnly:
      cause = "the preset folder is read-only";
      break;
    case SaveFailure::diskFull:
      cause = "the disk is full";
      break;
    case SaveFailure::other:
      cause = "the system reported \"" + juce::String(std::strerror(result.systemError)) + "\"";
      break;
  }
  const juce::String head = "Could not write \"" + file.getFileName() + "\"";
  return cause.isEmpty() ? head + "." : head + ": " + cause + ".";
}

// With a preset open, "Lead" proposes "Lead Copy" in the same folder. Whether that name is already
// taken is not checked here.
juce::File PresetStore::proposedSaveAsFile(const juce::File& currentPresetFile) const {
  if (currentPresetFile != juce::File())
    return currentPresetFile.getSiblingFile(currentPresetFile.getFileNameWithoutExtension() + " Copy" + kExtension);
  return folder().getChildFile(juce::String("My Preset") + kExtension);
}

// Replaces an extension the user typed instead of adding a second one.
juce::File PresetStore::withPresetExtension(const juce::File& chosen) { return chosen.withFileExtension(kExtension); }

}  // namespace corvane::session
