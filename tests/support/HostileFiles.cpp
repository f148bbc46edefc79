#include "tests/support/HostileFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

namespace corvane::test {

namespace {

/** Little- and big-endian byte building for hand-made headers. */
struct Bytes {
  std::vector<std::uint8_t> data;

  Bytes& tag(const char* id) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(id[i]));
    return *this;
  }
  Bytes& le(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& be(std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& zeros(std::size_t count) {
    data.insert(data.end(), count, 0);
    return *this;
  }
  Bytes& append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
};

constexpr int kFrames = 1000;
constexpr std::uint32_t kTwoGb = 2000000000u;  // a length that stays positive as a 32-bit int
constexpr std::uint32_t kFourGb = 0xFFFFFFFFu;

/** 16-bit samples of a slow ramp, so that a file that opens reads something other than silence. */
Bytes pcm16(int channels, int frames) {
  Bytes out;
  for (int n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) out.le(static_cast<std::uint16_t>((n * 37 + c * 11) % 8000), 2);
  return out;
}

/** A RIFF chunk; `claimed` replaces the true payload length in its header. */
Bytes wavChunk(const char* id, const Bytes& payload, std::optional<std::uint32_t> claimed = std::nullopt) {
  Bytes out;
  out.tag(id).le(claimed.value_or(static_cast<std::uint32_t>(payload.data.size())), 4).append(payload);
  if (payload.data.size() % 2 != 0) out.zeros(1);
  return out;
}

Bytes fmt16(std::uint32_t channels, std::uint64_t rate) {
  Bytes out;
  const std::uint64_t align = channels * 2u;
  out.le(1, 2).le(channels, 2).le(rate, 4).le(rate * align, 4).le(align, 2).le(16, 2);
  return out;
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  body.tag("WAVE");
  for (const auto& chunk : chunks) body.append(chunk);
  Bytes out;
  out.tag("RIFF").le(body.data.size(), 4).append(body);
  return out;
}

/** A 16-bit WAV file; the fmt chunk states `channels` and `rate` as given, however absurd. */
Bytes plainWav(std::uint32_t channels, std::uint64_t rate, int frames = kFrames) {
  const auto dataChannels = static_cast<int>(std::clamp<std::uint32_t>(channels, 1, 8));
  return riff({wavChunk("fmt ", fmt16(channels, rate)), wavChunk("data", pcm16(dataChannels, frames))});
}

/** A stereo 48 kHz WAV file whose format chunk states `formatTag` (1 integer, 3 float) and
    `bits`, however unusual, over samples of the whole bytes those bits would take. */
Bytes wavWithDepth(std::uint16_t formatTag, std::uint16_t bits) {
  constexpr std::uint32_t kChannels = 2;
  const std::uint32_t bytesPerSample = std::max(1, (bits + 7) / 8);
  const std::uint64_t align = kChannels * bytesPerSample;
  Bytes fmt;
  fmt.le(formatTag, 2).le(kChannels, 2).le(48000, 4).le(48000 * align, 4).le(align, 2).le(bits, 2);
  Bytes samples;
  for (int n = 0; n < kFrames; ++n)
    for (std::uint32_t b = 0; b < kChannels * bytesPerSample; ++b)
      samples.le(static_cast<std::uint8_t>((n * 37 + static_cast<int>(b) * 11) & 0x7F), 1);
  return riff({wavChunk("fmt ", fmt), wavChunk("data", samples)});
}

/** A 16-bit stereo WAV file of `frames` frames whose RIFF size field says `riffSize`. */
Bytes wavWithRiffSize(int frames, std::uint32_t riffSize) {
  Bytes out = riff({wavChunk("fmt ", fmt16(2, 48000)), wavChunk("data", pcm16(2, frames))});
  for (int i = 0; i < 4; ++i)
    out.data[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return out;
}

/** A small stereo WAV file with one extra chunk, placed before or after the samples. */
Bytes wavWithChunk(const char* id, std::size_t payloadBytes, std::optional<std::uint32_t> claimed, bool afterData) {
  Bytes payload;
  payload.zeros(payloadBytes);
  const Bytes extra = wavChunk(id, payload, claimed);
  const Bytes fmt = wavChunk("fmt ", fmt16(2, 48000));
  const Bytes data = wavChunk("data", pcm16(2, kFrames));
  return afterData ? riff({fmt, data, extra}) : riff({fmt, extra, data});
}

/** A cue-list chunk holding one label whose length claims 2 GB inside a list that fits the file. */
Bytes wavWithHugeLabel() {
  Bytes label;
  label.tag("labl").le(0x7FFFFFF0u, 4).le(1, 4).zeros(64);
  Bytes list;
  list.tag("adtl").append(label);
  return riff({wavChunk("fmt ", fmt16(2, 48000)), wavChunk("data", pcm16(2, kFrames)), wavChunk("LIST", list)});
}

/** An RF64 file whose size chunk claims a terabyte of samples behind a few real frames. */
Bytes rf64ClaimingATerabyte() {
  const Bytes samples = pcm16(2, kFrames);
  const Bytes fmt = wavChunk("fmt ", fmt16(2, 48000));
  // The form's true size: its header, the size chunk, the format chunk and the samples.
  const std::uint64_t formSize = 4 + (8 + 28) + fmt.data.size() + 8 + samples.data.size();
  Bytes ds64;
  ds64.le(formSize, 8).le(std::uint64_t{1} << 40, 8).le(0, 8).le(0, 4);
  Bytes out;
  out.tag("RF64").le(0xFFFFFFFFu, 4).tag("WAVE").append(wavChunk("ds64", ds64));
  out.append(fmt);
  out.tag("data").le(0xFFFFFFFFu, 4).append(samples);
  return out;
}

/** An AIFF sample rate as an 80-bit extended float. */
Bytes extended80(std::uint64_t rate) {
  Bytes out;
  if (rate == 0) return out.zeros(10);
  int exponent = 63;
  while ((rate >> exponent) == 0) --exponent;
  return out.be(static_cast<std::uint64_t>(16383 + exponent), 2).be(rate << (63 - exponent), 8);
}

Bytes aiffChunk(const char* id, const Bytes& payload, std::optional<std::uint32_t> claimed = std::nullopt) {
  Bytes out;
  out.tag(id).be(claimed.value_or(static_cast<std::uint32_t>(payload.data.size())), 4).append(payload);
  if (payload.data.size() % 2 != 0) out.zeros(1);
  return out;
}

/** An AIFF file of 16-bit samples; COMM states `channels` (a signed 16-bit field), `rate`, and
    `frames` and `bits` as given. */
Bytes plainAiff(std::uint16_t channels, std::uint64_t rate, std::optional<Bytes> extra = std::nullopt,
                std::uint32_t frames = kFrames, std::uint16_t bits = 16) {
  const int dataChannels = channels >= 1 && channels <= 8 ? channels : 1;
  Bytes comm;
  comm.be(channels, 2).be(frames, 4).be(bits, 2).append(extended80(rate));
  Bytes samples;
  samples.be(0, 4).be(0, 4);
  for (int n = 0; n < kFrames; ++n)
    for (int c = 0; c < dataChannels; ++c) samples.be(static_cast<std::uint16_t>((n * 37) % 8000), 2);
  Bytes body;
  body.tag("AIFF").append(aiffChunk("COMM", comm));
  if (extra.has_value()) body.append(*extra);
  body.append(aiffChunk("SSND", samples));
  Bytes out;
  out.tag("FORM").be(body.data.size(), 4).append(body);
  return out;
}

Bytes aiffWithChunk(const char* id, std::uint32_t claimed) {
  Bytes payload;
  payload.zeros(64);
  return plainAiff(2, 44100, aiffChunk(id, payload, claimed));
}

/** One second of a quiet stereo tone written by the framework's writer of `format`. */
Bytes encoded(juce::AudioFormat& format, double rate) {
  juce::MemoryBlock block;
  {
    auto* stream = new juce::MemoryOutputStream(block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, rate, 2, 16, {}, 0));
    if (writer == nullptr) {
      delete stream;
      return {};
    }
    juce::AudioBuffer<float> tone(2, static_cast<int>(rate));
    for (int n = 0; n < tone.getNumSamples(); ++n)
      for (int c = 0; c < 2; ++c) tone.setSample(c, n, 0.25f * std::sin(0.05f * static_cast<float>(n)));
    writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
  }
  Bytes out;
  const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
  out.data.assign(bytes, bytes + block.getSize());
  return out;
}

std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xFFu) ^ data[i]];
  return crc;
}

