#include "io/TruncationCheck.h"

#include "io/MendedFormHeaderStream.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace corvane::io {

namespace {

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct FrameWalk {
  FLAC__StreamMetadata_StreamInfo streamInfo{};
  bool hasStreamInfo = false;
  // The file again, to read each frame's number from its header: the decoder hands on a number of
  // its own making for a stream of fixed blocks, and never says when it differs from the file's.
  std::unique_ptr<std::FILE, FileCloser> raw;
  FLAC__uint64 frameStart = 0;  // the byte the current frame begins at
  FLAC__uint64 frames = 0;      // whole frames so far
  // The sample the next frame must begin at: where the last whole frame ended.
  FLAC__uint64 expected = 0;
  bool damaged = false;
  FLAC__uint64 damagedAt = 0;
  // Sync lost after the last whole frame: damage when another frame follows, the file's end cut
  // off when none does.
  bool syncLost = false;

  void damage(FLAC__uint64 at) {
    if (damaged) return;
    damaged = true;
    damagedAt = at;
  }
};

void noteWalkStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto* walk = static_cast<FrameWalk*>(context);
  walk->streamInfo = metadata->data.stream_info;
  walk->hasStreamInfo = true;
}

struct CodedNumber {
  FLAC__uint64 value = 0;
  bool isSample = false;  // the first sample (variable blocks), not the frame's index (fixed blocks)
};

/** The number in the header of the frame at `position`, UTF-8 coded, as a decoder that accepted
    the header has found it to be; nullopt when it cannot be read. */
std::optional<CodedNumber> codedFrameNumber(std::FILE* file, FLAC__uint64 position,
                                            const FLAC__StreamMetadata_StreamInfo& streamInfo) {
  std::array<unsigned char, 11> header{};
  if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0 ||
      std::fread(header.data(), 1, header.size(), file) < 5 || header[0] != 0xFF || (header[1] & 0xFE) != 0xF8)
    return std::nullopt;
  const unsigned lead = header[4];
  int extra = 0;
  FLAC__uint64 value = 0;
  if (lead < 0x80) {
    value = lead;
  } else {
    while (extra < 7 && (lead & (0x40u >> extra)) != 0) ++extra;
    if (extra == 0 || extra > 6) return std::nullopt;
    value = lead & (0x3Fu >> extra);
  }
  for (int i = 0; i < extra; ++i) {
    const unsigned next = header[5 + static_cast<std::size_t>(i)];
    if ((next & 0xC0u) != 0x80u) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  // As the decoder reads it: a stream whose STREAMINFO states blocks of more than one size numbers
  // its frames by sample, whatever the blocking bit says.
  return CodedNumber{value, (header[1] & 1u) != 0 || streamInfo.min_blocksize != streamInfo.max_blocksize};
}

