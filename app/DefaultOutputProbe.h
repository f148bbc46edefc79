#pragma once
// Whether the system has an audio output at start-up, and which one. On Linux an output exists
// when ALSA's "default" playback device opens, or is only busy (another program plays through
// it, so it exists), or else when a JACK server answers. Anything else (no card, no
// configuration, no server) means no output and the application starts in safe audio mode.
#include <functional>

class DefaultOutputProbe {
 public:
  /** Tries to open the default playback device and closes it again; 0 or a negative error code. */
  using Opener = std::function<int()>;
  /** Whether a JACK server accepts a client. */
  using Answer = std::function<bool()>;

  enum class Found { none, alsaDefault, jackServer };

  /** True when the opener's result means an output exists: success or a busy device. */
  [[nodiscard]] static bool outputAvailable(const Opener& open);

  /** ALSA's default device when it exists, else a JACK server when one answers; the server is
      asked only when ALSA has no default device. */
  [[nodiscard]] static Found find(const Opener& openAlsaDefault, const Answer& jackServerAnswers);

  /** Opens ALSA's "default" playback device without blocking and closes it again. */
  [[nodiscard]] static int openAlsaDefault();

  /** The start-up question, answered through ALSA and JACK. */
  [[nodiscard]] static Found systemDefaultOutput();
};