/** An Ogg-Vorbis file whose identification header states `rate`, its page checksum made good. */
Bytes oggClaimingRate(std::uint32_t rate) {
  juce::OggVorbisAudioFormat ogg;
  Bytes file = encoded(ogg, 44100.0);
  auto& d = file.data;
  if (d.size() < 64 || std::memcmp(d.data(), "OggS", 4) != 0) return {};
  // The first page holds only the identification packet: "\x01vorbis", version, channels, rate.
  const std::size_t segments = d[26];
  const std::size_t packet = 27 + segments;
  if (d.size() < packet + 16 || std::memcmp(d.data() + packet, "\x01vorbis", 7) != 0) return {};
  for (int i = 0; i < 4; ++i) d[packet + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rate >> (8 * i));
  std::size_t pageLength = 27 + segments;
  for (std::size_t s = 0; s < segments; ++s) pageLength += d[27 + s];
  for (int i = 0; i < 4; ++i) d[22 + static_cast<std::size_t>(i)] = 0;
  const std::uint32_t crc = oggCrc(d.data(), pageLength);
  for (int i = 0; i < 4; ++i) d[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

/** A FLAC file of frames at `frameRate` whose STREAMINFO states `rate` (20 bits); the frames keep
    their own rate code. */
Bytes flacClaimingRate(std::uint32_t rate, double frameRate = 44100.0) {
  juce::FlacAudioFormat flac;
  Bytes file = encoded(flac, frameRate);
  auto& d = file.data;
  if (d.size() < 42 || d[0] != 'f') return {};
  // "fLaC", the block header, then STREAMINFO: the rate fills bytes 10, 11 and the top of 12.
  d[18] = static_cast<std::uint8_t>(rate >> 12);
  d[19] = static_cast<std::uint8_t>(rate >> 4);
  d[20] = static_cast<std::uint8_t>(((rate & 0xFu) << 4) | (d[20] & 0x0Fu));
  return file;
}

/** An AIFF file whose FORM size field says `formSize`. */
Bytes aiffWithFormSize(std::uint32_t formSize) {
  Bytes out = plainAiff(2, 44100);
  for (int i = 0; i < 4; ++i)
    out.data[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(formSize >> (8 * (3 - i)));
  return out;
}

/** A FLAC file whose STREAMINFO states `channels` and `bits` over the frames of a 16-bit stereo
    stream. */
Bytes flacClaimingLayout(std::uint32_t channels, std::uint32_t bits) {
  juce::FlacAudioFormat flac;
  Bytes file = encoded(flac, 44100.0);
  auto& d = file.data;
  if (d.size() < 42 || d[0] != 'f') return {};
  // Byte 12 of STREAMINFO: the rate's last 4 bits, channels - 1 in 3 bits, then the top bit of
  // bits - 1, whose other 4 bits open byte 13.
  d[20] = static_cast<std::uint8_t>((d[20] & 0xF0u) | ((channels - 1) << 1) | (((bits - 1) >> 4) & 1u));
  d[21] = static_cast<std::uint8_t>((d[21] & 0x0Fu) | (((bits - 1) & 0xFu) << 4));
  return file;
}

/** A FLAC file whose first frame is damaged in the middle, so that its checksum fails. */
Bytes flacWithDamagedFirstFrame() {
  juce::FlacAudioFormat flac;
  Bytes file = encoded(flac, 44100.0);
  auto& d = file.data;
  if (d.size() < 42 || d[0] != 'f') return {};
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= d.size();) {
    last = (d[at] & 0x80u) != 0;
    at += 4 + ((std::size_t{d[at + 1]} << 16) | (std::size_t{d[at + 2]} << 8) | d[at + 3]);
  }
  if (at + 200 > d.size()) return {};
  for (std::size_t i = at + 100; i < at + 140; ++i) d[i] ^= 0xA5u;
  return file;
}

/** A 16-bit stereo 44.1 kHz AIFF file whose SSND chunk states `offset` before its samples and
    holds `padding` bytes there (as many as the offset states, in a valid file); `after` follows the
    SSND chunk. */
Bytes aiffWithSsndOffset(std::uint32_t offset, std::size_t padding, std::optional<Bytes> after = std::nullopt) {
  Bytes comm;
  comm.be(2, 2).be(kFrames, 4).be(16, 2).append(extended80(44100));
  Bytes ssnd;
  ssnd.be(offset, 4).be(0, 4).zeros(padding);
  for (int n = 0; n < kFrames; ++n)
    for (int c = 0; c < 2; ++c) ssnd.be(static_cast<std::uint16_t>((n * 37 + c * 11) % 8000), 2);
  Bytes body;
  body.tag("AIFF").append(aiffChunk("COMM", comm)).append(aiffChunk("SSND", ssnd));
  if (after.has_value()) body.append(*after);
  Bytes out;
  out.tag("FORM").be(body.data.size(), 4).append(body);
  return out;
}

// The damaged FLAC files start from three seconds of stereo 48 kHz noise written by the
// framework's FLAC writer at compression level 5, whose frames hold a fixed 4096 samples each:
// frame k begins at sample 4096 k, at 4096 k / 48000 s (frame 16 at 1.365 s), and the last of the
// 36 frames holds the remaining 644.
constexpr double kNoiseRate = 48000.0;
constexpr int kNoiseFrames = 144000;
constexpr int kFlacLevelWithBlocksOf4096 = 5;

/** Three seconds of stereo pseudo-random noise through a one-pole low-pass, so that it compresses
    as a recording does, written by the framework's writer of `format` at `quality`. */
Bytes noiseWrittenBy(juce::AudioFormat& format, int quality) {
  juce::MemoryBlock block;
  {
    auto* stream = new juce::MemoryOutputStream(block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, kNoiseRate, 2, 16, {}, quality));
    if (writer == nullptr) {
      delete stream;
      return {};
    }
    juce::AudioBuffer<float> noise(2, kNoiseFrames);
    std::uint32_t state = 2024;
    for (int c = 0; c < 2; ++c) {
      float low = 0.0f;
      for (int n = 0; n < kNoiseFrames; ++n) {
        state = state * 1664525u + 1013904223u;
        const float white = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        low += 0.1f * (white - low);
        noise.setSample(c, n, 2.0f * low);
      }
    }
    writer->writeFromAudioSampleBuffer(noise, 0, kNoiseFrames);
  }
  Bytes out;
  const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
  out.data.assign(bytes, bytes + block.getSize());
  return out;
}

/** Three seconds of a 440 Hz tone, mono AAC at 48 kHz in an M4A file as `ffmpeg` makes it, with
    an edit list (its default) or without; empty when ffmpeg is missing or fails. */
Bytes ffmpegAac(const std::string& folder, bool editList) {
  const juce::File made(folder + "/.ffmpeg-aac-3s.m4a");
  juce::StringArray arguments{"ffmpeg", "-nostdin",       "-v",  "error", "-y",   "-f", "lavfi",
                              "-i",     "sine=f=440:d=3", "-ar", "48000", "-c:a", "aac"};
  if (!editList) arguments.addArray({"-use_editlist", "0"});
  arguments.add(made.getFullPathName());
  juce::ChildProcess ffmpeg;
  const bool ran = ffmpeg.start(arguments, 0) && ffmpeg.waitForProcessToFinish(60000) && ffmpeg.getExitCode() == 0;
  juce::MemoryBlock block;
  const bool read = ran && made.loadFileAsData(block);
  made.deleteFile();
  Bytes out;
  if (!read) return out;
  const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
  out.data.assign(bytes, bytes + block.getSize());
  return out;
}

Bytes flacNoise() {
  juce::FlacAudioFormat flac;
  return noiseWrittenBy(flac, kFlacLevelWithBlocksOf4096);
}

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint8_t>((crc & 0x80u) != 0 ? (crc << 1) ^ 0x07u : crc << 1);
  }
  return crc;
}

