/*
 * Streams 24-bit, 48 kHz interleaved PCM into a BW64 file and adds an XML audio model that
 * describes each channel as an object. The order of calls is create, then write any number of
 * times, then finalise. Everything up to the audio goes out first, with placeholder sizes; the XML
 * and the true sizes have to wait for finalise because they depend on the counts that write
 * accumulates. All output goes to a temporary file that finalise commits over the target. The chna
 * table and the XML build their identifiers separately from the same numbering, so the two must
 * change together.
 */
#include "io/AdmBwfWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace corvane::io {

namespace {

// admTime also contains this rate multiplied out: 2880000 is 60 * 48000 and 172800000 is 3600 *
// 48000. The XML states it once more as text, so a change here alone would leave those wrong.
constexpr std::int64_t kSampleRate = 48000;
constexpr int kBytesPerSample = 3;
constexpr int kBextSize = 602;
// The fields filled by makeChna add up to this: 2 + 12 + 14 + 11 + 1 bytes.
constexpr int kChnaRecordSize = 40;
constexpr int kStreamBufferBytes = 16384;
constexpr const char* kWriteError = "Write error while creating the ADM BWF file.";
constexpr const char* kContentName = "Tuned Vocal";

/** Zero-padded decimal of at least `digits` digits. */
std::string decimalId(std::int64_t value, int digits) {
  std::string text = std::to_string(value);
  // Pads but never shortens, so a value with more digits than asked for comes back longer and
  // would not fit a fixed-width identifier.
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

/** hh:mm:ss.nnnnnnnnn of a frame count at 48 kHz. */
std::string admTime(std::int64_t frames) {
  // Each unit is the whole count less what the larger unit already took. For 2904001 frames that
  // gives 0 hours, 1 minute, 60 - 60 = 0 seconds and a remainder of 24001 frames, so the result is
  // 00:01:00.500020833. The largest remainder, 47999, rounds to 999979167, so the fraction never
  // carries into the seconds.
  const std::int64_t hours = frames / 172800000;
  const std::int64_t minutes = frames / 2880000 - 60 * hours;
  const std::int64_t seconds = frames / kSampleRate - 60 * (frames / 2880000);
  // (frames mod 48000) x 10^9 / 48000 is never a half, so adding half the divisor rounds to nearest.
  const std::int64_t nanos = ((frames % kSampleRate) * 1000000000 + kSampleRate / 2) / kSampleRate;
  return decimalId(hours, 2) + ":" + decimalId(minutes, 2) + ":" + decimalId(seconds, 2) + "." + decimalId(nanos, 9);
}

// The slot is filled with spaces first, so short text is space-padded; longer text is cut at the
// slot's end, and no terminator is written.
void putText(std::uint8_t* slot, std::size_t size, const std::string& text) {
  std::memset(slot, ' ', size);
  std::memcpy(slot, text.data(), std::min(size, text.size()));
}

// Shifting the value instead of copying its memory gives little-endian output on any host. Bits
// above the requested byte count are dropped.
void putLe(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kBextSize> makeBext() {
  std::array<std::uint8_t, kBextSize> bext{};
  auto copy = [&bext](std::size_t offset, std::size_t size, const char* text) {
    // The array starts zeroed, so short text is followed by zeros. Text that fills its slot, such
    // as the ten-character date, has no terminator.
    std::memcpy(bext.data() + offset, text, std::min(size, std::strlen(text)));
  };
  copy(0, 256, "Corvane Audio tuned vocal ADM BWF");
  copy(256, 32, "Corvane Audio");
  copy(288, 32, "Corvane-Melodrix");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16] = {};
  char time[16] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  copy(320, 10, date);
  copy(330, 8, time);
  putLe(bext.data() + 346, 2, 2);  // version 2; time reference and UMID stay zero
  for (int i = 0; i < 5; ++i) putLe(bext.data() + 412 + 2 * i, 0x7FFF, 2);  // loudness fields: not given
  return bext;
}

std::vector<std::uint8_t> makeChna(int trackCount) {
  std::vector<std::uint8_t> chna(4 + static_cast<std::size_t>(kChnaRecordSize) * static_cast<std::size_t>(trackCount));
  // The header holds the number of tracks and then the number of track identifiers; they are equal
  // because each track gets exactly one record.
  putLe(chna.data(), static_cast<std::uint64_t>(trackCount), 2);
  putLe(chna.data() + 2, static_cast<std::uint64_t>(trackCount), 2);
  for (int i = 1; i <= trackCount; ++i) {
    std::uint8_t* record = chna.data() + 4 + kChnaRecordSize * (i - 1);
    // Track 1 becomes 1001 and track 118 becomes 1118, so the number stays four digits wide over
    // the permitted range. buildDocument uses the same formula, and a reader matches the two by
    // these strings.
    const std::string d = decimalId(1000 + i, 4);
    putLe(record, static_cast<std::uint64_t>(i), 2);
    // The three identifiers fill their slots exactly: 4 + 8 = 12, 7 + 4 + 3 = 14 and 7 + 4 = 11
    // characters. A longer one would be cut by putText and no longer match the XML.
    putText(record + 2, 12, "ATU_" + decimalId(i, 8));
    putText(record + 14, 14, "AT_0003" + d + "_01");
    putText(record + 28, 11, "AP_0003" + d);
    record[39] = 0;
  }
  return chna;
}

/** The programme name as an attribute value: characters XML 1.0 cannot carry at all are dropped,
    white space that parsers would normalise is kept as character references, and the markup
    characters are escaped. */
std::string escapedProgrammeName(const juce::String& name) {
  juce::String kept;
  for (auto p = name.getCharPointer(); !p.isEmpty(); ++p) {
    const juce::juce_wchar c = *p;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (allowed) kept += juce::String::charToString(c);
  }
  // Tested after the filtering, so a name made only of forbidden control characters gets the
  // fallback just as an empty one does.
  if (kept.isEmpty()) kept = "Corvane Tuned Vocal";

  std::string out;
  for (auto p = kept.getCharPointer(); !p.isEmpty(); ++p) {
    switch (const juce::juce_wchar c = *p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case 0x9:
        out += "&#x9;";
        break;
      case 0xA:
        out += "&#xA;";
        break;
      case 0xD:
        out += "&#xD;";
        break;
      default:
        out += juce::String::charToString(c).toStdString();
        break;
    }
  }
  return out;
}

std::string trackName(int track, int trackCount) {
  // A single track has no side suffix. xPosition reads the suffix back to place the object, so
  // rewording it here would move the sound to the centre.
  if (trackCount == 1) return kContentName;
  return std::string(kContentName) + (track == 1 ? " Left" : " Right");
}

/** The object's X position from its name: a renderer places it there, so a stereo export plays as
    stereo rather than as a mono sum at front centre. */
const char* xPosition(const std::string& name) {
  if (name.ends_with(" Left")) return "-1.000000";
  if (name.ends_with(" Right")) return "1.000000";
  return "0.000000";
}

}  // namespace

AdmBwfWriter::AdmBwfWriter(const juce::File& target, int tracks, juce::String name)
    : targetFile(target), trackCount(tracks), programmeName(std::move(name)), replacement(target, ".wav") {}

AdmBwfWriter::~AdmBwfWriter() {
  // The replacement member is declared after the stream and would therefore be destroyed before
  // it. Resetting here closes the file before the temporary is removed.
  stream.reset();
  // An unfinished file is never left behind; the ReplacementFile member removes it.
}

std::unique_ptr<AdmBwfWriter> AdmBwfWriter::create(const juce::File& target, int trackCount, juce::String programmeName,
                                                   juce::String& error) {
  error.clear();
  if (trackCount < 1 || trackCount > kMaxTracks) {
    error = "ADM BWF supports from 1 through 118 object tracks.";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it. From here on, every early
  // return destroys the writer and with it the temporary file.
  std::unique_ptr<AdmBwfWriter> writer(new AdmBwfWriter(target, trackCount, std::move(programmeName)));
  if (writer->replacement.targetIsUnreplaceable()) {
    error = "Could not replace the ADM BWF output file.";
    return nullptr;
  }
  if (target.getFullPathName().isEmpty() || target.isDirectory()) {
    error = "Could not open the ADM BWF output file.";
    return nullptr;
  }
  writer->stream = std::make_unique<juce::FileOutputStream>(writer->replacement.temporary(), kStreamBufferBytes);
  if (!writer->stream->openedOk()) {
    writer->stream.reset();
    error = "Could not open the ADM BWF output file.";
    return nullptr;
  }

  const int n = trackCount;
  std::array<std::uint8_t, 36> ds64{};  // 28-byte payload, sizes filled in at finalise
  std::array<std::uint8_t, 16> fmt{};
  // In order: format tag 1 (PCM), channels, frames per second, bytes per second, bytes per frame
  // and bits per sample. For stereo the two derived values are 48000 * 3 * 2 = 288000 and 3 * 2 =
  // 6.
  putLe(fmt.data(), 1, 2);
  putLe(fmt.data() + 2, static_cast<std::uint64_t>(n), 2);
  putLe(fmt.data() + 4, kSampleRate, 4);
  putLe(fmt.data() + 8, static_cast<std::uint64_t>(kSampleRate * kBytesPerSample * n), 4);
  putLe(fmt.data() + 12, static_cast<std::uint64_t>(kBytesPerSample * n), 2);
  putLe(fmt.data() + 14, 24, 2);
  const auto bext = makeBext();
  const auto chna = makeChna(n);

  // A 32-bit size of 0xFFFFFFFF tells a BW64 reader to take the real one from ds64. The && chain
  // stops at the first failed write.
  bool ok = writer->writeChunkHeader("BW64", 0xFFFFFFFFu, error) && writer->writeBytes("WAVE", 4, error) &&
            writer->writeChunkHeader("ds64", 28, error);
  // This is offset 20: 8 bytes of BW64 header, 4 of WAVE and 8 of ds64 header. finalise seeks back
  // here to put in the sizes.
  writer->ds64PayloadPosition = writer->stream->getPosition();
  ok = ok && writer->writeBytes(ds64.data(), 28, error) && writer->writeChunkHeader("fmt ", 16, error) &&
       writer->writeBytes(fmt.data(), fmt.size(), error) && writer->writeChunkHeader("bext", kBextSize, error) &&
       writer->writeBytes(bext.data(), bext.size(), error) &&
       writer->writeChunkHeader("chna", static_cast<std::uint32_t>(chna.size()), error) &&
       writer->writeBytes(chna.data(), chna.size(), error);
  if (ok && (chna.size() & 1u) != 0) ok = writer->writeBytes("\0", 1, error);
  // This header must come last, because the samples appended by write have to follow it directly.
  ok = ok && writer->writeChunkHeader("data", 0xFFFFFFFFu, error);
  if (!ok) return nullptr;  // destroying the half-made writer removes its partial file at once
  return writer;
}

bool AdmBwfWriter::writeChunkHeader(const char* id, std::uint32_t length, juce::String& error) {
  std::uint8_t header[8];
  // Exactly four characters are copied, so the trailing space in "fmt " is part of the id. The
  // length excludes these eight header bytes and any pad byte.
  std::memcpy(header, id, 4);
  putLe(header + 4, length, 4);
  return writeBytes(header, sizeof header, error);
}

bool AdmBwfWriter::writeBytes(const void* bytes, std::size_t length, juce::String& error) {
  if (stream == nullptr || !stream->write(bytes, length)) {
    error = kWriteError;
    return false;
  }
  return true;
}

bool AdmBwfWriter::write(const juce::AudioBuffer<float>& buffer, int firstSample, int numSamples, juce::String& error) {
  error.clear();
  if (stream == nullptr || finalised) {
    error = "ADM BWF writer is already closed.";
    return false;
  }
  // Subtracting instead of adding firstSample and numSamples avoids integer overflow, and the
  // earlier sign test keeps the subtraction in range. With 512 samples in the buffer and 128
  // requested, the last valid start is 384; with 600 requested the limit is -88, so even a start
  // of 0 is refused.
  if (firstSample < 0 || numSamples < 0 || firstSample > buffer.getNumSamples() - numSamples ||
      buffer.getNumChannels() < trackCount) {
    error = "Invalid audio block for ADM BWF export.";
    return false;
  }
  if (numSamples == 0) return true;

  const std::size_t bytes =
      static_cast<std::size_t>(numSamples) * static_cast<std::size_t>(kBytesPerSample * trackCount);
  // Resizing keeps the capacity already reserved, so blocks of equal or smaller size cause no new
  // allocation.
  scratch.resize(bytes);
  std::uint8_t* out = scratch.data();
  // Frames are the outer loop and tracks the inner one, which interleaves the samples as the data
  // chunk needs.
  for (int i = 0; i < numSamples; ++i) {
    for (int t = 0; t < trackCount; ++t) {
      const float sample = buffer.getSample(t, firstSample + i);
      // A non-finite sample has no level to keep; writing it as silence keeps the file playable.
      const double x = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : 0.0;
      // The 24-bit range is uneven, so each sign has its own scale: -1.0 becomes -8388608 and 1.0
      // becomes 8388607. With one scale of 8388608, a full positive sample would overflow into the
      // most negative value.
      const auto value = static_cast<std::int32_t>(std::lround(x < 0.0 ? x * 8388608.0 : x * 8388607.0));
      const auto bits = static_cast<std::uint32_t>(value);
      *out++ = static_cast<std::uint8_t>(bits);
      *out++ = static_cast<std::uint8_t>(bits >> 8);
      *out++ = static_cast<std::uint8_t>(bits >> 16);
    }
  }
  if (!writeBytes(scratch.data(), bytes, error)) return false;
  // Both counters move only after the whole block was accepted. frameCount supplies the durations
  // in the XML, dataByteCount the size in ds64.
  frameCount += numSamples;
  dataByteCount += static_cast<std::int64_t>(bytes);
  return true;
}

std::string AdmBwfWriter::buildDocument() const {
  // The end time comes from the current frame count, so the document is right only once the last
  // block has been written.
  const std::string start = admTime(0);
  const std::string end = admTime(frameCount);
  const int n = trackCount;
  auto d = [](int i) { return decimalId(1000 + i, 4); };
  auto u = [](int i) { return decimalId(i, 8); };

  std::string x;
  // A size estimate to limit reallocation, 6848 bytes for stereo; a longer document still grows as
  // needed.
  x.reserve(2048 + static_cast<std::size_t>(n) * 2400);
  x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  x += "<ebuCoreMain xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns=\"urn:ebu:metadata-schema:ebuCore_2014\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" schema=\"EBU_CORE_20140201.xsd\" xml:lang=\"en\">\n";
  x += "  <coreMetadata><format>\n";
  x += "    <audioFormatExtended version=\"ITU-R_BS.2076-2\">\n";
  // The programme name is the one text here that comes from the caller, so it is the one that
  // needs escaping.
  x += "      <audioProgramme audioProgrammeID=\"APR_1001\" audioProgrammeName=\"" +
       escapedProgrammeName(programmeName) + "\" start=\"" + start + "\" end=\"" + end + "\">\n";
  x += "        <audioContentIDRef>ACO_1001</audioContentIDRef>\n";
  x += "      </audioProgramme>\n";
  x += "      <audioContent audioContentID=\"ACO_1001\" audioContentName=\"" + std::string(kContentName) + "\">\n";
  for (int i = 1; i <= n; ++i) x += "        <audioObjectIDRef>AO_" + d(i) + "</audioObjectIDRef>\n";
  x += "      </audioContent>\n";
  for (int i = 1; i <= n; ++i) {
    // Each object starts at zero, so the end time also serves as its duration.
    x += "      <audioObject audioObjectID=\"AO_" + d(i) + "\" audioObjectName=\"" + trackName(i, n) + "\" start=\"" +
         start + "\" duration=\"" + end + "\">\n";
    x += "        <audioPackFormatIDRef>AP_0003" + d(i) + "</audioPackFormatIDRef>\n";
    x += "        <audioTrackUIDRef>ATU_" + u(i) + "</audioTrackUIDRef>\n";
    x += "      </audioObject>\n";
  }
  for (int i = 1; i <= n; ++i) {
    x += "      <audioPackFormat audioPackFormatID=\"AP_0003" + d(i) + "\" audioPackFormatName=\"" + trackName(i, n) +
         "\" typeLabel=\"0003\" typeDefinition=\"Objects\">\n";
    x += "        <audioChannelFormatIDRef>AC_0003" + d(i) + "</audioChannelFormatIDRef>\n";
    x += "      </audioPackFormat>\n";
  }
  for (int i = 1; i <= n; ++i) {
    x += "      <audioChannelFormat audioChannelFormatID=\"AC_0003" + d(i) + "\" audioChannelFormatName=\"" +
         trackName(i, n) + "\" typeLabel=\"0003\" typeDefinition=\"Objects\">\n";
    // One block spans the whole file, so the position and gain inside it hold from start to end.
    x += "        <audioBlockFormat audioBlockFormatID=\"AB_0003" + d(i) + "_00000001\" rtime=\"" + start +
         "\" duration=\"" + end + "\">\n";
    x += std::string("          <position coordinate=\"X\">") + xPosition(trackName(i, n)) + "</position>\n";
    x += "          <position coordinate=\"Y\">1.000000</position>\n";
    x += "          <position coordinate=\"Z\">0.000000</position>\n";
    x += "          <cartesian>1</cartesian>\n";
    x += "          <gain>1.000000</gain>\n";
    x += "        </audioBlockFormat>\n";
    x += "      </audioChannelFormat>\n";
  }
  for (int i = 1; i <= n; ++i) {
    // The stream format ties a channel format to a track format; the track format below points
    // back to it, so both directions must name the same number.
    x += "      <audioStreamFormat audioStreamFormatID=\"AS_0003" + d(i) + "\" audioStreamFormatName=\"" +
         trackName(i, n) + "\" formatLabel=\"0001\" formatDefinition=\"PCM\">\n";
    x += "        <audioChannelFormatIDRef>AC_0003" + d(i) + "</audioChannelFormatIDRef>\n";
    x += "        <audioTrackFormatIDRef>AT_0003" + d(i) + "_01</audioTrackFormatIDRef>\n";
    x += "      </audioStreamFormat>\n";
  }
  for (int i = 1; i <= n; ++i) {
    x += "      <audioTrackFormat audioTrackFormatID=\"AT_0003" + d(i) + "_01\" audioTrackFormatName=\"" +
         trackName(i, n) + "\" formatLabel=\"0001\" formatDefinition=\"PCM\">\n";
    x += "        <audioStreamFormatIDRef>AS_0003" + d(i) + "</audioStreamFormatIDRef>\n";
    x += "      </audioTrackFormat>\n";
  }
  for (int i = 1; i <= n; ++i) {
    x += "      <audioTrackUID UID=\"ATU_" + u(i) + "\" sampleRate=\"48000\" bitDepth=\"24\">\n";
    x += "        <audioTrackFormatIDRef>AT_0003" + d(i) + "_01</audioTrackFormatIDRef>\n";
    x += "        <audioPackFormatIDRef>AP_0003" + d(i) + "</audioPackFormatIDRef>\n";
    x += "      </audioTrackUID>\n";
  }
  x += "    </audioFormatExtended>\n";
  x += "  </format></coreMetadata>\n";
  x += "</ebuCoreMain>\n";
  return x;
}

bool AdmBwfWriter::finalise(juce::String& error) {
  error.clear();
  // A repeated call after success does nothing, so the XML is not appended twice.
  if (finalised) return true;
  if (stream == nullptr) {
    error = "ADM BWF writer is not open.";
    return false;
  }
  // Chunks start at even offsets. One mono frame is 3 bytes and needs a pad byte, which is left
  // out of dataByteCount because the chunk size must not include it.
  if ((dataByteCount & 1) != 0 && !writeBytes("\0", 1, error)) return false;

  const std::string document = buildDocument();
  if (!writeChunkHeader("axml", static_cast<std::uint32_t>(document.size()), error) ||
      !writeBytes(document.data(), document.size(), error))
    return false;
  if ((document.size() & 1u) != 0 && !writeBytes("\0", 1, error)) return false;

  // This is the full length of the file. It gives the container size and is later compared with
  // the size on disk.
  const std::int64_t end = stream->getPosition();
  if (end < 8 || !stream->setPosition(ds64PayloadPosition)) {
    error = "Could not finalise ADM BWF size metadata.";
    return false;
  }
  std::array<std::uint8_t, 28> sizes{};
  // The container size leaves out the 8 bytes of the leading id and size field. The remaining 12
  // bytes of the payload are written as zeros again.
  putLe(sizes.data(), static_cast<std::uint64_t>(end - 8), 8);
  putLe(sizes.data() + 8, static_cast<std::uint64_t>(dataByteCount), 8);
  if (!writeBytes(sizes.data(), sizes.size(), error)) return false;
  if (!stream->setPosition(end)) {
    error = "Could not finalise ADM BWF size metadata.";
    return false;
  }

  // A full disk can show only when the last buffered bytes go out, and the file stream does not
  // report a short final write: the size on disk must match as well.
  stream->flush();
  // The status has to be read before the reset below destroys the stream. That reset closes the
  // file before its size is checked and it is moved.
  const bool flushed = !stream->getStatus().failed();
  stream.reset();
  if (!flushed || replacement.temporary().getSize() != end) {
    error = "Could not flush the completed ADM BWF file.";
    return false;
  }
  if (!replacement.commit()) {
    error = "Could not replace the ADM BWF output file.";
    return false;
  }
  // Set only after the commit, so a failed replacement is not reported as success by a later call.
  finalised = true;
  return true;
}

}  // namespace corvane::io
