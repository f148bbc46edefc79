#include "io/AudioFileService.h"

#include <juce_core/juce_core.h>

#include "io/Mp3GaplessHeader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace corvane::io {

namespace {

// A backward seek lands this many frames before the target and decodes forward, so that transform
// codecs (whose first frame after a flush lacks its overlap) and SBR have settled by the target.
constexpr std::int64_t kSeekPrerollFrames = 8192;
// A forward jump shorter than this is cheaper to decode through than to seek over.
constexpr std::int64_t kDecodeThroughFrames = 65536;
// An edit list is kept in the movie's time scale, as coarse as 1/600 s in QuickTime files, and a
// muxer rounds its duration up to it: the stated length may pass the decoded audio by that much
// (an AC-3 track muxed by FFmpeg states 16 frames more than it decodes).
constexpr std::int64_t kCoarsestMovieTimeScale = 600;

void silenceLibraryLog() {
  // The library would print damaged-packet and probe notes on standard error; the reader reports
  // its outcome through its status instead.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

struct AudioFileService::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* converter = nullptr;  // only for decoders whose output is not planar float
  int converterFormat = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  int streamIndex = -1;
  AVRational timeBase{1, 1};
  int rate = 0;
  int channels = 0;
  std::int64_t length = 0;
  std::int64_t originPts = 0;  // timestamp of frame 0, in the stream's time base
  bool hasTimestamps = true;
  bool clientSet = false;

  bool demuxerEnded = false;
  bool decoderEnded = false;
  bool locate = false;     // the next decoded frame takes its position from its timestamp
  bool fromStart = false;  // the last reposition went to the start of the stream

  // The most recent decoded frame as planar float, covering [decodedStart, decodedStart + decodedCount).
  std::vector<std::vector<float>> decoded;
  std::int64_t decodedStart = 0;
  std::int64_t decodedCount = 0;
  std::int64_t position = 0;  // the next frame a read delivers

  ~State() {
    swr_free(&converter);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format != nullptr) avformat_close_input(&format);
  }

