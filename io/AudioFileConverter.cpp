#include "io/AudioFileConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "io/AdmBwfWriter.h"
#include "io/AudioFileReaderChain.h"
#include "io/DecodedPeakCheck.h"
#include "io/ExportBlockLoop.h"
#include "io/ReplacementFile.h"
#include "io/SameFileCheck.h"
#include "io/SourceFileCheck.h"

namespace corvane::io {

namespace {

constexpr int kStreamBufferBytes = 16384;
constexpr double kFadeMs = 10.0;

/** Hands a framework writer a stream it may own and delete, while the file stream itself stays with
    the converter: after the writer has finished its headers the converter can still flush the file
    and compare what reached the disk with the extent that was written. */
class BorrowedOutputStream final : public juce::OutputStream {
 public:
  BorrowedOutputStream(juce::FileOutputStream& target, std::int64_t& extentWritten)
      : file(target), extent(extentWritten) {}
  void flush() override { file.flush(); }
  bool setPosition(juce::int64 position) override { return file.setPosition(position); }
  juce::int64 getPosition() override { return file.getPosition(); }
  bool write(const void* data, size_t bytes) override {
    if (!file.write(data, bytes)) return false;
    extent = std::max<std::int64_t>(extent, file.getPosition());
    return true;
  }

 private:
  juce::FileOutputStream& file;
  std::int64_t& extent;
};

ConvertResult succeeded(std::int64_t frames, double sampleRate, int numChannels) {
  ConvertResult result;
  result.success = true;
  result.framesWritten = frames;
  result.sampleRate = sampleRate;
  result.numChannels = numChannels;
  return result;
}

ConvertResult failed(const juce::String& error) {
  ConvertResult result;
  result.error = error;
  return result;
}

/** The name a format goes by in the texts of its decoded check. */
juce::String checkedNameFor(OutputFormat format) {
  return format == OutputFormat::oggVorbis ? juce::String("Ogg-Vorbis")
                                           : AudioFileConverter::extensionFor(format).toUpperCase();
}

/** One encoding of a framework format at `gain`; with a verify ceiling the finished file is decoded
    and refused when its true peak is above it, the refused result carrying the measured peak. */
ConvertResult writePcm(juce::AudioFormatReader& reader, const juce::File& target, const ConvertOptions& options,
                       float ceiling, double gain) {
  ReplacementFile output(target, "." + AudioFileConverter::extensionFor(options.format));
  if (output.targetIsUnreplaceable()) return failed("Could not replace the output file.");
  if (target.isDirectory()) return failed("Could not open the output file for writing.");
  juce::FileOutputStream file(output.temporary(), kStreamBufferBytes);
  if (!file.openedOk()) return failed("Could not open the output file for writing.");

  const auto format = makeOutputFormat(options.format);
  if (format == nullptr) return failed("Unsupported output format.");
  std::int64_t extent = 0;
  auto borrowed = std::make_unique<BorrowedOutputStream>(file, extent);
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format->createWriterFor(borrowed.get(), reader.sampleRate, reader.numChannels, 24, {}, 0));
  if (writer == nullptr)
    return failed("Could not create a " + AudioFileConverter::extensionFor(options.format).toUpperCase() + " writer.");
  borrowed.release();  // the writer owns it now

  std::int64_t written = 0;
  std::vector<const float*> pointers(reader.numChannels);
  const ExportRender render{options.process, options.skipSamples, options.progress, ceiling, gain, kFadeMs};
  const ExportLoopEnd end = runExportBlocks(reader, render, written, [&](const auto& block, int first, int count) {
    for (std::size_t ch = 0; ch < pointers.size(); ++ch)
      pointers[ch] = block.getReadPointer(static_cast<int>(ch), first);
    return writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()), count);
  });
  writer.reset();  // finishes the headers

  // The writer's last bytes may still sit in the file buffer. A full disk can show only here, and
  // the file stream does not report a short final write, so the size on disk is checked as well.
  file.flush();
  const bool fileOk = !file.getStatus().failed() && output.temporary().getSize() == extent;
  switch (end) {
    case ExportLoopEnd::readFailed:
      return failed("Read error while decoding the source.");
    case ExportLoopEnd::writeFailed:
      return failed("Write error while encoding the output.");
    case ExportLoopEnd::cancelled:
      return failed("Cancelled.");
    case ExportLoopEnd::done:
      break;
  }
  if (!fileOk) return failed("Write error while encoding the output.");
  ConvertResult checked;
  if (options.verifyCeilingDbtp.has_value()) {
    checked.error =
        checkDecodedTruePeak(output.temporary(), *options.verifyCeilingDbtp, checkedNameFor(options.format), checked);
    if (checked.error.isNotEmpty()) return checked;
  }
  if (!output.commit()) return failed("Could not replace the output file.");
  ConvertResult result = succeeded(written, reader.sampleRate, static_cast<int>(reader.numChannels));
  result.decodedTruePeakMeasured = checked.decodedTruePeakMeasured;
  result.decodedTruePeakDbtp = checked.decodedTruePeakDbtp;
  return result;
}