FLAC__StreamDecoderWriteStatus walkFrame(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                         const FLAC__int32* const[], void* context) {
  auto* walk = static_cast<FrameWalk*>(context);
  // Frames were lost where the sync was: the file is refused at the first damage, and nothing after
  // it is looked at.
  if (walk->syncLost) walk->damage(walk->expected);
  if (walk->damaged) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const FLAC__FrameHeader& header = frame->header;
  // With no damage before it, this frame began where the last one ended.
  const auto number = codedFrameNumber(walk->raw.get(), walk->frameStart, walk->streamInfo);
  const bool inPlace = number.has_value() && number->value == (number->isSample ? walk->expected : walk->frames);
  const bool asStated = header.channels == walk->streamInfo.channels &&
                        header.bits_per_sample == walk->streamInfo.bits_per_sample &&
                        header.sample_rate == walk->streamInfo.sample_rate;
  FLAC__uint64 end = 0;
  if (!inPlace || !asStated || !FLAC__stream_decoder_get_decode_position(decoder, &end)) {
    walk->damage(walk->expected);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  walk->frameStart = end;
  ++walk->frames;
  walk->expected += header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Any error in the frames is damage: a frame whose checksum fails (the decoder hands it on as
// silence), data that cannot be parsed, or bytes that are no frame (damaged ones, or a frame whose
// header fails its checksum) before another frame. The frame it hit is the one expected next. Sync
// lost with no frame after it is the end of a file cut short inside a frame.
void noteWalkDamage(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context) {
  auto* walk = static_cast<FrameWalk*>(context);
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
    walk->syncLost = true;
  else
    walk->damage(walk->expected);
}

}  // namespace

StreamCheck checkFlacFrames(const juce::File& file) {
  using Outcome = StreamCheck::Outcome;
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (decoder == nullptr) return {};
  FrameWalk walk;
  walk.raw.reset(std::fopen(file.getFullPathName().toRawUTF8(), "rb"));
  if (walk.raw == nullptr ||
      FLAC__stream_decoder_init_file(decoder.get(), file.getFullPathName().toRawUTF8(), walkFrame, noteWalkStreamInfo,
                                     noteWalkDamage, &walk) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return {};
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !walk.hasStreamInfo || walk.damaged ||
      !FLAC__stream_decoder_get_decode_position(decoder.get(), &walk.frameStart))
    return {};
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  const auto damagedAt = [](FLAC__uint64 sample) {
    return StreamCheck{Outcome::damaged, static_cast<juce::int64>(sample)};
  };
  if (walk.damaged) return damagedAt(walk.damagedAt);
  // Anything but the end of the stream here is a failure of the decoder, not of the file.
  if (FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) return {};
  const FLAC__uint64 stated = walk.streamInfo.total_samples;
  // The frames decoded cleanly and simply stopped: the file was cut short, not damaged. Without a
  // stated length, bytes after the last frame (a tag) are no loss.
  if (stated > 0 && (walk.syncLost || walk.expected < stated))
    return {Outcome::cutShort, static_cast<juce::int64>(walk.expected)};
  return {Outcome::whole, 0};
}

namespace {

struct OggSyncState {
  ogg_sync_state state{};
  OggSyncState() { ogg_sync_init(&state); }
  ~OggSyncState() { ogg_sync_clear(&state); }
  OggSyncState(const OggSyncState&) = delete;
  OggSyncState& operator=(const OggSyncState&) = delete;
};

constexpr long kOggReadBytes = 65536;

}  // namespace

StreamCheck checkOggPages(const juce::File& file) {
  using Outcome = StreamCheck::Outcome;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.getFullPathName().toRawUTF8(), "rb"));
  if (in == nullptr) return {};
  OggSyncState sync;
  bool started = false;       // the audio stream's first page is found
  bool ended = false;         // its last page (end of stream) is found
  long serial = 0;            // the stream's serial number, or its current link's in a chained file
  long nextSequence = 0;      // the sequence number the stream's next page must carry
  ogg_int64_t linkStart = 0;  // the samples of the links before the current one
  ogg_int64_t reached = 0;    // the end of the audio the last whole page completes
  bool skipped = false;       // bytes that are no page since the stream's last page
  const auto damagedAt = [&] { return StreamCheck{Outcome::damaged, static_cast<juce::int64>(linkStart + reached)}; };
  for (bool atEnd = false; !atEnd;) {
    ogg_page page;
    const long found = ogg_sync_pageseek(&sync.state, &page);
    if (found < 0) {
      // A page whose checksum fails is skipped as bytes that are no page, as is anything damaged.
      if (started) skipped = true;
      continue;
    }
    if (found == 0) {
      char* buffer = ogg_sync_buffer(&sync.state, kOggReadBytes);
      if (buffer == nullptr) return {};
      const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(kOggReadBytes), in.get());
      ogg_sync_wrote(&sync.state, static_cast<long>(got));
      atEnd = got == 0;
      continue;
    }
    const long pageSerial = ogg_page_serialno(&page);
    if (!started || (ended && ogg_page_bos(&page) != 0)) {
      // The stream's first page, or the first of the next link of a chained file.
      if (started) linkStart += reached;
      started = true;
      ended = false;
      serial = pageSerial;
      reached = 0;
      skipped = false;
      nextSequence = ogg_page_pageno(&page) + 1;
      continue;
    }
    if (pageSerial != serial) continue;  // a page of another stream multiplexed beside it
    if (skipped || ogg_page_pageno(&page) != nextSequence) return damagedAt();
    nextSequence = ogg_page_pageno(&page) + 1;
    // A page on which no packet ends states no position.
    if (ogg_page_granulepos(&page) >= 0) reached = ogg_page_granulepos(&page);
    if (ogg_page_eos(&page) != 0) ended = true;
  }
  return started ? StreamCheck{Outcome::whole, 0} : StreamCheck{};
}

namespace {

struct FirstFrameCheck {
  unsigned channels = 0;
  unsigned bitsPerSample = 0;
  unsigned sampleRate = 0;
  bool streamInfo = false;
  bool frame = false;
  bool matches = false;
  bool damaged = false;
};

void noteStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto* check = static_cast<FirstFrameCheck*>(context);
  check->channels = metadata->data.stream_info.channels;
  check->bitsPerSample = metadata->data.stream_info.bits_per_sample;
  check->sampleRate = metadata->data.stream_info.sample_rate;
  check->streamInfo = true;
}

FLAC__StreamDecoderWriteStatus compareFirstFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const[], void* context) {
  auto* check = static_cast<FirstFrameCheck*>(context);
  check->frame = true;
  // A frame header may state its rate or refer to STREAMINFO's; the decoder fills in the latter, so
  // only a rate the frame states itself can differ.
  check->matches = frame->header.channels == check->channels && frame->header.bits_per_sample == check->bitsPerSample &&
                   frame->header.sample_rate == check->sampleRate;
  // One frame is all this check decodes.
  return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void noteDamage(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
  static_cast<FirstFrameCheck*>(context)->damaged = true;
}

}  // namespace

bool flacFramesMatchStreamInfo(const juce::File& file) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (decoder == nullptr) return false;
  FirstFrameCheck check;
  if (FLAC__stream_decoder_init_file(decoder.get(), file.getFullPathName().toRawUTF8(), compareFirstFrame,
                                     noteStreamInfo, noteDamage, &check) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !check.streamInfo || check.damaged)
    return false;
  FLAC__stream_decoder_process_single(decoder.get());
  return check.frame && check.matches && !check.damaged;
}

