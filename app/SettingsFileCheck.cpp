/*
 * Decides from file metadata alone whether the settings file may be read, and words the log line
 * for when it may not. The file is never opened, so a FIFO cannot block the check. An empty
 * refusal means go ahead; any other text is the reason that notice() embeds.
 */
#include "app/SettingsFileCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

juce::String SettingsFileCheck::refusal(const juce::File& file) {
  const auto path = file.getFullPathName();
  struct stat entry {};
  // Nothing there: the application starts with its defaults and may create the file.
  if (::lstat(path.toRawUTF8(), &entry) != 0 && errno == ENOENT) return {};
  struct stat status {};
  // Unlike lstat above, stat follows links. An entry was found there, so ENOENT here means that a
  // link's target is missing.
  if (::stat(path.toRawUTF8(), &status) != 0) {
    if (errno == ELOOP) return "it is a link loop";
    if (errno == ENOENT) return "it is a link to nothing";
    return "it cannot be examined (" + juce::String(std::strerror(errno)) + ")";
  }
  if (S_ISFIFO(status.st_mode)) return "it is a FIFO, not a regular file";
  if (S_ISDIR(status.st_mode)) return "it is a folder, not a regular file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(status.st_mode)) return "it is a socket, not a regular file";
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  // The limit itself passes: 1048576 bytes are accepted, 1048577 refused. Types are ruled out
  // first, since st_size counts contents only for a regular file.
  if (status.st_size > kMaxBytes)
    return "it holds " + juce::String(static_cast<juce::int64>(status.st_size)) +
           " bytes, more than the 1 MiB a settings file may have";
  // Unread, it would look empty, and the first save would replace it with the defaults.
  if (::access(path.toRawUTF8(), R_OK) != 0) return "it is not readable";
  return {};
}

juce::String SettingsFileCheck::notice(const juce::File& file, const juce::String& refusal) {
  return "not reading the settings file \"" + file.getFullPathName() + "\": " + refusal +
         "; starting with default settings and leaving the file as it is";
}
