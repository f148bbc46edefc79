#include "io/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/Mp3GaplessHeader.h"
#include "io/ReplacementFile.h"

namespace corvane::io {

namespace {

// LAME's documented worst case for one call: 1.25 x samples + 7200 bytes.
constexpr int kEncodedBytes = kExportBlockFrames + kExportBlockFrames / 4 + 7200;
constexpr int kStreamBufferBytes = 16384;

/** Decodes one UTF-8 code point at `p` (advancing it); a malformed or truncated sequence yields
    U+FFFD and consumes one byte, so one bad byte never swallows the characters after it. */
std::uint32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
  const unsigned char lead = *p;
  int length = 0;
  std::uint32_t cp = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    ++p;
    return 0xFFFD;
  }
  if (end - p < length) {
    ++p;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      ++p;
      return 0xFFFD;
    }
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++p;
    return 0xFFFD;
  }
  p += length;
  return cp;
}

/** UTF-16 code units with a leading byte-order mark and a terminating 0, as LAME's ID3 text
    setter expects; characters above U+FFFF become surrogate pairs. */
std::vector<unsigned short> utf16WithBom(const juce::String& text) {
  std::vector<unsigned short> out{0xFEFF};
  const char* utf8 = text.toRawUTF8();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  const auto* end = p + std::strlen(utf8);
  while (p < end) {
    const std::uint32_t cp = nextCodePoint(p, end);
    if (cp > 0xFFFF) {
      out.push_back(static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(cp));
    }
  }
  out.push_back(0);
  return out;
}

/** The size of the ID3v2 tag at the start of the file being written (flushing the stream first),
    or 0 when the file does not start with one. */
std::int64_t writtenId3v2Size(const juce::File& file, juce::FileOutputStream* stream) {
  stream->flush();
  juce::FileInputStream in(file);
  unsigned char header[10] = {};
  if (!in.openedOk() || in.read(header, 10) != 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
  const std::int64_t body = (std::int64_t{header[6] & 0x7Fu} << 21) | (std::int64_t{header[7] & 0x7Fu} << 14) |
                            (std::int64_t{header[8] & 0x7Fu} << 7) | std::int64_t{header[9] & 0x7Fu};
  return 10 + body + ((header[5] & 0x10) != 0 ? 10 : 0);
}

/** Owns the LAME handle so that it is closed on every path, exactly once. */
struct LameHandle {
  lame_global_flags* flags = lame_init();
  ~LameHandle() { close(); }
  void close() {
    if (flags != nullptr) lame_close(flags);
    flags = nullptr;
  }
};

}  // namespace