/** The length of the frame header at `at` (its CRC-8 included) when one with frame number `number`
    (below 128, one byte) begins there and its checksum holds; 0 otherwise. */
std::size_t flacFrameHeaderAt(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t number) {
  if (at + 6 > d.size() || d[at] != 0xFF || d[at + 1] != 0xF8 || d[at + 4] != number) return 0;
  const unsigned blockCode = d[at + 2] >> 4;
  const unsigned rateCode = d[at + 2] & 0xFu;
  std::size_t length = 5 +
                       (blockCode == 6   ? 1
                        : blockCode == 7 ? 2
                                         : 0) +
                       (rateCode == 12                     ? 1
                        : rateCode == 13 || rateCode == 14 ? 2
                                                           : 0);
  if (at + length + 1 > d.size() || crc8(d.data() + at, length) != d[at + length]) return 0;
  return length + 1;
}

/** Where each frame of a FLAC file of fixed blocks begins, and the end of the file last. */
std::vector<std::size_t> flacFrameStarts(const Bytes& file) {
  const auto& d = file.data;
  std::vector<std::size_t> starts;
  if (d.size() < 42 || d[0] != 'f') return starts;
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= d.size();) {
    last = (d[at] & 0x80u) != 0;
    at += 4 + ((std::size_t{d[at + 1]} << 16) | (std::size_t{d[at + 2]} << 8) | d[at + 3]);
  }
  for (; at < d.size(); ++at)
    if (flacFrameHeaderAt(d, at, starts.size()) > 0) starts.push_back(at);
  starts.push_back(d.size());
  return starts;
}

/** Flips single bits of a file, each at a byte and bit drawn from a generator seeded alike for
    every run, so that a damaged fixture is the same file every time. */
class SeededBitFlips {
 public:
  explicit SeededBitFlips(std::uint32_t seed) : state(seed) {}

  /** Flips one bit of the `span` bytes from `first`. */
  void flipOneIn(Bytes& file, std::size_t first, std::size_t span) {
    const std::uint32_t bit = next() % 8;
    const std::size_t byte = next() % span;
    file.data[first + byte] ^= static_cast<std::uint8_t>(1u << bit);
  }

 private:
  std::uint32_t next() { return (state = state * 1103515245u + 12345u) >> 8; }
  std::uint32_t state;
};

/** The noise with one bit flipped inside each of `frames` (past its header, before its CRC-16),
    the byte and bit chosen by `seed`: each of those frames fails its checksum. */