  std::int64_t framesFromPts(std::int64_t pts) const {
    return av_rescale_q_rnd(pts - originPts, timeBase, AVRational{1, rate},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  std::int64_t ptsFromFrames(std::int64_t frames) const {
    return originPts + av_rescale_q_rnd(frames, AVRational{1, rate}, timeBase,
                                        static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
  }

  /** Decodes the next frame of the stream into `frame`: ok, or decodeFailed; `ended` at the end. */
  Status receiveFrame(bool& ended) {
    ended = false;
    for (;;) {
      const int received = avcodec_receive_frame(codec, frame);
      if (received == 0) return Status::ok;
      if (received == AVERROR_EOF) {
        decoderEnded = true;
        ended = true;
        return Status::ok;
      }
      if (received != AVERROR(EAGAIN)) return Status::decodeFailed;

      if (demuxerEnded) {
        // The flush was sent but the decoder still wants input: nothing more will come.
        decoderEnded = true;
        ended = true;
        return Status::ok;
      }
      const int read = av_read_frame(format, packet);
      if (read == AVERROR_EOF) {
        demuxerEnded = true;
        if (avcodec_send_packet(codec, nullptr) < 0) {
          decoderEnded = true;
          ended = true;
          return Status::ok;
        }
        continue;
      }
      if (read < 0) return Status::decodeFailed;
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet);
        continue;
      }
      const int sent = avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      // A damaged packet costs its own frames only, as in any player; the length still holds.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) return Status::decodeFailed;
    }
  }

  /** Turns `frame` into planar float in `decoded`. */
  Status convertFrame() {
    const int count = frame->nb_samples;
    if (frame->sample_rate != rate || frame->ch_layout.nb_channels != channels) return Status::decodeFailed;
    for (auto& channel : decoded)
      if (channel.size() < static_cast<std::size_t>(count)) channel.resize(static_cast<std::size_t>(count));

    if (frame->format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < channels; ++c)
        std::memcpy(decoded[static_cast<std::size_t>(c)].data(), frame->extended_data[c],
                    sizeof(float) * static_cast<std::size_t>(count));
    } else {
      if (converter == nullptr || converterFormat != frame->format) {
        swr_free(&converter);
        if (swr_alloc_set_opts2(&converter, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0 ||
            swr_init(converter) < 0) {
          swr_free(&converter);
          return Status::decodeFailed;
        }
        converterFormat = frame->format;
      }
      std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
      for (int c = 0; c < channels; ++c)
        out[static_cast<std::size_t>(c)] = reinterpret_cast<std::uint8_t*>(decoded[static_cast<std::size_t>(c)].data());
      const int converted =
          swr_convert(converter, out.data(), count, const_cast<const std::uint8_t**>(frame->extended_data), count);
      if (converted != count) return Status::decodeFailed;
    }
    decodedCount = count;
    return Status::ok;
  }

  /** Decodes the next frame and places it on the timeline. */
  Status decodeNext(bool& ended) {
    const std::int64_t nextStart = decodedStart + decodedCount;
    if (decoderEnded) {
      ended = true;
      return Status::ok;
    }
    if (const Status status = receiveFrame(ended); status != Status::ok || ended) return status;
    const std::int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    const Status status = convertFrame();
    if (status != Status::ok) {
      av_frame_unref(frame);
      return status;
    }
    if (locate) {
      if (pts == AV_NOPTS_VALUE) {
        av_frame_unref(frame);
        return Status::seekFailed;
      }
      decodedStart = framesFromPts(pts);
      locate = false;
      if (decodedStart > position && !fromStart) {
        // Landed after the target (a sparse index): go back to the start and decode forward.
        decodedCount = 0;
        return reposition(0, true);
      }
    } else {
      decodedStart = nextStart;
    }
    av_frame_unref(frame);
    return Status::ok;
  }

  /** Repositions the demuxer at or before `target` and discards the decoder's state. */
  Status reposition(std::int64_t target, bool toStart) {
    const std::int64_t landing = std::max<std::int64_t>(0, target - kSeekPrerollFrames);
    // Without timestamps only a return to the start can be placed exactly.
    fromStart = toStart || !hasTimestamps || landing == 0;
    // The start is sought well before frame 0, so that the container lands on its first packet,
    // encoder priming included, and not on the first packet of the visible timeline.
    const std::int64_t timestamp = fromStart ? ptsFromFrames(-kSeekPrerollFrames) : ptsFromFrames(landing);
    if (av_seek_frame(format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return Status::seekFailed;
    avcodec_flush_buffers(codec);
    demuxerEnded = false;
    decoderEnded = false;
    decodedStart = 0;
    decodedCount = 0;
    if (hasTimestamps) {
      locate = true;
    } else {
      locate = false;  // counting from frame 0 again
    }
    return Status::ok;
  }

  /** True when the audio decoded from shortly before the last frame the length promises, placed on
      the timeline as a read places it, reaches that frame, give or take the rounding of an edit list. */
  bool decodesToLength() {
    const std::int64_t last = length - 1;
    const std::int64_t enough = length - (rate + kCoarsestMovieTimeScale - 1) / kCoarsestMovieTimeScale;
    position = last;  // where a landing after the target is measured from
    if (reposition(last, false) != Status::ok) return false;
    for (;;) {
      bool ended = false;
      if (decodeNext(ended) != Status::ok) return false;
      if (ended) return decodedStart + decodedCount >= enough;
      if (decodedStart + decodedCount >= length) return true;
    }
  }
};

AudioFileService::AudioFileService(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioFileService::~AudioFileService() = default;

AudioFileService::Status AudioFileService::openState(const char* utf8Path, Container container,
                                                     std::unique_ptr<State>& out) {
  out = std::make_unique<State>();
  State* state = out.get();
  // Only the named demuxer and only local files: a renamed playlist or a reference movie must not
  // make the library open other files or network locations.
  const AVInputFormat* demuxer = av_find_input_format(container == Container::mp3 ? "mp3" : "mov");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = std::string("file:") + utf8Path;
  const int opened = avformat_open_input(&state->format, url.c_str(), demuxer, &options);
  av_dict_free(&options);
  if (opened < 0) {
    state->format = nullptr;
    return Status::cannotOpen;
  }
  if (avformat_find_stream_info(state->format, nullptr) < 0) return Status::cannotOpen;

  // The first audio stream, the one a conversion of the file would take too.
  for (unsigned i = 0; i < state->format->nb_streams; ++i) {
    if (state->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      state->streamIndex = static_cast<int>(i);
      break;
    }
  }
  if (state->streamIndex < 0) return Status::noAudioTrack;
  for (unsigned i = 0; i < state->format->nb_streams; ++i)
    if (static_cast<int>(i) != state->streamIndex) state->format->streams[i]->discard = AVDISCARD_ALL;

  AVStream* stream = state->format->streams[state->streamIndex];
  // A file cut short (an interrupted copy or download) keeps an index that promises packets the
  // file no longer holds; reading would end early and the missing part would play as silence.
  const std::int64_t fileSize = avio_size(state->format->pb);
  const int entries = avformat_index_get_entries_count(stream);
  for (int i = 0; i < entries && fileSize > 0; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry != nullptr && entry->pos + entry->size > fileSize) return Status::truncated;
  }

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return Status::noAudioTrack;
  state->codec = avcodec_alloc_context3(decoder);
  if (state->codec == nullptr || avcodec_parameters_to_context(state->codec, stream->codecpar) < 0)
    return Status::noAudioTrack;
  state->codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(state->codec, decoder, nullptr) < 0) return Status::noAudioTrack;

  state->packet = av_packet_alloc();
  state->frame = av_frame_alloc();
  if (state->packet == nullptr || state->frame == nullptr) return Status::cannotOpen;
  state->timeBase = stream->time_base;

  // The first frame fixes what the decoder really delivers (SBR and parametric stereo change the
  // rate and channel count the container states) and where frame 0 sits on the timeline.
  bool ended = false;
  if (state->receiveFrame(ended) != Status::ok || ended) return Status::undecodable;
  state->rate = state->frame->sample_rate;
  state->channels = state->frame->ch_layout.nb_channels;
  if (state->rate <= 0 || state->channels <= 0) return Status::undecodable;
  const std::int64_t firstPts =
      state->frame->pts != AV_NOPTS_VALUE ? state->frame->pts : state->frame->best_effort_timestamp;
  state->hasTimestamps = firstPts != AV_NOPTS_VALUE;
  state->originPts = state->hasTimestamps ? firstPts : 0;
  state->decoded.assign(static_cast<std::size_t>(state->channels), {});
  if (state->convertFrame() != Status::ok) return Status::undecodable;
  av_frame_unref(state->frame);
  state->decodedStart = 0;

  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    const std::int64_t startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : state->originPts;
    state->length = av_rescale_q_rnd(startPts + stream->duration - state->originPts, stream->time_base,
                                     AVRational{1, state->rate}, AV_ROUND_NEAR_INF);
  } else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0) {
    state->length = av_rescale_rnd(state->format->duration, state->rate, AV_TIME_BASE, AV_ROUND_NEAR_INF);
  }
  if (state->length <= 0) return Status::unknownLength;
  if (container == Container::mp3) {
    // The demuxer drops the encoder's and the decoder's delay but counts the last frame's padding
    // in the duration; the information frame states how many samples were encoded.
    if (const auto header = Mp3GaplessHeader::read(juce::File(juce::CharPointer_UTF8(utf8Path))))
      state->length = std::min(state->length, header->sourceFrames());
  }
  return Status::ok;
}

