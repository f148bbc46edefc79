#include "io/TruncationCheck.h"

#include <FLAC/stream_decoder.h>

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

/** The byte offset of the first sample, from the chunk headers; -1 when not found. */
juce::int64 sampleDataStart(juce::InputStream& in, PcmContainer container) {
  char magic[4] = {};
  if (in.read(magic, 4) != 4) return -1;
  in.skipNextBytes(4);  // the container's size, which a cut file still states in full
  char form[4] = {};
  if (in.read(form, 4) != 4) return -1;
  const juce::int64 total = in.getTotalLength();
  for (juce::int64 position = 12; position + 8 <= total;) {
    in.setPosition(position);
    char id[4] = {};
    if (in.read(id, 4) != 4) return -1;
    const auto size =
        static_cast<juce::int64>(container == PcmContainer::wav ? static_cast<juce::uint32>(in.readInt())
                                                                : static_cast<juce::uint32>(in.readIntBigEndian()));
    if (container == PcmContainer::wav && std::memcmp(id, "data", 4) == 0) return position + 8;
    if (container == PcmContainer::aiff && std::memcmp(id, "SSND", 4) == 0) {
      const auto offset = static_cast<juce::uint32>(in.readIntBigEndian());
      return position + 16 + offset;
    }
    position += 8 + size + (size & 1);  // chunks are padded to an even length
  }
  return -1;
}

}  // namespace

juce::int64 pcmFramesPresent(const juce::File& file, const juce::AudioFormatReader& reader, PcmContainer container) {
  juce::FileInputStream in(file);
  const juce::int64 bytesPerFrame = static_cast<juce::int64>(reader.numChannels) * reader.bitsPerSample / 8;
  if (!in.openedOk() || bytesPerFrame <= 0) return -1;
  const juce::int64 start = sampleDataStart(in, container);
  if (start < 0 || start > in.getTotalLength()) return -1;
  return (in.getTotalLength() - start) / bytesPerFrame;
}

}  // namespace corvane::io