Bytes flacNoiseWithFlippedBits(const std::vector<std::size_t>& frames, std::uint32_t seed) {
  Bytes file = flacNoise();
  const auto starts = flacFrameStarts(file);
  SeededBitFlips flips(seed);
  for (const std::size_t k : frames) {
    if (k + 1 >= starts.size()) return {};
    const std::size_t first = starts[k] + 16;
    flips.flipOneIn(file, first, starts[k + 1] - 2 - first);
  }
  return file;
}

/** The noise with a bit of frame `k`'s header flipped (its rate code), so that its CRC-8 fails. */
Bytes flacNoiseWithDamagedFrameHeader(std::size_t k) {
  Bytes file = flacNoise();
  const auto starts = flacFrameStarts(file);
  if (k + 1 >= starts.size()) return {};
  file.data[starts[k] + 2] ^= 0x01u;
  return file;
}

/** The noise with frame `k` cut out whole: the frames either side of the gap are intact. */
Bytes flacNoiseWithoutFrame(std::size_t k) {
  Bytes file = flacNoise();
  const auto starts = flacFrameStarts(file);
  if (k + 1 >= starts.size()) return {};
  file.data.erase(file.data.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                  file.data.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
  return file;
}

// The damaged Ogg-Vorbis files start from the same noise written by the framework's Ogg-Vorbis
// writer. Where a page's audio ends depends on the encoder, so the times expected are read from
// the pages of the clean file: a lost page loses the audio after the end of the page before it.
constexpr int kOggQuality192Kbps = 6;

const Bytes& oggNoise() {
  static const Bytes file = [] {
    juce::OggVorbisAudioFormat ogg;
    return noiseWrittenBy(ogg, kOggQuality192Kbps);
  }();
  return file;
}

struct OggPage {
  std::size_t offset = 0;
  std::size_t bodyOffset = 0;  // after its header and segment table
  std::size_t length = 0;
  std::int64_t granule = 0;
};

/** The pages of an Ogg file, from their headers: "OggS", the granule position at byte 6, the
    segment count at byte 26, then the segment table whose lengths add up to the body's. */
std::vector<OggPage> oggPages(const Bytes& file) {
  const auto& d = file.data;
  std::vector<OggPage> pages;
  for (std::size_t at = 0; at + 27 <= d.size() && std::memcmp(d.data() + at, "OggS", 4) == 0;) {
    OggPage page;
    page.offset = at;
    std::uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | d[at + 6 + static_cast<std::size_t>(i)];
    page.granule = static_cast<std::int64_t>(granule);
    const std::size_t segments = d[at + 26];
    page.bodyOffset = at + 27 + segments;
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments && at + 27 + s < d.size(); ++s) body += d[at + 27 + s];
    page.length = 27 + segments + body;
    pages.push_back(page);
    at += page.length;
  }
  return pages;
}

/** The index of audio page `j`: the pages before the first with a granule position above 0 hold
    the headers. */
std::size_t oggAudioPage(const std::vector<OggPage>& pages, std::size_t j) {
  std::size_t first = 0;
  while (first < pages.size() && pages[first].granule <= 0) ++first;
  return first + j;
}

/** "M:SS.mmm" for a sample of the noise: whole milliseconds, rounded down. */
std::string noiseTime(std::int64_t sample) {
  const std::int64_t ms = sample * 1000 / static_cast<std::int64_t>(kNoiseRate);
  char text[32];
  std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

/** The time at which the audio of the Ogg noise is lost when audio page `j` is: the end of the
    audio of the page before it. */
std::string oggLossTime(std::size_t j) {
  const auto pages = oggPages(oggNoise());
  const std::size_t k = oggAudioPage(pages, j);
  return k >= 1 && k < pages.size() ? noiseTime(pages[k - 1].granule) : "?";
}

/** The Ogg noise with one bit flipped in the body of each of audio `pages` (their checksums fail),
    the byte and bit chosen by `seed`. */
Bytes oggNoiseWithFlippedBits(const std::vector<std::size_t>& pages, std::uint32_t seed) {
  Bytes file = oggNoise();
  const auto all = oggPages(file);
  SeededBitFlips flips(seed);
  for (const std::size_t j : pages) {
    const std::size_t k = oggAudioPage(all, j);
    if (k >= all.size()) return {};
    flips.flipOneIn(file, all[k].bodyOffset, all[k].offset + all[k].length - all[k].bodyOffset);
  }
  return file;
}

/** The Ogg noise with audio page `j` cut out whole: the pages either side are intact. */
Bytes oggNoiseWithoutPage(std::size_t j) {
  Bytes file = oggNoise();
  const auto all = oggPages(file);
  const std::size_t k = oggAudioPage(all, j);
  if (k >= all.size()) return {};
  const auto from = file.data.begin() + static_cast<std::ptrdiff_t>(all[k].offset);
  file.data.erase(from, from + static_cast<std::ptrdiff_t>(all[k].length));
  return file;
}

/** One MPEG-4 box: where its header starts, where its payload starts and where it ends. */
struct Box {
  std::size_t start = 0;
  std::size_t payload = 0;
  std::size_t end = 0;
};

std::uint64_t readBe(const Bytes& file, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | file.data[at + static_cast<std::size_t>(i)];
  return value;
}

void writeBe(Bytes& file, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) file.data[at + static_cast<std::size_t>(i)] = value & 0xFFu;
}

/** The boxes along `path` (four-letter types, from the top level), outermost first; empty when one
    is missing or a size does not fit its parent. */
std::vector<Box> boxPath(const Bytes& file, std::initializer_list<const char*> path) {
  std::vector<Box> found;
  std::size_t from = 0;
  std::size_t to = file.data.size();
  for (const char* type : path) {
    std::optional<Box> match;
    for (std::size_t at = from; !match.has_value() && at + 8 <= to;) {
      Box box{at, at + 8, 0};
      std::uint64_t size = readBe(file, at, 4);
      if (size == 1) {  // a 64-bit size follows the type
        if (at + 16 > to) return {};
        size = readBe(file, at + 8, 8);
        box.payload = at + 16;
      } else if (size == 0) {  // to the end of the enclosing box
        size = to - at;
      }
      if (size < box.payload - at || size > to - at) return {};
      box.end = at + static_cast<std::size_t>(size);
      if (std::memcmp(file.data.data() + at + 4, type, 4) == 0) match = box;
      at = box.end;
    }
    if (!match.has_value()) return {};
    found.push_back(*match);
    from = match->payload;
    to = match->end;
  }
  return found;
}

