#include "io/Mp3GaplessHeader.h"

#include <array>
#include <cstring>

namespace corvane::io {

namespace {

// The first frame is looked for this far past the ID3v2 tag: some writers leave a little junk.
constexpr int kSyncSearchBytes = 4096;
// Enough for the largest side information, the Xing fields (with the table of contents) and the
// LAME tag.
constexpr int kFrameBytes = 4 + 32 + 8 + 4 + 4 + 100 + 4 + 36;

constexpr std::uint32_t kHasFrames = 0x1;
constexpr std::uint32_t kHasBytes = 0x2;
constexpr std::uint32_t kHasTableOfContents = 0x4;
constexpr std::uint32_t kHasQuality = 0x8;

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

/** The size of an ID3v2 tag at the stream's current position (0 when there is none). */
std::int64_t id3v2Size(const std::array<std::uint8_t, 10>& h) {
  if (std::memcmp(h.data(), "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
  if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) return 0;
  const std::int64_t body = (std::int64_t{h[6]} << 21) | (std::int64_t{h[7]} << 14) | (std::int64_t{h[8]} << 7) | h[9];
  const bool footer = (h[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

/** Encoders whose tag's delay and padding fields are set from what they really did. */
bool trustedEncoder(const std::uint8_t* name) {
  return std::memcmp(name, "LAME", 4) == 0 || std::memcmp(name, "Lavf", 4) == 0 || std::memcmp(name, "Lavc", 4) == 0;
}

}  // namespace

std::optional<Mp3GaplessHeader> Mp3GaplessHeader::read(const juce::File& file) {
  juce::FileInputStream in(file);
  if (!in.openedOk()) return std::nullopt;
  return read(in);
}

std::optional<Mp3GaplessHeader> Mp3GaplessHeader::read(juce::InputStream& in) {
  if (!in.setPosition(0)) return std::nullopt;
  std::array<std::uint8_t, 10> id3{};
  if (in.read(id3.data(), static_cast<int>(id3.size())) != static_cast<int>(id3.size())) return std::nullopt;
  const std::int64_t start = id3v2Size(id3);
  if (!in.setPosition(start)) return std::nullopt;

  std::array<std::uint8_t, kSyncSearchBytes + kFrameBytes> bytes{};
  const int got = in.read(bytes.data(), static_cast<int>(bytes.size()));
  if (got < kFrameBytes) return std::nullopt;

  int at = -1;
  for (int i = 0; i + 4 <= kSyncSearchBytes && i + kFrameBytes <= got; ++i) {
    const std::uint8_t* h = bytes.data() + i;
    // 11 sync bits, a known version (not the reserved one), layer III, and a usable rate index.
    if (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x18) != 0x08 && (h[1] & 0x06) == 0x02 &&
        (h[2] & 0xF0) != 0xF0 && (h[2] & 0x0C) != 0x0C) {
      at = i;
      break;
    }
  }
  if (at < 0) return std::nullopt;

  const std::uint8_t* frame = bytes.data() + at;
  const bool mpeg1 = (frame[1] & 0x18) == 0x18;
  const bool mono = (frame[3] & 0xC0) == 0xC0;
  const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const int samplesPerFrame = mpeg1 ? 1152 : 576;

  const std::uint8_t* xing = frame + 4 + sideInfo;
  if (std::memcmp(xing, "Xing", 4) != 0 && std::memcmp(xing, "Info", 4) != 0) return std::nullopt;
  const std::uint32_t flags = bigEndian32(xing + 4);
  if ((flags & kHasFrames) == 0) return std::nullopt;
  const std::uint8_t* field = xing + 8;
  const std::int64_t frames = bigEndian32(field);
  field += 4;
  if ((flags & kHasBytes) != 0) field += 4;
  if ((flags & kHasTableOfContents) != 0) field += 100;
  if ((flags & kHasQuality) != 0) field += 4;

  // The LAME tag: a 9-byte encoder name, 12 bytes of settings and gains, then 12 bits of delay
  // and 12 of padding.
  const std::uint8_t* lame = field;
  if (!trustedEncoder(lame)) return std::nullopt;
  const int delay = (lame[21] << 4) | (lame[22] >> 4);
  const int padding = ((lame[22] & 0x0F) << 8) | lame[23];
  const std::int64_t sourceFrames = frames * samplesPerFrame - delay - padding;
  // Figures the stream cannot hold are a damaged tag: the stream is then read as it decodes.
  if (frames <= 0 || sourceFrames <= 0) return std::nullopt;
  return Mp3GaplessHeader(delay, padding, samplesPerFrame, sourceFrames);
}

}  // namespace corvane::io
