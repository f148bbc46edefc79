#include "io/TruncationCheck.h"

#include "io/MendedFormHeaderStream.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvane::io {

namespace {

struct CheckState {
  FLAC__uint64 totalSamples = 0;
  bool streamInfo = false;
};

FLAC__StreamDecoderWriteStatus ignoreAudio(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                           void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto* state = static_cast<CheckState*>(context);
  state->totalSamples = metadata->data.stream_info.total_samples;
  state->streamInfo = true;
}

// Damage is judged by the seek's outcome alone: a lost sync on the way can be harmless.
void ignoreDamage(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

}  // namespace

bool flacStreamReachesStatedEnd(const juce::File& file) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (decoder == nullptr) return false;
  CheckState state;
  if (FLAC__stream_decoder_init_file(decoder.get(), file.getFullPathName().toRawUTF8(), ignoreAudio, readStreamInfo,
                                     ignoreDamage, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !state.streamInfo) return false;
  if (state.totalSamples == 0) return true;
  // Seeking decodes the frame that holds the target sample: it fails when that frame is missing.
  return FLAC__stream_decoder_seek_absolute(decoder.get(), state.totalSamples - 1);
}

namespace {

struct FirstFrameCheck {
  unsigned channels = 0;
  unsigned bitsPerSample = 0;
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
  check->streamInfo = true;
}

FLAC__StreamDecoderWriteStatus compareFirstFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const[], void* context) {
  auto* check = static_cast<FirstFrameCheck*>(context);
  check->frame = true;
  check->matches = frame->header.channels == check->channels && frame->header.bits_per_sample == check->bitsPerSample;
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

/** The byte offset of the first sample, from the chunk headers; -1 when not found. */
juce::int64 sampleDataStart(juce::InputStream& in, PcmContainer container) {
  juce::int64 start = -1;
  walkChunks(in, container, [&](const ChunkHeader& chunk) {
    if (!isSampleData(chunk, container)) return true;
    start = chunk.position + 8;
    if (container == PcmContainer::aiff) {
      in.setPosition(chunk.position + 8);
      start += 8 + static_cast<juce::uint32>(in.readIntBigEndian());  // SSND's offset, then its block size
    }
    return false;
  });
  return start;
}

}  // namespace

juce::int64 pcmFramesPresent(const juce::File& file, const juce::AudioFormatReader& reader, PcmContainer container) {
  // The form as the reader saw it: mended where its size was too small.
  const auto stream = MendedFormHeaderStream::open(file, container);
  const juce::int64 bytesPerFrame = static_cast<juce::int64>(reader.numChannels) * reader.bitsPerSample / 8;
  if (stream == nullptr || bytesPerFrame <= 0) return -1;
  juce::InputStream& in = *stream;
  const juce::int64 start = sampleDataStart(in, container);
  if (start < 0 || start > in.getTotalLength()) return -1;
  return (in.getTotalLength() - start) / bytesPerFrame;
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