namespace {

struct ChunkHeader {
  char id[4];
  juce::int64 position;  // of the chunk's header
  juce::int64 size;      // as the header claims it
};

bool isSampleData(const ChunkHeader& chunk, PcmContainer container) {
  return std::memcmp(chunk.id, container == PcmContainer::wav ? "data" : "SSND", 4) == 0;
}

/** Visits the chunk headers after the form header, in order, within the form and the file, until
    `visit` returns false; false when the stream does not start with the container's form. */
template <typename Visit>
bool walkChunks(juce::InputStream& in, PcmContainer container, Visit&& visit) {
  const bool wav = container == PcmContainer::wav;
  char magic[4] = {};
  if (in.read(magic, 4) != 4) return false;
  // A cut file still states its full size; an RF64 file states it in its own size chunk.
  const auto formSize = static_cast<juce::int64>(wav ? static_cast<juce::uint32>(in.readInt())
                                                     : static_cast<juce::uint32>(in.readIntBigEndian()));
  char form[4] = {};
  if (in.read(form, 4) != 4) return false;
  const bool rf64 = std::memcmp(magic, "RF64", 4) == 0;
  if (wav ? (std::memcmp(magic, "RIFF", 4) != 0 && !rf64) || std::memcmp(form, "WAVE", 4) != 0
          : std::memcmp(magic, "FORM", 4) != 0 ||
                (std::memcmp(form, "AIFF", 4) != 0 && std::memcmp(form, "AIFC", 4) != 0))
    return false;
  const juce::int64 total = in.getTotalLength();
  // Bytes after the end of the form (a tag some tools append) are no chunk of it.
  const juce::int64 end = rf64 ? total : std::min(total, 8 + formSize);
  for (juce::int64 position = 12; position + 8 <= end;) {
    in.setPosition(position);
    ChunkHeader chunk{};
    if (in.read(chunk.id, 4) != 4) return true;
    chunk.position = position;
    chunk.size = static_cast<juce::int64>(wav ? static_cast<juce::uint32>(in.readInt())
                                              : static_cast<juce::uint32>(in.readIntBigEndian()));
    if (!visit(chunk)) return true;
    position += 8 + chunk.size + (chunk.size & 1);  // chunks are padded to an even length
  }
  return true;
}

/** Where the sample data begins, from the chunk headers, and where its chunk ends as claimed. */
struct SampleData {
  juce::int64 start = -1;  // -1 when no sample chunk is found
  juce::int64 chunkEnd = 0;
  bool pointsBack = false;  // an AIFF offset the framework reads as negative
};

SampleData sampleDataOf(juce::InputStream& in, PcmContainer container) {
  SampleData data;
  walkChunks(in, container, [&](const ChunkHeader& chunk) {
    if (!isSampleData(chunk, container)) return true;
    data.start = chunk.position + 8;
    data.chunkEnd = chunk.position + 8 + chunk.size;
    if (container == PcmContainer::aiff) {
      in.setPosition(chunk.position + 8);
      const auto offset = static_cast<juce::uint32>(in.readIntBigEndian());
      // The framework reads the offset as signed: one of 2 GB or more points back before the chunk.
      data.pointsBack = offset > static_cast<juce::uint32>(std::numeric_limits<juce::int32>::max());
      data.start += 8 + offset;  // SSND's offset, then its block size
    }
    return false;
  });
  return data;
}

}  // namespace

juce::int64 pcmFramesPresent(const juce::File& file, const juce::AudioFormatReader& reader, PcmContainer container) {
  // The form as the reader saw it: mended where its size was too small.
  const auto stream = MendedFormHeaderStream::open(file, container);
  const juce::int64 bytesPerFrame = static_cast<juce::int64>(reader.numChannels) * reader.bitsPerSample / 8;
  if (stream == nullptr || bytesPerFrame <= 0) return -1;
  juce::InputStream& in = *stream;
  const SampleData data = sampleDataOf(in, container);
  if (data.start < 0) return -1;
  // An SSND offset that leaves no whole frame inside its chunk (past its end, or pointing back into
  // the headers) would have the reader take other bytes for samples.
  if (container == PcmContainer::aiff && (data.pointsBack || data.start + bytesPerFrame > data.chunkEnd)) return 0;
  return std::max<juce::int64>(0, in.getTotalLength() - data.start) / bytesPerFrame;
}

bool pcmChunksFitFile(const juce::File& file, PcmContainer container) {
  const auto stream = MendedFormHeaderStream::open(file, container);
  if (stream == nullptr) return true;  // the reader will fail on its own
  juce::InputStream& in = *stream;
  const juce::int64 total = in.getTotalLength();
  bool fits = true;
  walkChunks(in, container, [&](const ChunkHeader& chunk) {
    if (chunk.position + 8 + chunk.size <= total) return true;
    // Samples cut short are a file cut short, which keeps the frames it holds; nothing after them
    // can be reached. Any other chunk the framework may read whole at the size it claims.
    fits = isSampleData(chunk, container);
    return false;
  });
  return fits;
}

}  // namespace corvane::io