AudioFileService::Status AudioFileService::open(const char* utf8Path, std::unique_ptr<AudioFileService>& out,
                                                Container container) {
  out.reset();
  silenceLibraryLog();
  if (utf8Path == nullptr || utf8Path[0] != '/') return Status::cannotOpen;

  std::unique_ptr<State> state;
  if (const Status status = openState(utf8Path, container, state); status != Status::ok) return status;
  if (container == Container::mpeg4) {
    // The check runs on an opening of its own: seeking and decoding there leaves the decoder of the
    // one that reads exactly as it was after its first frame, so what it delivers does not change.
    std::unique_ptr<State> check;
    if (openState(utf8Path, container, check) != Status::ok || !check->decodesToLength()) return Status::brokenTiming;
  }

  out.reset(new AudioFileService(std::move(state)));
  return Status::ok;
}

AudioFileService::Status AudioFileService::getFileDataFormat(StreamFormat& out) const {
  out = {};
  out.sampleRate = static_cast<double>(state_->rate);
  out.formatId = kFormatCompressed;
  out.channelsPerFrame = static_cast<std::uint32_t>(state_->channels);
  return Status::ok;
}

AudioFileService::Status AudioFileService::getFileLengthFrames(std::int64_t& out) const {
  out = state_->length;
  return Status::ok;
}

