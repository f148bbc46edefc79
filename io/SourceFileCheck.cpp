/*
 * Sorts a source path into one Problem from its file status, then words that Problem for whichever
 * caller reports it. The check opens nothing, so its answer describes only the moment of the call.
 * The three wordings share no state and differ only in text.
 */
#include "io/SourceFileCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::io {

SourceFileCheck::Problem SourceFileCheck::check(const juce::File& file) {
  const juce::String path = file.getFullPathName();
  if (path.isEmpty()) return Problem::missing;
  struct stat info {};
  // stat follows links, so a dangling link fails here with ENOENT and counts as missing.
  if (::stat(path.toRawUTF8(), &info) != 0) {
    if (errno == ELOOP) return Problem::linkLoop;
    if (errno == EACCES) return Problem::unreadable;  // a folder on the way may not be entered
    // Other errors land here too, such as ENOTDIR for "a.wav/b" when a.wav is a regular file.
    return Problem::missing;
  }
  if (S_ISDIR(info.st_mode)) return Problem::folder;
  // Pipes and devices skip the permission test and come back as none.
  if (S_ISREG(info.st_mode) && ::access(path.toRawUTF8(), R_OK) != 0) return Problem::unreadable;
  return Problem::none;
}

juce::String SourceFileCheck::readerText(Problem problem) {
  // The dash is three UTF-8 bytes, which JUCE's plain char constructor would not decode as one
  // character.
  const juce::String lead(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 "));
  switch (problem) {
    case Problem::missing:
      return lead + "it does not exist.";
    case Problem::folder:
      return lead + "it is a folder.";
    case Problem::linkLoop:
      return lead + "it is a link that loops back on itself.";
    case Problem::unreadable:
      return lead + "it is not readable.";
    case Problem::none:
      break;
  }
  return {};
}

juce::String SourceFileCheck::exportText(Problem problem) {
  // Without a default label, compilers can warn here when Problem gains a value.
  switch (problem) {
    case Problem::missing:
      return "Input file does not exist.";
    case Problem::folder:
      return "Input file is a folder.";
    case Problem::linkLoop:
      return "Input file is a link that loops back on itself.";
    case Problem::unreadable:
      return "Input file is not readable.";
    case Problem::none:
      break;
  }
  return {};
}

juce::String SourceFileCheck::captureText(Problem problem) {
  switch (problem) {
    case Problem::missing:
      return "Capture source file does not exist.";
    case Problem::folder:
      return "Capture source is a folder.";
    case Problem::linkLoop:
      return "Capture source is a link that loops back on itself.";
    case Problem::unreadable:
      return "Capture source is not readable.";
    case Problem::none:
      break;
  }
  return {};
}

}  // namespace corvane::io
