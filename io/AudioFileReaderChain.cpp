#include "io/AudioFileReaderChain.h"

#include <sys/stat.h>

#include "io/AudioFileService.h"
#include "io/ExternalAudioConverter.h"
#include "io/MendedFormHeaderStream.h"
#include "io/Mp3GaplessHeader.h"
#include "io/SourceFileCheck.h"
#include "io/TruncationCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace corvane::io {

namespace {

const juce::String& unsupportedText() {
  static const juce::String text(
      juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt."));
  return text;
}

const juce::String& damagedTextLead() {
  static const juce::String text(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 its "));
  return text;
}

constexpr const char* kDamagedAt = " audio is damaged at ";

const juce::String& noAudioTrackText() {
  static const juce::String text("The MP4/M4A file contains no readable audio track.");
  return text;
}

// Reads and writes are split into chunks of this many frames, as everywhere in file handling.
constexpr int kChunkFrames = 8192;
// The lowest rate of MPEG-1 audio; below it an MP3 file is MPEG-2 or 2.5.
constexpr double kLowestMpeg1Rate = 32000.0;
constexpr const char* kServiceMp3ReaderName = "FFmpeg MP3";

/** The program's reader over the audio-file service: for the MPEG-4 family it keeps the name it
    has where the service is the system's own, so the reader kind reads the same everywhere; it
    also decodes the MP3 files the framework's decoder miscounts. */
class CoreAudioUrlReader final : public juce::AudioFormatReader {
 public:
  explicit CoreAudioUrlReader(const juce::File& file,
                              AudioFileService::Container container = AudioFileService::Container::mpeg4)
      : juce::AudioFormatReader(
            nullptr, container == AudioFileService::Container::mp3 ? kServiceMp3ReaderName : "Core Audio URL") {
    bitsPerSample = 32;
    usesFloatingPointData = true;

    const juce::String path = file.getFullPathName();
    if (path.isEmpty()) return;
    if (AudioFileService::open(path.toRawUTF8(), audioFile, container) != AudioFileService::Status::ok) return;

    AudioFileService::StreamFormat fileFormat;
    if (audioFile->getFileDataFormat(fileFormat) != AudioFileService::Status::ok) return;
    numChannels = fileFormat.channelsPerFrame;
    sampleRate = fileFormat.sampleRate;
    if (numChannels == 0 || !(sampleRate > 0.0)) return;

    std::int64_t frames = 0;
    if (audioFile->getFileLengthFrames(frames) != AudioFileService::Status::ok || frames <= 0) return;
    lengthInSamples = frames;

    AudioFileService::StreamFormat client;
    client.sampleRate = sampleRate;
    client.formatId = AudioFileService::kFormatLinearPcm;
    client.formatFlags =
        AudioFileService::kFlagIsFloat | AudioFileService::kFlagIsPacked | AudioFileService::kFlagIsNonInterleaved;
    client.bytesPerPacket = 4;
    client.framesPerPacket = 1;
    client.bytesPerFrame = 4;
    client.channelsPerFrame = numChannels;
    client.bitsPerChannel = 32;
    if (audioFile->setClientDataFormat(client) != AudioFileService::Status::ok) return;

    bufferList = std::make_unique<AudioFileService::BufferList>(numChannels);
    ok = true;
  }

  [[nodiscard]] bool isOk() const { return ok; }

  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override {
    const auto zero = [&](int from, int count) {
      if (count <= 0) return;
      for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
          std::memset(destChannels[c] + from, 0, sizeof(float) * static_cast<std::size_t>(count));
    };
    // The framework never asks for frames before the start; guard anyway, since a seek there fails.
    if (startSampleInFile < 0) {
      const int silence = static_cast<int>(std::min<juce::int64>(numSamples, -startSampleInFile));
      zero(startOffsetInDestBuffer, silence);
      startOffsetInDestBuffer += silence;
      numSamples -= silence;
      startSampleInFile = 0;
    }
    const juce::int64 remaining = lengthInSamples - startSampleInFile;
    if (remaining < numSamples) {
      zero(startOffsetInDestBuffer, numSamples);
      numSamples = static_cast<int>(std::max<juce::int64>(0, remaining));
    }
    if (numSamples <= 0) return true;
    if (!ok) return false;
    // On a failure the rest of the range is cleared too: a caller that ignores the result (the
    // transport's source does) then plays silence, not stale samples.
    if (audioFile->seek(startSampleInFile) != AudioFileService::Status::ok) {
      zero(startOffsetInDestBuffer, numSamples);
      return false;
    }

    int offset = startOffsetInDestBuffer;
    const auto channels = static_cast<int>(numChannels);
    while (numSamples > 0) {
      const int chunk = std::min(numSamples, kChunkFrames);
      const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(chunk);
      if (scratch.getSize() < bytes * numChannels) scratch.ensureSize(bytes * numChannels, false);
      auto* base = static_cast<float*>(scratch.getData());
      for (int c = 0; c < channels; ++c) {
        auto& buffer = bufferList->buffers[static_cast<std::size_t>(c)];
        buffer.numberChannels = 1;
        buffer.dataByteSize = static_cast<std::uint32_t>(bytes);
        buffer.data = base + static_cast<std::ptrdiff_t>(c) * chunk;
      }
      auto frames = static_cast<std::uint32_t>(chunk);
      if (audioFile->read(frames, *bufferList) != AudioFileService::Status::ok) {
        zero(offset, numSamples);
        return false;
      }
      if (frames == 0) break;
      for (int c = 0; c < numDestChannels; ++c) {
        if (destChannels[c] == nullptr) continue;
        if (c < channels)
          std::memcpy(destChannels[c] + offset, base + static_cast<std::ptrdiff_t>(c) * chunk, sizeof(float) * frames);
        else
          std::memset(destChannels[c] + offset, 0, sizeof(float) * frames);
      }
      offset += static_cast<int>(frames);
      numSamples -= static_cast<int>(frames);
    }
    zero(offset, numSamples);
    return true;
  }

 private:
  std::unique_ptr<AudioFileService> audioFile;
  std::unique_ptr<AudioFileService::BufferList> bufferList;
  juce::MemoryBlock scratch;
  bool ok = false;
};

enum class FileKind { unrecognised, mp3, mpeg4, m4a, adts };

FileKind kindFromHeader(const std::array<std::uint8_t, 16>& bytes, int n) {
  const std::uint8_t b0 = bytes[0];
  const std::uint8_t b1 = bytes[1];
  const bool fileTypeBox = n >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0;
  const bool adtsSync = (b1 & 0xF6) == 0xF0;  // 12 sync bits, then layer 00
  if (n >= 3 && b0 == 0xFF) {
    if (b1 >= 0xE0 && !adtsSync) return FileKind::mp3;
    if (fileTypeBox) return FileKind::mpeg4;
    if (adtsSync) return FileKind::adts;
    return FileKind::unrecognised;
  }
  if (n >= 3 && std::memcmp(bytes.data(), "ID3", 3) == 0) return FileKind::mp3;
  if (fileTypeBox) return FileKind::mpeg4;
  if (n == 2 && b0 == 0xFF && adtsSync) return FileKind::adts;
  return FileKind::unrecognised;
}

/** The kind by extension, else by the first bytes; false when the file cannot be opened to sniff. */
bool kindOfFile(const juce::File& file, FileKind& kind) {
  const juce::String extension = file.getFileExtension().toLowerCase();
  if (extension == ".mp3")
    kind = FileKind::mp3;
  else if (extension == ".mp4" || extension == ".mov")
    kind = FileKind::mpeg4;
  else if (extension == ".m4a" || extension == ".m4b")
    kind = FileKind::m4a;
  else if (extension == ".aac")
    kind = FileKind::adts;
  else {
    juce::FileInputStream stream(file);
    if (!stream.openedOk()) return false;
    std::array<std::uint8_t, 16> bytes{};
    const int n = stream.read(bytes.data(), static_cast<int>(bytes.size()));
    kind = kindFromHeader(bytes, std::max(0, n));
  }
  return true;
}

/** Only a regular file, after following links, is read: the framework's readers spin on a folder,
    a pipe blocks its reader until something writes to it, and a device such as /dev/zero never
    ends. Their names may still carry any audio extension. */
bool isRegularFile(const juce::File& file) {
  struct stat info {};
  return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

/** A header's channel count and rate are believed only within what the writers and the processor
    take: a nonsense value would size buffers by it or produce a file nothing can read. A source of
    no frames (or a length field read as negative) has nothing to render and is refused too. */
bool hasUsableShape(const juce::AudioFormatReader& reader) {
  return reader.numChannels >= 1 && reader.numChannels <= static_cast<unsigned>(kMaxReadableChannels) &&
         reader.sampleRate >= kMinReadableSampleRate && reader.sampleRate <= kMaxReadableSampleRate &&
         reader.lengthInSamples >= 1;
}

/** The sample formats the framework's WAV and AIFF readers convert: 8, 16, 24 or 32-bit integers
    and 32-bit float. Any other depth (7 bits, 0 or 1, float stated as 16 or 24 bits) reads as
    silence or noise, not as the file's sound. */
bool hasConvertibleSamples(const juce::AudioFormatReader& reader) {
  if (reader.usesFloatingPointData) return reader.bitsPerSample == 32;
  return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24 ||
         reader.bitsPerSample == 32;
}

std::unique_ptr<juce::AudioFormatReader> usable(std::unique_ptr<juce::AudioFormatReader> reader) {
  return reader != nullptr && hasUsableShape(*reader) ? std::move(reader) : nullptr;
}

std::unique_ptr<juce::AudioFormatReader> openWithFormat(juce::AudioFormat& format,
                                                        std::unique_ptr<juce::InputStream> stream) {
  if (stream == nullptr) return nullptr;
  // The format takes the stream, and deletes it when it cannot read it.
  return usable(std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(stream.release(), true)));
}

std::unique_ptr<juce::AudioFormatReader> openWithFormat(juce::AudioFormat& format, const juce::File& file) {
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (!stream->openedOk()) return nullptr;
  return openWithFormat(format, std::move(stream));
}

/** The framework's MP3 reader gives the stream as decoded: the encoder's delay and the decoder's
    ahead of the first sample, the last frame's padding after the last. Where the file's
    information frame states them, only the samples that were encoded are read. */
std::unique_ptr<juce::AudioFormatReader> withoutMp3Gaps(std::unique_ptr<juce::AudioFormatReader> reader,
                                                        const juce::File& file) {
  if (reader == nullptr) return nullptr;
  const auto header = Mp3GaplessHeader::read(file);
  if (!header.has_value() || header->leadingFrames() + header->sourceFrames() > reader->lengthInSamples) return reader;
  return std::make_unique<juce::AudioSubsectionReader>(reader.release(), header->leadingFrames(),
                                                       header->sourceFrames(), true);
}

std::unique_ptr<juce::AudioFormatReader> openWithService(const juce::File& file,
                                                         AudioFileService::Container container) {
  auto reader = std::make_unique<CoreAudioUrlReader>(file, container);
  if (!reader->isOk()) return nullptr;
  return usable(std::move(reader));
}

/** Below 32 kHz an MP3 file's frames are MPEG-2 or 2.5, of 576 samples, which the framework's
    decoder counts as 1152: it states twice the length and fails half-way. FFmpeg decodes those. */
bool frameworkDecodesWhole(const juce::AudioFormat& format, const juce::AudioFormatReader& reader) {
  return dynamic_cast<const juce::MP3AudioFormat*>(&format) == nullptr || reader.sampleRate >= kLowestMpeg1Rate;
}

std::optional<PcmContainer> pcmContainerOf(juce::AudioFormat& format) {
  if (dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr) return PcmContainer::wav;
  if (dynamic_cast<juce::AiffAudioFormat*>(&format) != nullptr) return PcmContainer::aiff;
  return std::nullopt;
}

}  // namespace

std::unique_ptr<juce::AudioFormatReader> openReader(juce::AudioFormatManager& manager, const juce::File& file,
                                                    juce::String* error) {
  if (error != nullptr) error->clear();
  const auto fail = [error]() -> std::unique_ptr<juce::AudioFormatReader> {
    if (error != nullptr && error->isEmpty()) *error = unsupportedText();
    return nullptr;
  };
  if (const auto problem = SourceFileCheck::check(file); problem != SourceFileCheck::Problem::none) {
    if (error != nullptr) *error = SourceFileCheck::readerText(problem);
    return nullptr;
  }
  if (!isRegularFile(file)) return fail();

  for (int i = 0; i < manager.getNumKnownFormats(); ++i) {
    juce::AudioFormat* format = manager.getKnownFormat(i);
    if (format == nullptr || !format->canHandleFile(file)) continue;
    const auto container = pcmContainerOf(*format);
    if (container.has_value() && !pcmChunksFitFile(file, *container)) continue;
    const bool flac = dynamic_cast<juce::FlacAudioFormat*>(format) != nullptr;
    // Frames that contradict the header read as silence or garble: the file is refused instead.
    if (flac && !flacFramesMatchStreamInfo(file)) continue;
    auto reader = container.has_value() ? openWithFormat(*format, MendedFormHeaderStream::open(file, *container))
                                        : openWithFormat(*format, file);
    if (reader == nullptr || !frameworkDecodesWhole(*format, *reader)) continue;
    if (container.has_value() && !hasConvertibleSamples(*reader)) continue;
    // A file cut short would otherwise play its missing end as silence, as if nothing were wrong.
    // A FLAC stream cannot be cut back to whole frames reliably, so it is refused; a WAV or AIFF
    // file keeps the frames it really holds. A FLAC or Ogg stream with damaged frames or pages
    // would read with everything after the first moved earlier: it is refused with the place of
    // the damage.
    const bool ogg = dynamic_cast<juce::OggVorbisAudioFormat*>(format) != nullptr;
    if (flac || ogg) {
      const StreamCheck frames = flac ? checkFlacFrames(file) : checkOggPages(file);
      if (frames.outcome == StreamCheck::Outcome::damaged) {
        if (error != nullptr)
          *error = damagedAudioText(flac ? "FLAC" : "Ogg-Vorbis", frames.firstDamagedSample, reader->sampleRate);
        return nullptr;
      }
      if (frames.outcome != StreamCheck::Outcome::whole) continue;
    }
    if (container.has_value()) {
      const juce::int64 present = pcmFramesPresent(file, *reader, *container);
      // A header that promises frames with none behind it is a cut file.
      if (present == 0) continue;
      if (present > 0 && present < reader->lengthInSamples)
        return std::make_unique<juce::AudioSubsectionReader>(reader.release(), 0, present, true);
    }
    if (dynamic_cast<juce::MP3AudioFormat*>(format) != nullptr) return withoutMp3Gaps(std::move(reader), file);
    return reader;
  }

  FileKind kind = FileKind::unrecognised;
  if (!kindOfFile(file, kind)) return fail();

  // The system's own container format reader, tried between the steps below where the platform
  // has one, does not exist here; those steps are left out.
  switch (kind) {
    case FileKind::mp3: {
      juce::MP3AudioFormat mp3;
      if (auto reader = openWithFormat(mp3, file); reader != nullptr && frameworkDecodesWhole(mp3, *reader))
        return withoutMp3Gaps(std::move(reader), file);
      if (auto reader = openWithService(file, AudioFileService::Container::mp3)) return reader;
      break;
    }
    case FileKind::mpeg4:
    case FileKind::m4a: {
      if (auto reader = openWithService(file, AudioFileService::Container::mpeg4)) return reader;
      if (error != nullptr) *error = noAudioTrackText();
      break;
    }
    case FileKind::adts:
      break;
    case FileKind::unrecognised:
      return fail();
  }

  if (auto reader = usable(ExternalAudioConverter::convert(file))) {
    if (error != nullptr) error->clear();
    return reader;
  }
  return fail();
}

juce::String damagedAudioText(const juce::String& formatName, juce::int64 sample, double sampleRate) {
  // Whole milliseconds, rounded down: the time shown is never after the damage.
  const auto ms = static_cast<juce::int64>(
      std::floor(static_cast<double>(std::max<juce::int64>(sample, 0)) * 1000.0 / std::max(sampleRate, 1.0)));
  const juce::int64 seconds = ms / 1000 % 60;
  return damagedTextLead() + formatName + kDamagedAt + juce::String(ms / 60000) + ":" +
         juce::String(seconds).paddedLeft('0', 2) + "." + juce::String(ms % 1000).paddedLeft('0', 3) + ".";
}

bool isDamagedAudioText(const juce::String& error) {
  return error.startsWith(damagedTextLead()) && error.contains(kDamagedAt);
}

std::unique_ptr<juce::AudioFormatReader> openAudioFileReader(const juce::File& file, juce::String* error) {
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  return openReader(manager, file, error);
}

}  // namespace corvane::io