ConvertResult encodeMp3(juce::AudioFormatReader& reader, const juce::File& target, int bitrateKbps, int skip,
                        const BlockRenderer& process, const ProgressReporter& progress,
                        const std::optional<float>& ceiling, const std::optional<double>& verifyCeilingDbtp,
                        double gain, double fadeMs) {
  ConvertResult result;
  LameHandle lame;
  if (lame.flags == nullptr) {
    result.error = "MP3 encoder failed to initialise.";
    return result;
  }
  const int numChannels = static_cast<int>(reader.numChannels);
  const double sampleRate = reader.sampleRate;
  const std::int64_t length = reader.lengthInSamples;

  // LAME refuses more than two channels here but would go on to encode stereo if not stopped,
  // silently dropping every further channel.
  if (lame_set_num_channels(lame.flags, numChannels) != 0 || numChannels < 1 || numChannels > 2) {
    result.error = "MP3 encoder rejected its settings.";
    return result;
  }
  lame_set_in_samplerate(lame.flags, static_cast<int>(sampleRate));
  lame_set_num_samples(lame.flags, static_cast<unsigned long>(std::max<std::int64_t>(length, 0)));
  lame_set_mode(lame.flags, numChannels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame.flags, bitrateKbps);
  lame_set_quality(lame.flags, 2);
  lame_set_bWriteVbrTag(lame.flags, 1);  // the information frame, also for constant bit rate

  id3tag_init(lame.flags);
  id3tag_add_v2(lame.flags);
  const juce::String title = target.getFileNameWithoutExtension();
  if (title.isNotEmpty()) {
    const auto utf16 = utf16WithBom(title);
    if (id3tag_set_textinfo_utf16(lame.flags, "TIT2", utf16.data()) != 0)
      id3tag_set_title(lame.flags, title.toRawUTF8());
  }
  if (lame_init_params(lame.flags) < 0) {
    result.error = "MP3 encoder rejected its settings.";
    return result;
  }
  std::int64_t id3v2Size = static_cast<std::int64_t>(lame_get_id3v2_tag(lame.flags, nullptr, 0));

  ReplacementFile output(target, ".mp3");
  if (output.targetIsUnreplaceable()) {
    result.error = "Could not replace the MP3 output file.";
    return result;
  }
  auto stream = std::make_unique<juce::FileOutputStream>(output.temporary(), kStreamBufferBytes);
  if (target.isDirectory() || !stream->openedOk()) {
    result.error = "Could not open the MP3 output.";
    return result;
  }

  // Every failure from here on: close the encoder, close the stream, remove the partial file.
  bool encodeFailed = false;
  auto fail = [&](const juce::String& message) {
    lame.close();
    stream.reset();
    output.discard();
    result.error = message;
    return result;
  };

  std::vector<unsigned char> encoded(static_cast<std::size_t>(kEncodedBytes));
  std::int64_t written = 0;
  const ExportRender render{process, skip, progress, ceiling, gain, fadeMs};
  const ExportLoopEnd end = runExportBlocks(reader, render, written, [&](const auto& block, int first, int count) {
    const float* left = block.getReadPointer(0, first);
    const float* right = block.getReadPointer(numChannels > 1 ? 1 : 0, first);
    const int bytes =
        lame_encode_buffer_ieee_float(lame.flags, left, right, count, encoded.data(), static_cast<int>(encoded.size()));
    if (bytes < 0) {
      encodeFailed = true;
      return false;
    }
    return bytes == 0 || stream->write(encoded.data(), static_cast<std::size_t>(bytes));
  });
  switch (end) {
    case ExportLoopEnd::readFailed:
      return fail("Read error while decoding for MP3.");
    case ExportLoopEnd::writeFailed:
      return fail(encodeFailed ? "MP3 encode error." : "Write error while encoding MP3.");
    case ExportLoopEnd::cancelled:
      return fail("Cancelled.");
    case ExportLoopEnd::done:
      break;
  }

  const int flushed = lame_encode_flush(lame.flags, encoded.data(), static_cast<int>(encoded.size()));
  if (flushed < 0 || (flushed > 0 && !stream->write(encoded.data(), static_cast<std::size_t>(flushed))))
    return fail("Could not finalize the MP3 stream.");

  const std::int64_t fileLength = stream->getPosition();
  // LAME sizes the tag in advance from its settings, but for a source of no frames it emits a tag
  // with a length frame the advance figure left out; the header actually written is the truth.
  if (const auto actual = writtenId3v2Size(output.temporary(), stream.get()); actual > 0) id3v2Size = actual;

  // The information frame LAME wrote as a placeholder right after the ID3v2 tag now gets its
  // final frame count, byte count and seek table.
  const std::size_t tagSize = lame_get_lametag_frame(lame.flags, nullptr, 0);
  if (tagSize == 0) return fail("MP3 encoder did not produce its final timing metadata.");
  std::vector<unsigned char> tag(tagSize, 0);
  if (lame_get_lametag_frame(lame.flags, tag.data(), tag.size()) != tagSize || !stream->setPosition(id3v2Size) ||
      !stream->write(tag.data(), tag.size()))
    return fail("Could not write the MP3 timing metadata.");
  // MPEG layer III stops at 48 kHz: LAME resamples a faster source, and the file holds its rate.
  const int fileRate = lame_get_out_samplerate(lame.flags);
  lame.close();

  // A full disk can show only when the last buffered bytes go out, and the file stream does not
  // report a short final write: the size on disk must match as well.
  stream->flush();
  const bool streamOk = !stream->getStatus().failed();
  stream.reset();
  if (!streamOk || output.temporary().getSize() != fileLength) return fail("Could not finalize the MP3 stream.");

  if (verifyCeilingDbtp.has_value()) {
    // Of a source of no frames LAME writes its tags alone, which the trade's decoders refuse and
    // the framework's reader takes for a frame of silence: it is no silent file that passes.
    if (written < 1) return fail("MP3 safety verification could not decode the completed file.");
    if (const auto failure = checkDecodedTruePeak(output.temporary(), *verifyCeilingDbtp, "MP3", result);
        failure.isNotEmpty())
      return fail(failure);
  }

  // A resampled file holds a different count of frames than was read; its information frame
  // states how many a decoder gives back.
  std::int64_t fileFrames = written;
  if (fileRate != static_cast<int>(sampleRate)) {
    const auto header = Mp3GaplessHeader::read(output.temporary());
    if (!header.has_value()) return fail("Could not write the MP3 timing metadata.");
    fileFrames = header->sourceFrames();
  }

  if (!output.commit()) return fail("Could not replace the MP3 output file.");
  result.success = true;
  result.framesWritten = fileFrames;
  result.sampleRate = fileRate;
  result.numChannels = numChannels;
  return result;
}

}  // namespace corvane::io
