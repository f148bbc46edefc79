#pragma once

// A small audio-file service for the MPEG-4 family (".mp4", ".mov", ".m4a", ".m4b") and for MP3
// files, over FFmpeg's libraries. It offers the operations a file reader needs and nothing more: open by path, ask the
// file's own data format and length, choose the client format, seek to an exact frame, read planar
// 32-bit float in the caller's buffers, and close. It never resamples and never mixes channels.

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::io {

class AudioFileService {
 public:
  enum class Status {
    ok,
    cannotOpen,       // the path does not name a readable container
    noAudioTrack,     // the container holds no audio stream with a usable decoder
    undecodable,      // the audio stream's first frame could not be decoded
    unknownLength,    // the container reports no duration for the audio stream
    truncated,        // the container's index points past the end of the file
    badClientFormat,  // anything but planar 32-bit float at the file's rate and channel count
    notConfigured,    // read before the client format was set
    badBufferList,    // a buffer list that does not match the client format
    seekFailed,       // the container could not reposition
    decodeFailed,     // a read or decode error other than a damaged packet
    brokenTiming,     // the decoded audio does not reach the length the container states
  };

  /** The one container a file is opened as: the library never guesses another from the content. */
  enum class Container { mpeg4, mp3 };

  /** Describes a sample format the way a file or a client sees it. */
  struct StreamFormat {
    double sampleRate = 0.0;
    std::uint32_t formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
  };

  static constexpr std::uint32_t kFormatLinearPcm = 0x6c70636du;   // 'lpcm'
  static constexpr std::uint32_t kFormatCompressed = 0x636f6d70u;  // 'comp': the file's coded format
  static constexpr std::uint32_t kFlagIsFloat = 1u << 0;
  static constexpr std::uint32_t kFlagIsPacked = 1u << 3;
  static constexpr std::uint32_t kFlagIsNonInterleaved = 1u << 5;

  /** One destination buffer: bytes of one channel's samples. */
  struct Buffer {
    std::uint32_t numberChannels = 1;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
  };

  /** One buffer per channel, as the non-interleaved client format needs. */
  struct BufferList {
    explicit BufferList(std::uint32_t channels) : buffers(channels) {}
    std::vector<Buffer> buffers;
  };

  AudioFileService(const AudioFileService&) = delete;
  AudioFileService& operator=(const AudioFileService&) = delete;
  ~AudioFileService();

  /** Opens the file at an absolute UTF-8 path and decodes its first audio frame, so that a file
      which cannot deliver audio fails here rather than on the first read. An MPEG-4 file is also
      decoded over its last stated frames, on a second opening: one whose audio stops short of the
      length it states (a media time scale of 0, an edit list or a timing table that claims more
      than its samples hold) fails with `brokenTiming` instead of reading as padded silence. */
  static Status open(const char* utf8Path, std::unique_ptr<AudioFileService>& out,
                     Container container = Container::mpeg4);

  /** The file's own format: rate, channels, coded format (`kFormatCompressed` unless PCM). */
  [[nodiscard]] Status getFileDataFormat(StreamFormat& out) const;

  /** The length in frames at the file's rate, as the container reports it. */
  [[nodiscard]] Status getFileLengthFrames(std::int64_t& out) const;

  /** Accepts only planar packed 32-bit float with the file's rate and channel count. */
  [[nodiscard]] Status setClientDataFormat(const StreamFormat& format);

  /** Positions the next read at `frame`, exactly: frames decoded before it are discarded. */
  [[nodiscard]] Status seek(std::int64_t frame);

  /** Reads up to `ioFrames` frames into the buffers (each at least ioFrames x 4 bytes) and sets
      `ioFrames` to the frames delivered; 0 at the end of the file. Frames the decoder runs short of
      before the reported length (an edit list's rounding, damaged packets) are delivered as zeros,
      so the length holds. */
  [[nodiscard]] Status read(std::uint32_t& ioFrames, BufferList& buffers);

 private:
  struct State;
  explicit AudioFileService(std::unique_ptr<State> state);
  /** Opens the container, decodes its first frame and takes its length from the container. */
  static Status openState(const char* utf8Path, Container container, std::unique_ptr<State>& out);
  std::unique_ptr<State> state_;
};

}  // namespace corvane::io
