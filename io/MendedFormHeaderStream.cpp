/*
 * Opens a WAV or AIFF file and, when its stated form ends before the sample data's chunk header
 * does, corrects the size on the fly without touching the file on disk. The opening step compares
 * the stated end with the chunk position found by walking the file, and wraps the file stream only
 * if they disagree. Reads through the wrapper then overlay the four size bytes.
 */
#include "io/MendedFormHeaderStream.h"

#include <algorithm>
#include <cstring>

namespace corvane::io {

namespace {

constexpr juce::int64 kSizeFieldOffset = 4;
constexpr juce::int64 kFormHeaderBytes = 12;  // the form's id, its size, and its kind
constexpr juce::int64 kChunkHeaderBytes = 8;

/** The position of the sample data's chunk header, walking the chunks to the end of the file
    whatever the form's size says; -1 when the walk does not reach it. */
juce::int64 sampleChunkPosition(juce::InputStream& in, PcmContainer container) {
  const bool wav = container == PcmContainer::wav;
  const juce::int64 total = in.getTotalLength();
  for (juce::int64 position = kFormHeaderBytes; position + kChunkHeaderBytes <= total;) {
    if (!in.setPosition(position)) return -1;
    char id[4] = {};
    if (in.read(id, 4) != 4) return -1;
    if (std::memcmp(id, wav ? "data" : "SSND", 4) == 0) return position;
    // Unsigned, so that a chunk of 2 GiB or more does not turn negative and send the walk
    // backwards.
    const auto size = static_cast<juce::int64>(wav ? static_cast<juce::uint32>(in.readInt())
                                                   : static_cast<juce::uint32>(in.readIntBigEndian()));
    // An odd-sized chunk is followed by a pad byte its size leaves out: size 5 at position 12
    // leads to 26.
    position += kChunkHeaderBytes + size + (size & 1);
  }
  return -1;
}

}  // namespace

std::unique_ptr<juce::InputStream> MendedFormHeaderStream::open(const juce::File& file, PcmContainer container) {
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (!stream->openedOk()) return nullptr;
  const bool wav = container == PcmContainer::wav;
  char magic[4] = {};
  char kind[4] = {};
  const bool read = stream->read(magic, 4) == 4;
  const auto formSize = static_cast<juce::int64>(wav ? static_cast<juce::uint32>(stream->readInt())
                                                     : static_cast<juce::uint32>(stream->readIntBigEndian()));
  const bool known = read && stream->read(kind, 4) == 4 &&
                     (wav ? std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(kind, "WAVE", 4) == 0
                          : std::memcmp(magic, "FORM", 4) == 0 &&
                                (std::memcmp(kind, "AIFF", 4) == 0 || std::memcmp(kind, "AIFC", 4) == 0));
  const juce::int64 total = stream->getTotalLength();
  const juce::int64 formEnd = kSizeFieldOffset + 4 + formSize;
  const juce::int64 samples = known && formEnd < total ? sampleChunkPosition(*stream, container) : -1;
  // The header checks and the walk moved the stream; callers get it at the start.
  stream->setPosition(0);
  // A form size of 0 ends the form at 8; with the sample chunk at 36, its header ends at 44, so
  // the size is mended.
  if (samples < 0 || samples + kChunkHeaderBytes <= formEnd) return stream;

  // The size leaves out the id and itself: 1044 bytes give 1036, stored 0C 04 00 00 in WAV, 00 00
  // 04 0C in AIFF.
  const auto mended = static_cast<juce::uint32>(std::min<juce::int64>(total - 8, 0xFFFFFFFFll));
  std::array<char, 4> field{};
  for (int i = 0; i < 4; ++i) {
    const int shift = wav ? 8 * i : 8 * (3 - i);
    field[static_cast<std::size_t>(i)] = static_cast<char>((mended >> shift) & 0xFFu);
  }
  return std::unique_ptr<juce::InputStream>(new MendedFormHeaderStream(std::move(stream), field));
}

int MendedFormHeaderStream::read(void* destBuffer, int maxBytesToRead) {
  // Taken before the read moves it: four bytes read from position 6 get the field's last two bytes
  // in front.
  const juce::int64 start = source_->getPosition();
  const int got = source_->read(destBuffer, maxBytesToRead);
  // Replace whatever part of the size field this read covered.
  for (juce::int64 at = std::max(start, kSizeFieldOffset); at < std::min(start + got, kSizeFieldOffset + 4); ++at)
    static_cast<char*>(destBuffer)[at - start] = sizeField_[static_cast<std::size_t>(at - kSizeFieldOffset)];
  return got;
}

}  // namespace corvane::io