/** The audio track's media header ("mdhd"): version 0 keeps its times in 32 bits, version 1 in 64. */
struct MediaHeader {
  std::size_t timeScale = 0;  // offset of the 32-bit time scale
  std::size_t duration = 0;   // offset of the duration
  int durationBytes = 4;
};

std::optional<MediaHeader> mediaHeader(const Bytes& file) {
  const auto path = boxPath(file, {"moov", "trak", "mdia", "mdhd"});
  if (path.empty() || path.back().end - path.back().payload < 24) return std::nullopt;
  const std::size_t at = path.back().payload;
  if (file.data[at] == 0) return MediaHeader{at + 12, at + 16, 4};
  if (file.data[at] == 1 && path.back().end - at >= 36) return MediaHeader{at + 20, at + 24, 8};
  return std::nullopt;
}

/** Rewrites a version 0 media header as version 1, the enclosing boxes grown to match. FFmpeg writes
    the samples before the movie box, so no chunk offset moves. */
bool mediaHeaderToVersion1(Bytes& file) {
  const auto path = boxPath(file, {"moov", "trak", "mdia", "mdhd"});
  const auto samples = boxPath(file, {"mdat"});
  if (path.empty() || samples.empty() || samples.front().start > path.front().start) return false;
  const std::size_t at = path.back().payload;
  if (file.data[at] != 0 || path.back().end - at < 24) return false;
  for (const Box& box : path) {
    if (box.payload - box.start != 8) return false;
    writeBe(file, box.start, readBe(file, box.start, 4) + 12, 4);
  }
  Bytes header;
  header.be(1, 1).be(readBe(file, at + 1, 3), 3);
  header.be(readBe(file, at + 4, 4), 8).be(readBe(file, at + 8, 4), 8);    // creation and modification times
  header.be(readBe(file, at + 12, 4), 4).be(readBe(file, at + 16, 4), 8);  // time scale, duration
  header.be(readBe(file, at + 20, 4), 4);                                  // language, pre-defined
  file.data.erase(file.data.begin() + static_cast<std::ptrdiff_t>(at),
                  file.data.begin() + static_cast<std::ptrdiff_t>(at + 24));
  file.data.insert(file.data.begin() + static_cast<std::ptrdiff_t>(at), header.data.begin(), header.data.end());
  return true;
}

/** Multiplies the 32-bit duration at `offset` in the payload of the version 0 box at `path`. */
bool scaleDuration(Bytes& file, std::initializer_list<const char*> path, std::size_t offset, std::uint64_t factor) {
  const auto found = boxPath(file, path);
  if (found.empty() || found.back().payload + offset + 4 > found.back().end || file.data[found.back().payload] != 0)
    return false;
  writeBe(file, found.back().payload + offset, readBe(file, found.back().payload + offset, 4) * factor, 4);
  return true;
}

/** An edit list ("elst") claiming `factor` times the track's time in each of its edits, and the
    movie and track headers agreeing with it. */
bool editListClaiming(Bytes& file, std::uint64_t factor) {
  const auto list = boxPath(file, {"moov", "trak", "edts", "elst"});
  if (list.empty() || file.data[list.back().payload] != 0) return false;
  const std::size_t at = list.back().payload;
  const std::uint64_t edits = readBe(file, at + 4, 4);
  if (at + 8 + edits * 12 > list.back().end) return false;
  for (std::uint64_t e = 0; e < edits; ++e) {
    const std::size_t duration = at + 8 + static_cast<std::size_t>(e) * 12;
    writeBe(file, duration, readBe(file, duration, 4) * factor, 4);
  }
  return scaleDuration(file, {"moov", "mvhd"}, 16, factor) && scaleDuration(file, {"moov", "trak", "tkhd"}, 20, factor);
}

/** Cuts the sample table down to its first `samples` samples: the size table ("stsz") when
    `sizes`, the time-to-sample table ("stts") when `times`. */
bool cutSampleTable(Bytes& file, std::uint32_t samples, bool sizes, bool times) {
  if (sizes) {
    const auto stsz = boxPath(file, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    if (stsz.empty() || stsz.back().payload + 12 > stsz.back().end) return false;
    writeBe(file, stsz.back().payload + 8, samples, 4);
  }
  if (times) {
    const auto stts = boxPath(file, {"moov", "trak", "mdia", "minf", "stbl", "stts"});
    if (stts.empty()) return false;
    const std::size_t at = stts.back().payload;
    const std::uint64_t entries = readBe(file, at + 4, 4);
    if (at + 8 + entries * 8 > stts.back().end) return false;
    std::uint64_t left = samples;
    std::uint64_t kept = 0;
    for (; kept < entries && left > 0; ++kept) {
      const std::size_t entry = at + 8 + static_cast<std::size_t>(kept) * 8;
      const std::uint64_t count = std::min(readBe(file, entry, 4), left);
      writeBe(file, entry, count, 4);
      left -= count;
    }
    writeBe(file, at + 4, kept, 4);
  }
  return true;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  if (bytes.data.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data.data()), static_cast<std::streamsize>(bytes.data.size()));
  return static_cast<bool>(out);
}

using Maker = std::function<bool(const std::string& folder, const std::string& path)>;

Maker bytes(std::function<Bytes()> build) {
  return [build = std::move(build)](const std::string&, const std::string& path) { return writeFile(path, build()); };
}

/** FFmpeg's three-second AAC file (see ffmpegAac), changed by `edit`; nothing is written when ffmpeg
    fails or the file is not laid out as the edit expects. */
Maker aacM4a(bool editList, std::function<bool(Bytes&)> edit) {
  return [editList, edit = std::move(edit)](const std::string& folder, const std::string& path) {
    Bytes file = ffmpegAac(folder, editList);
    return !file.data.empty() && edit(file) && writeFile(path, file);
  };
}

bool zeroTimeScale(Bytes& file) {
  const auto header = mediaHeader(file);
  if (!header.has_value()) return false;
  writeBe(file, header->timeScale, 0, 4);
  return true;
}

Maker folder() {
  return [](const std::string&, const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; };
}

Maker link(std::string target) {
  return [target = std::move(target)](const std::string& folder, const std::string& path) {
    const std::string to = target.front() == '/' ? target : folder + "/" + target;
    return ::symlink(to.c_str(), path.c_str()) == 0;
  };
}

