#pragma once

// Hostile and odd audio files, made at test time: headers with absurd channel counts and sample
// rates, chunks that claim more than the file holds, headers their samples contradict (a bit depth
// no reader converts, a FLAC STREAMINFO its frames disagree with, a length of 0xFFFFFFFF, an AIFF
// sample offset outside its chunk), FLAC frames and Ogg pages damaged or lost (refused with the time
// of the first), and names that are not regular files at all (folders, pipes, devices, link loops).
// Each case says whether the reader chain must refuse it or open it; the cases that open are the
// valid edges right beside the refused ones. The reader chain's tests and the probe's hostile-file
// script share this one table.
// The MPEG-4 cases are edits of a file `ffmpeg` makes when they are written; those whose timing
// their samples cannot fill open through the converter, with what it decodes of them.

#include <string>
#include <vector>

namespace corvane::test {

struct HostileFile {
  std::string name;  // the file's name, its extension chosen to reach the reader under test
  std::string what;  // what is odd about it, for failure messages
  bool opens = false;
  int channels = 0;       // when it opens: the channel count it must report
  double sampleRate = 0;  // when it opens: the rate it must report
  long long frames = 0;   // when it opens: the frames it must report, where known (0 when not)
  std::string error;      // when refused: the reader chain's text, where it is not "unsupported or corrupt"
  bool damaged = false;   // refused for damaged audio: the export and the capture show the chain's text too
};

/** The whole table, in a fixed order. */
[[nodiscard]] const std::vector<HostileFile>& hostileFiles();

/** Writes `file` into `folder` (a folder, a pipe or a link where the case is one); false when it
    could not be made. */
bool makeHostileFile(const HostileFile& file, const std::string& folder);

}  // namespace corvane::test
