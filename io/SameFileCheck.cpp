#include "io/SameFileCheck.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace corvane::io {

namespace {

std::filesystem::path canonicalOf(const juce::File& file) {
  std::error_code error;
  auto path = std::filesystem::weakly_canonical(std::filesystem::path(file.getFullPathName().toStdString()), error);
  return error ? std::filesystem::path{} : path;
}

}  // namespace

bool refersToSameFile(const juce::File& source, const juce::File& target) {
  if (source.getFullPathName().equalsIgnoreCase(target.getFullPathName())) return true;

  // A path that reaches the source through a symlinked folder differs as text but names the same
  // file: writing it would replace the source itself.
  struct stat sourceInfo {};
  struct stat targetInfo {};
  if (::stat(source.getFullPathName().toRawUTF8(), &sourceInfo) == 0 &&
      ::stat(target.getFullPathName().toRawUTF8(), &targetInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev &&
      sourceInfo.st_ino == targetInfo.st_ino)
    return true;

  const auto sourcePath = canonicalOf(source);
  return !sourcePath.empty() && sourcePath == canonicalOf(target);
}

}  // namespace corvane::io
