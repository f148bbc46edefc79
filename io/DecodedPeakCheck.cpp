#include "io/DecodedPeakCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/TruePeakDetector.h"
#include "io/AudioFileReaderChain.h"
#include "io/ExportBlockLoop.h"

namespace corvane::io {

namespace {

constexpr int kMaxEncodings = 4;
constexpr double kLowestRetryGain = 0.708;

}  // namespace

std::optional<double> measureDecodedTruePeakDbtp(const juce::File& file) {
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  const std::unique_ptr<juce::AudioFormatReader> reader = openReader(manager, file, nullptr);
  if (reader == nullptr || reader->numChannels < 1 || !(reader->sampleRate > 0.0)) return std::nullopt;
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
  if (!measured.has_value() || !std::isfinite(*measured))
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
  const double next = gain * std::pow(10.0, -(measured - *verifyCeilingDbtp + 0.1) / 20.0);
  if (!std::isfinite(next) || !(next > 0.0) || next < kLowestRetryGain) return std::nullopt;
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
