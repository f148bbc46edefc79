#include "io/DecodedPeakCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/TruePeakDetector.h"
#include "io/AudioFileReaderChain.h"
#include "io/ExportBlockLoop.h"

namespace corvane::io {

namespace {

constexpr int kMaxEncodings = 4;
constexpr double kLowestRetryGain = 0.708;
// The first retry steps down by the excess and a little more. An encoding that still fails after
// that step shows the encoder's own spread (an Ogg-Vorbis encoding of white noise, 0.15 dB lower,
// decoded within 0.01 dB of the one before, and 0.3 dB lower, 0.12 dB higher): later steps leave
// room for that spread.
constexpr double kFirstRetryMarginDb = 0.1;
constexpr double kLaterRetryMarginDb = 0.5;

}  // namespace

std::optional<double> measureDecodedTruePeakDbtp(const juce::File& file) {
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  const std::unique_ptr<juce::AudioFormatReader> reader = openReader(manager, file, nullptr);
  // A file without a single frame has nothing to decode: the trade's decoders refuse an MP3 of no
  // frames outright, so it is not taken for a silent one.
  if (reader == nullptr || reader->numChannels < 1 || !(reader->sampleRate > 0.0) || reader->lengthInSamples < 1)
    return std::nullopt;
  const int channels = std::min(static_cast<int>(reader->numChannels), 2);

  dsp::TruePeakDetector detector;
  if (!detector.prepare(reader->sampleRate, channels)) return std::nullopt;

  juce::AudioBuffer<float> block(channels, kExportBlockFrames);
  for (std::int64_t pos = 0; pos < reader->lengthInSamples;) {
    const int n = static_cast<int>(std::min<std::int64_t>(kExportBlockFrames, reader->lengthInSamples - pos));
    block.clear();
    if (!reader->read(&block, 0, n, pos, true, channels > 1)) return std::nullopt;
    detector.process(block.getArrayOfReadPointers(), channels, n);
    pos += n;
  }
  detector.flush();
  return detector.levels().truePeakDb;
}

juce::String checkDecodedTruePeak(const juce::File& file, double limitDbtp, const juce::String& formatName,
                                  ConvertResult& result) {
  if (!std::isfinite(limitDbtp) || limitDbtp > 0.0) return "Decoded " + formatName + " true-peak ceiling is invalid.";
  const auto measured = measureDecodedTruePeakDbtp(file);
  // A file that decodes and measures no peak (minus infinity: a silent stem) is below every
  // ceiling; only a file that does not decode, or measures something no level can be, fails here.
  if (!measured.has_value() || std::isnan(*measured) || *measured == std::numeric_limits<double>::infinity())
    return formatName + " safety verification could not decode the completed file.";
  result.decodedTruePeakMeasured = true;
  result.decodedTruePeakDbtp = *measured;
  if (*measured > limitDbtp)
    return "Decoded " + formatName + " exceeded the " + juce::String(limitDbtp, 1) + " dBTP safety ceiling (measured " +
           juce::String(*measured, 2) + " dBTP).";
  return {};
}

std::optional<double> nextLossyAttemptGain(double gain, const ConvertResult& result,
                                           const std::optional<double>& verifyCeilingDbtp) {
  if (result.success || !result.decodedTruePeakMeasured || !verifyCeilingDbtp.has_value()) return std::nullopt;
  const double measured = result.decodedTruePeakDbtp;
  if (!std::isfinite(measured) || !(measured - *verifyCeilingDbtp > 0.0)) return std::nullopt;
  const double margin = gain < 1.0 ? kLaterRetryMarginDb : kFirstRetryMarginDb;
  const double next = gain * std::pow(10.0, -(measured - *verifyCeilingDbtp + margin) / 20.0);
  if (!std::isfinite(next) || !(next > 0.0)) return std::nullopt;
  // An encoder whose error outgrows the step still gets one try at the lowest gain.
  if (next < kLowestRetryGain) return gain > kLowestRetryGain ? std::optional<double>(kLowestRetryGain) : std::nullopt;
  return next;
}

ConvertResult encodeWithDecodedPeakRetries(const std::function<ConvertResult(double gain)>& encode,
                                           const std::optional<double>& verifyCeilingDbtp) {
  double gain = 1.0;
  ConvertResult result;
  for (int encoding = 1;; ++encoding) {
    result = encode(gain);
    if (encoding == kMaxEncodings) break;
    const auto next = nextLossyAttemptGain(gain, result, verifyCeilingDbtp);
    if (!next.has_value()) break;
    gain = *next;
  }
  return result;
}

}  // namespace corvane::io
