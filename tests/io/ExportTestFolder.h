#pragma once

#include <juce_core/juce_core.h>

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "tests/support/AudioFileIo.h"

namespace corvane::test {

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class ExportTestFolder {
 public:
  ExportTestFolder()
      : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("corvane_export_" +
                                 juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()))) {
    folder.createDirectory();
  }
  ~ExportTestFolder() { folder.deleteRecursively(); }
  ExportTestFolder(const ExportTestFolder&) = delete;
  ExportTestFolder& operator=(const ExportTestFolder&) = delete;

  [[nodiscard]] juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
  [[nodiscard]] std::string path(const juce::String& name) const { return file(name).getFullPathName().toStdString(); }
  /** Every entry, hidden temporary files included. */
  [[nodiscard]] int entries() const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"); }

 private:
  juce::File folder;
};

/** Makes every file this process writes stop growing at `bytes`, as a full disk would: writes past
    the limit fail (EFBIG) instead of raising SIGXFSZ. Restores the old limit when destroyed. */
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous{};
  void (*previousHandler)(int) = nullptr;
};

}  // namespace corvane::test
