#include "io/FlacStreamCheck.h"

#include <FLAC/stream_decoder.h>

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

}  // namespace corvane::io