AudioFileService::Status AudioFileService::setClientDataFormat(const StreamFormat& format) {
  const std::uint32_t wantedFlags = kFlagIsFloat | kFlagIsPacked | kFlagIsNonInterleaved;
  const bool planarFloat = format.formatId == kFormatLinearPcm && format.formatFlags == wantedFlags &&
                           format.bitsPerChannel == 32 && format.bytesPerFrame == 4 && format.bytesPerPacket == 4 &&
                           format.framesPerPacket == 1;
  if (!planarFloat || format.sampleRate != static_cast<double>(state_->rate) ||
      format.channelsPerFrame != static_cast<std::uint32_t>(state_->channels))
    return Status::badClientFormat;
  state_->clientSet = true;
  return Status::ok;
}

AudioFileService::Status AudioFileService::seek(std::int64_t frame) {
  State& s = *state_;
  if (frame < 0) return Status::seekFailed;
  s.position = frame;
  if (frame >= s.length) return Status::ok;  // reads there deliver nothing; no need to move
  const std::int64_t decodedEnd = s.decodedStart + s.decodedCount;
  const bool reachable = !s.locate && frame >= s.decodedStart && frame < decodedEnd + kDecodeThroughFrames;
  if (reachable) return Status::ok;
  return s.reposition(frame, false);
}

AudioFileService::Status AudioFileService::read(std::uint32_t& ioFrames, BufferList& buffers) {
  State& s = *state_;
  const std::uint32_t asked = ioFrames;
  ioFrames = 0;
  if (!s.clientSet) return Status::notConfigured;
  if (buffers.buffers.size() != static_cast<std::size_t>(s.channels)) return Status::badBufferList;
  for (const Buffer& buffer : buffers.buffers)
    if (buffer.data == nullptr || buffer.dataByteSize < asked * sizeof(float)) return Status::badBufferList;

  const std::int64_t wanted = std::min<std::int64_t>(asked, std::max<std::int64_t>(0, s.length - s.position));
  std::int64_t done = 0;
  while (done < wanted) {
    const std::int64_t decodedEnd = s.decodedStart + s.decodedCount;
    std::int64_t run = 0;
    if (!s.locate && s.decodedCount > 0 && s.position >= s.decodedStart && s.position < decodedEnd) {
      run = std::min(wanted - done, decodedEnd - s.position);
      const auto from = static_cast<std::size_t>(s.position - s.decodedStart);
      for (int c = 0; c < s.channels; ++c)
        std::memcpy(static_cast<float*>(buffers.buffers[static_cast<std::size_t>(c)].data) + done,
                    s.decoded[static_cast<std::size_t>(c)].data() + from,
                    sizeof(float) * static_cast<std::size_t>(run));
    } else if (!s.locate && s.decodedCount > 0 && s.position < s.decodedStart) {
      // A gap in the stream's timeline before the next decoded frame: silence keeps the timing.
      run = std::min(wanted - done, s.decodedStart - s.position);
      for (int c = 0; c < s.channels; ++c)
        std::memset(static_cast<float*>(buffers.buffers[static_cast<std::size_t>(c)].data) + done, 0,
                    sizeof(float) * static_cast<std::size_t>(run));
    } else {
      bool ended = false;
      if (const Status status = s.decodeNext(ended); status != Status::ok) return status;
      if (ended) {
        // The decoder ran short of the stated length (trailing padding the container counts):
        // the missing frames are silence, so positions and length stay as reported.
        run = wanted - done;
        for (int c = 0; c < s.channels; ++c)
          std::memset(static_cast<float*>(buffers.buffers[static_cast<std::size_t>(c)].data) + done, 0,
                      sizeof(float) * static_cast<std::size_t>(run));
      }
      if (run == 0) continue;
    }
    s.position += run;
    done += run;
  }
  ioFrames = static_cast<std::uint32_t>(done);
  return Status::ok;
}

}  // namespace corvane::io
