#pragma once

// What the lossy-export tests share: an independent measure of a written file's true peak (ffmpeg's
// decoder and libebur128's meter, nothing of ours) and a count of the encodings a conversion made.

#include <ebur128.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/AudioFileConverter.h"
#include "tests/io/ExternalTool.h"

namespace corvane::test {

/** True peak in dBTP of the first `channels` channels of a file as ffmpeg decodes it, by libebur128;
    `scratch` receives the decoded samples. */
inline double referenceTruePeakDbtp(const juce::File& file, int channels, const juce::File& scratch) {
  const std::string path = shellQuote(file.getFullPathName().toStdString());
  runTool("ffmpeg -v error -y -i " + path + " -f f32le " + shellQuote(scratch.getFullPathName().toStdString()));
  const double rate =
      std::atof(runTool("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + path).text.c_str());
  std::ifstream in(scratch.getFullPathName().toStdString(), std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  double peak = 0.0;
  if (state != nullptr) {
    ebur128_add_frames_float(state, samples.data(), samples.size() / static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      double p = 0.0;
      ebur128_true_peak(state, static_cast<unsigned>(c), &p);
      peak = std::max(peak, p);
    }
    ebur128_destroy(&state);
  }
  return 20.0 * std::log10(peak);
}

/** Makes `options` count into `encodings` how often the conversion starts writing from the top. */
inline void countEncodings(io::ConvertOptions& options, int& encodings) {
  encodings = 0;
  options.progress = [&encodings, last = 1.0](double fraction) mutable {
    if (fraction < last) ++encodings;  // every encoding starts again from the top
    last = fraction;
    return true;
  };
}

}  // namespace corvane::test