ConvertResult writeAdm(juce::AudioFormatReader& reader, const juce::File& target, const ConvertOptions& options,
                       float ceiling) {
  juce::String error;
  auto writer =
      AdmBwfWriter::create(target, static_cast<int>(reader.numChannels), target.getFileNameWithoutExtension(), error);
  if (writer == nullptr) return failed(error);

  std::int64_t written = 0;
  const ExportRender render{options.process, options.skipSamples, options.progress, ceiling, 1.0, kFadeMs};
  const ExportLoopEnd end = runExportBlocks(reader, render, written, [&](const auto& block, int first, int count) {
    return writer->write(block, first, count, error);
  });
  switch (end) {
    case ExportLoopEnd::readFailed:
      return failed("Read error while decoding the ADM BWF source.");
    case ExportLoopEnd::writeFailed:
      return failed(error);
    case ExportLoopEnd::cancelled:
      return failed("Cancelled.");
    case ExportLoopEnd::done:
      break;
  }
  if (!writer->finalise(error)) return failed(error);
  return succeeded(written, 48000.0, static_cast<int>(reader.numChannels));
}

}  // namespace

juce::String AudioFileConverter::extensionFor(OutputFormat format) {
  switch (format) {
    case OutputFormat::aiff:
      return "aiff";
    case OutputFormat::flac:
      return "flac";
    case OutputFormat::oggVorbis:
      return "ogg";
    case OutputFormat::mp3:
      return "mp3";
    case OutputFormat::wav:
    case OutputFormat::admBwf:
      break;
  }
  return "wav";
}

ConvertResult AudioFileConverter::convert(const juce::File& source, const juce::File& target,
                                          const ConvertOptions& options) {
  if (refersToSameFile(source, target)) return failed("Output must be a different file from the source.");
  if (const auto problem = SourceFileCheck::check(source); problem != SourceFileCheck::Problem::none)
    return failed(SourceFileCheck::exportText(problem));

  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  juce::String readError;
  const std::unique_ptr<juce::AudioFormatReader> reader = openReader(manager, source, &readError);
  if (reader == nullptr)
    return failed(readError.isNotEmpty() ? readError
                                         : "Could not read \"" + source.getFileName() + "\" — unsupported or corrupt.");
  if (reader->numChannels < 1 || !(reader->sampleRate > 0.0)) return failed("Input file has no readable audio.");
  // What the format's writer would refuse only once opened, after a render, is said up front.
  if (const auto refusal =
          formatLimitRefusal(options.format, static_cast<int>(reader->numChannels), reader->sampleRate);
      refusal.isNotEmpty())
    return failed(refusal);
  if (!std::isfinite(options.ceilingDbfs) || options.ceilingDbfs > 0.0)
    return failed("Export ceiling must be a finite value at or below 0 dBFS.");
  const auto ceiling = linearExportCeiling(options.ceilingDbfs);
  if (!ceiling.has_value()) return failed("Export ceiling is outside the supported range.");

  // Every attempt reads the source again from its start; a lossy file that decodes above the
  // verify ceiling is encoded again lower.
  switch (options.format) {
    case OutputFormat::mp3: {
      const int bitrate = std::clamp(options.mp3BitrateKbps, 64, 320);
      return encodeWithDecodedPeakRetries(
          [&](double gain) {
            return encodeMp3(*reader, target, bitrate, options.skipSamples, options.process, options.progress, *ceiling,
                             options.verifyCeilingDbtp, gain, kFadeMs);
          },
          options.verifyCeilingDbtp);
    }
    case OutputFormat::admBwf:
      return writeAdm(*reader, target, options, *ceiling);
    case OutputFormat::wav:
    case OutputFormat::aiff:
    case OutputFormat::flac:
    case OutputFormat::oggVorbis:
      break;
  }
  return encodeWithDecodedPeakRetries([&](double gain) { return writePcm(*reader, target, options, *ceiling, gain); },
                                      options.verifyCeilingDbtp);
}

}  // namespace corvane::io