Maker linkToFolder() {
  return [](const std::string& folder, const std::string& path) {
    const std::string inside = folder + "/.linked-folder";
    return (::mkdir(inside.c_str(), 0700) == 0 || errno == EEXIST) && ::symlink(inside.c_str(), path.c_str()) == 0;
  };
}

Maker fifo() {
  return [](const std::string&, const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; };
}

struct Entry {
  HostileFile file;
  Maker make;
};

HostileFile refused(std::string name, std::string what, std::string error = {}) {
  return {std::move(name), std::move(what), false, 0, 0.0, 0, std::move(error)};
}

HostileFile opens(std::string name, std::string what, int channels, double rate, long long frames = 0) {
  return {std::move(name), std::move(what), true, channels, rate, frames, {}};
}

const std::string kLead = "Could not read the file \xe2\x80\x94 ";

/** Refused with the time its audio (of `format`, as the text names it) is first damaged, as
    "M:SS.mmm". */
HostileFile damagedAt(std::string name, std::string what, const std::string& time, const std::string& format = "FLAC") {
  return {std::move(name),
          std::move(what),
          false,
          0,
          0.0,
          0,
          kLead + "its " + format + " audio is damaged at " + time + ".",
          true};
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    // Channel counts: none, one past the largest any writer takes, and a 16-bit field of all ones.
    t.push_back(
        {refused("channels-0.wav", "a WAV header stating no channel"), bytes([] { return plainWav(0, 48000); })});
    t.push_back({opens("channels-118.wav", "118 channels, the most any writer takes", 118, 48000), bytes([] {
                   return riff({wavChunk("fmt ", fmt16(118, 48000)), wavChunk("data", pcm16(118, 50))});
                 })});
    t.push_back({refused("channels-119.wav", "one channel more than any writer takes"), bytes([] {
                   return riff({wavChunk("fmt ", fmt16(119, 48000)), wavChunk("data", pcm16(119, 50))});
                 })});
    t.push_back({refused("channels-65535.wav", "a WAV header stating 65535 channels"),
                 bytes([] { return plainWav(65535, 48000); })});
    t.push_back({refused("channels-minus-1.aiff", "an AIFF header stating -1 channels"),
                 bytes([] { return plainAiff(0xFFFF, 44100); })});
    t.push_back(
        {refused("channels-0.aiff", "an AIFF header stating no channel"), bytes([] { return plainAiff(0, 44100); })});
    // Sample rates: the processor takes 8 kHz to 768 kHz.
    for (const std::uint64_t rate : {0ull, 1ull, 7ull, 7999ull, 768001ull, 1050000ull, 10000000ull, 4294967295ull})
      t.push_back(
          {refused("rate-" + std::to_string(rate) + ".wav", "a WAV header stating " + std::to_string(rate) + " Hz"),
           bytes([rate] { return plainWav(2, rate); })});
    t.push_back({opens("rate-8000.wav", "8 kHz, the lowest rate the processor takes", 1, 8000),
                 bytes([] { return plainWav(1, 8000); })});
    t.push_back({opens("rate-768000.wav", "768 kHz, the highest rate the processor takes", 2, 768000),
                 bytes([] { return plainWav(2, 768000); })});
    t.push_back({refused("rate-1.aiff", "an AIFF header stating 1 Hz"), bytes([] { return plainAiff(2, 1); })});
    t.push_back(
        {refused("rate-10000000.aiff", "an AIFF header stating 10 MHz"), bytes([] { return plainAiff(2, 10000000); })});
    t.push_back({opens("rate-8000.aiff", "an 8 kHz AIFF file", 2, 8000), bytes([] { return plainAiff(2, 8000); })});
    t.push_back({refused("rate-4294967295.ogg", "a Vorbis header stating 4294967295 Hz"),
                 bytes([] { return oggClaimingRate(4294967295u); })});
    t.push_back({refused("rate-7.ogg", "a Vorbis header stating 7 Hz"), bytes([] { return oggClaimingRate(7); })});
    t.push_back({refused("rate-1.flac", "a FLAC STREAMINFO stating 1 Hz"), bytes([] { return flacClaimingRate(1); })});
    t.push_back({refused("rate-1048575.flac", "a FLAC STREAMINFO stating 1.05 MHz"),
                 bytes([] { return flacClaimingRate(1048575); })});
    // Chunks that claim more than the file holds, each of a kind the framework reads into memory.
    t.push_back({refused("bext-2gb-after-data.wav", "a 'bext' chunk after the samples claiming 2 GB"),
                 bytes([] { return wavWithChunk("bext", 20000, kTwoGb, true); })});
    t.push_back({refused("bext-2gb-before-data.wav", "a 'bext' chunk before the samples claiming 2 GB"),
                 bytes([] { return wavWithChunk("bext", 20000, kTwoGb, false); })});
    t.push_back({refused("smpl-4gb.wav", "an 'smpl' chunk claiming 4 GB"),
                 bytes([] { return wavWithChunk("smpl", 256, kFourGb, true); })});
    t.push_back({refused("cue-4gb.wav", "a 'cue ' chunk claiming 4 GB"),
                 bytes([] { return wavWithChunk("cue ", 256, kFourGb, false); })});
    t.push_back({refused("inst-2gb.wav", "an 'inst' chunk claiming 2 GB"),
                 bytes([] { return wavWithChunk("inst", 64, kTwoGb, true); })});
    t.push_back({refused("fmt-2gb.wav", "a format chunk claiming 2 GB"), bytes([] {
                   return riff({wavChunk("fmt ", fmt16(2, 48000), kTwoGb), wavChunk("data", pcm16(2, kFrames))});
                 })});
    t.push_back({refused("inst-2gb.aiff", "an AIFF 'INST' chunk claiming 2 GB"),
                 bytes([] { return aiffWithChunk("INST", kTwoGb); })});
    t.push_back({refused("comt-4gb.aiff", "an AIFF 'COMT' chunk claiming 4 GB"),
                 bytes([] { return aiffWithChunk("COMT", kFourGb); })});
    // Valid edges beside them: a fitting extra chunk, a file cut short in its samples, a label
    // claiming more than its list inside a list that fits, and an RF64 size chunk promising more.
    t.push_back({opens("bext-fits.wav", "a 'bext' chunk that fits", 2, 48000),
                 bytes([] { return wavWithChunk("bext", 602, std::nullopt, false); })});
    t.push_back({opens("data-claims-4gb.wav", "samples cut short of a 4 GB 'data' chunk", 2, 48000), bytes([] {
                   return riff({wavChunk("fmt ", fmt16(2, 48000)), wavChunk("data", pcm16(2, kFrames), 0xFFFFFFF0u)});
                 })});
    t.push_back({opens("label-claims-2gb.wav", "a cue label claiming 2 GB inside a list that fits", 2, 48000),
                 bytes(wavWithHugeLabel)});
    t.push_back({opens("rf64-claims-1tb.wav", "an RF64 size chunk promising a terabyte of samples", 2, 48000),
                 bytes(rf64ClaimingATerabyte)});
    // Headers that their samples contradict: a bit depth the readers do not convert, a length of
    // 0xFFFFFFFF or none, a FLAC STREAMINFO its frames disagree with, a damaged first frame.
    t.push_back(
        {refused("bits-7.wav", "a WAV header stating 7 bits per sample"), bytes([] { return wavWithDepth(1, 7); })});
    t.push_back(
        {refused("float-16.wav", "a float WAV header stating 16 bits"), bytes([] { return wavWithDepth(3, 16); })});
    t.push_back(
        {refused("float-24.wav", "a float WAV header stating 24 bits"), bytes([] { return wavWithDepth(3, 24); })});
    t.push_back({refused("bits-0.aiff", "an AIFF header stating 0 bits per sample"),
                 bytes([] { return plainAiff(2, 44100, std::nullopt, kFrames, 0); })});
    t.push_back({refused("bits-1.aiff", "an AIFF header stating 1 bit per sample"),
                 bytes([] { return plainAiff(2, 44100, std::nullopt, kFrames, 1); })});
    t.push_back({refused("frames-ffffffff.aiff", "an AIFF header stating 0xFFFFFFFF frames"),
                 bytes([] { return plainAiff(2, 44100, std::nullopt, kFourGb); })});
    t.push_back({refused("frames-0.aiff", "an AIFF header stating no frame"),
                 bytes([] { return plainAiff(2, 44100, std::nullopt, 0); })});
    t.push_back(
        {refused("frames-0.wav", "a WAV file whose data chunk is empty"), bytes([] { return plainWav(2, 48000, 0); })});
    t.push_back({refused("streaminfo-8-channels.flac", "a FLAC STREAMINFO stating 8 channels over stereo frames"),
                 bytes([] { return flacClaimingLayout(8, 16); })});
    t.push_back({refused("streaminfo-4-bits.flac", "a FLAC STREAMINFO stating 4 bits over 16-bit frames"),
                 bytes([] { return flacClaimingLayout(2, 4); })});
    t.push_back({refused("streaminfo-1-bit.flac", "a FLAC STREAMINFO stating 1 bit over 16-bit frames"),
                 bytes([] { return flacClaimingLayout(2, 1); })});
    t.push_back({refused("damaged-first-frame.flac", "a FLAC file whose first frame fails its checksum"),
                 bytes(flacWithDamagedFirstFrame)});
    // A STREAMINFO rate its frames contradict would play every sample at the wrong speed.
    t.push_back({refused("streaminfo-44100-over-48000.flac", "a FLAC STREAMINFO stating 44.1 kHz over 48 kHz frames"),
                 bytes([] { return flacClaimingRate(44100, 48000.0); })});
    t.push_back({refused("streaminfo-48000-over-44100.flac", "a FLAC STREAMINFO stating 48 kHz over 44.1 kHz frames"),
                 bytes([] { return flacClaimingRate(48000); })});
    // An SSND offset leaving the samples outside their chunk: the reader would take the chunk's
    // own header, or the chunk after it, for samples. Beside them, an offset the chunk holds.
    t.push_back({refused("ssnd-offset-fffffff0.aiff", "an AIFF SSND offset of 0xFFFFFFF0"),
                 bytes([] { return aiffWithSsndOffset(0xFFFFFFF0u, 0); })});
    t.push_back({refused("ssnd-offset-80000000.aiff", "an AIFF SSND offset of 2 GB"),
                 bytes([] { return aiffWithSsndOffset(0x80000000u, 0); })});
    t.push_back(
        {refused("ssnd-offset-into-next-chunk.aiff", "an AIFF SSND offset past its samples into the next chunk"),
         bytes([] {
           Bytes annotation;
           annotation.zeros(4 * kFrames);
           return aiffWithSsndOffset(4 * kFrames, 0, aiffChunk("ANNO", annotation));
         })});
    t.push_back({opens("ssnd-offset-64.aiff", "an AIFF SSND offset of 64 bytes before its samples", 2, 44100, kFrames),
                 bytes([] { return aiffWithSsndOffset(64, 64); })});
    // FLAC frames damaged or lost (times worked out from the 4096-sample frames above): each is
    // refused with the time of the first, whatever follows. Beside them, the same file whole.
    t.push_back(
        {opens("noise-whole.flac", "three seconds of FLAC noise, undamaged", 2, 48000, 144000), bytes(flacNoise)});
    t.push_back({damagedAt("damaged-frames-seed-1.flac", "FLAC frames 7, 19 and 30 failing their checksum", "0:00.597"),
                 bytes([] {
                   return flacNoiseWithFlippedBits({7, 19, 30}, 1);
                 })});
    t.push_back(
        {damagedAt("damaged-frames-seed-2.flac", "FLAC frames 16 and 17 failing their checksum", "0:01.365"), bytes([] {
           return flacNoiseWithFlippedBits({16, 17}, 2);
         })});
    t.push_back(
        {damagedAt("damaged-frames-seed-3.flac", "FLAC frames 1 and 33 failing their checksum", "0:00.085"), bytes([] {
           return flacNoiseWithFlippedBits({33, 1}, 3);
         })});
    t.push_back({damagedAt("damaged-last-frame.flac", "the last, short FLAC frame failing its checksum", "0:02.986"),
                 bytes([] { return flacNoiseWithFlippedBits({35}, 4); })});
    t.push_back({damagedAt("damaged-frame-header.flac", "FLAC frame 25 with a header failing its CRC-8", "0:02.133"),
                 bytes([] { return flacNoiseWithDamagedFrameHeader(25); })});
    t.push_back({damagedAt("missing-frame.flac", "FLAC frame 20 cut out whole", "0:01.706"),
                 bytes([] { return flacNoiseWithoutFrame(20); })});
    // Ogg pages damaged or lost: each is refused with the end of the audio before the first. Beside
    // them, the same file whole, with a tag after its last page, and cut off inside a page.
    t.push_back(
        {opens("noise-whole.ogg", "three seconds of Ogg-Vorbis noise, undamaged", 2, 48000, 144000), bytes(oggNoise)});
    t.push_back(
        {opens("noise-tagged.ogg", "Ogg-Vorbis noise with a 128-byte tag after its last page", 2, 48000, 144000),
         bytes([] {
           Bytes file = oggNoise();
           file.tag("TAG ").zeros(124);
           return file;
         })});
    t.push_back({opens("noise-cut.ogg", "Ogg-Vorbis noise cut off inside its last but one page", 2, 48000), bytes([] {
                   Bytes file = oggNoise();
                   const auto pages = oggPages(file);
                   if (pages.size() < 4) return Bytes{};
                   file.data.resize(pages[pages.size() - 2].offset + 100);
                   return file;
                 })});
    t.push_back({damagedAt("damaged-pages-seed-1.ogg", "Ogg audio pages 2 and 5 failing their checksum", oggLossTime(2),
                           "Ogg-Vorbis"),
                 bytes([] {
                   return oggNoiseWithFlippedBits({5, 2}, 1);
                 })});
    t.push_back({damagedAt("damaged-pages-seed-2.ogg", "the first Ogg audio page failing its checksum", "0:00.000",
                           "Ogg-Vorbis"),
                 bytes([] { return oggNoiseWithFlippedBits({0}, 2); })});
    t.push_back({damagedAt("missing-page.ogg", "Ogg audio page 4 cut out whole", oggLossTime(4), "Ogg-Vorbis"),
                 bytes([] { return oggNoiseWithoutPage(4); })});
    // A form size too small while the chunks behind it are whole reads to the end of the file.
    t.push_back({opens("riff-size-8.wav", "a RIFF size of 8 before a whole data chunk", 2, 48000, 4800),
                 bytes([] { return wavWithRiffSize(4800, 8); })});
    t.push_back({opens("form-size-4.aiff", "a FORM size of 4 before whole chunks", 2, 44100, kFrames),
                 bytes([] { return aiffWithFormSize(4); })});
    // MPEG-4 timing that the samples cannot fill: FFmpeg's reader takes a media time scale of 0 as 1
    // (seconds), and a timing table may claim more than the samples hold. The program's reader refuses
    // such a file and the converter gives what FFmpeg decodes of it; the frames below are what
    // `ffmpeg -i` writes, never the container's claim (144,000 frames for the three seconds).
    t.push_back({opens("aac-3s.m4a", "a sound three-second AAC file", 1, 48000, 144000),
                 aacM4a(true, [](Bytes&) { return true; })});
    t.push_back({opens("mdhd-timescale-0.m4a", "an AAC file whose media time scale is 0", 1, 48000, 1024),
                 aacM4a(true, zeroTimeScale)});
    t.push_back({opens("mdhd-v1-timescale-0.m4a", "a version 1 media header whose time scale is 0", 1, 48000, 1024),
                 aacM4a(true, [](Bytes& file) { return mediaHeaderToVersion1(file) && zeroTimeScale(file); })});
    t.push_back({opens("mdhd-timescale-0-no-edit-list.m4a",
                       "a media time scale of 0 without an edit list: 145,024 seconds stated", 1, 48000, 145408),
                 aacM4a(false, zeroTimeScale)});
    t.push_back({opens("edit-list-claims-10x.m4a", "an edit list and movie header claiming ten times the track", 1,
                       48000, 144384),
                 aacM4a(true, [](Bytes& file) { return editListClaiming(file, 10); })});
    t.push_back({opens("stsz-cut-to-20.mp4", "a sample size table cut to 20 of its 142 packets", 1, 48000, 20480),
                 aacM4a(true, [](Bytes& file) { return cutSampleTable(file, 20, true, false); })});
    // Beside them, claims FFmpeg's reader holds to the samples: a media duration ten times too long,
    // and both sample tables cut down alike.
    t.push_back({opens("mdhd-duration-10x.m4a", "a media header claiming ten times its samples", 1, 48000, 144000),
                 aacM4a(true, [](Bytes& file) {
                   const auto header = mediaHeader(file);
                   if (!header.has_value()) return false;
                   writeBe(file, header->duration, readBe(file, header->duration, header->durationBytes) * 10,
                           header->durationBytes);
                   return true;
                 })});
    t.push_back({opens("sample-tables-cut-to-20.mp4", "size and time tables both cut to 20 packets", 1, 48000, 20480),
                 aacM4a(true, [](Bytes& file) { return cutSampleTable(file, 20, true, true); })});
    // Names that are no regular file: the reader chain must refuse them at once.
    t.push_back({refused("folder.mp3", "a folder named like an MP3 file", kLead + "it is a folder."), folder()});
    t.push_back({refused("folder.flac", "a folder named like a FLAC file", kLead + "it is a folder."), folder()});
    t.push_back({refused("linked-folder.wav", "a link to a folder", kLead + "it is a folder."), linkToFolder()});
    t.push_back(
        {refused("loop.wav", "a link to itself", kLead + "it is a link that loops back on itself."), link("loop.wav")});
    t.push_back({refused("pipe.wav", "a named pipe"), fifo()});
    t.push_back({refused("pipe.mp3", "a named pipe named like an MP3 file"), fifo()});
    t.push_back({refused("zero.mp3", "a link to /dev/zero"), link("/dev/zero")});
    t.push_back({refused("zero.m4a", "a link to /dev/zero named like an M4A file"), link("/dev/zero")});
    t.push_back({refused("null.flac", "a link to /dev/null"), link("/dev/null")});
    t.push_back({refused("dangling.wav", "a link to nothing", kLead + "it does not exist."), link("no-such-file.wav")});
    return t;
  }();
  return table;
}

}  // namespace

const std::vector<HostileFile>& hostileFiles() {
  static const std::vector<HostileFile> files = [] {
    std::vector<HostileFile> out;
    for (const auto& entry : entries()) out.push_back(entry.file);
    return out;
  }();
  return files;
}

bool makeHostileFile(const HostileFile& file, const std::string& folder) {
  for (const auto& entry : entries())
    if (entry.file.name == file.name) return entry.make(folder, folder + "/" + file.name);
  return false;
}

}  // namespace corvane::test
