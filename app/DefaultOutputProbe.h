#pragma once
// Whether the system has a default audio output at start-up. On Linux that is ALSA's "default"
// playback device: it counts as present when it opens, or when it is only busy (another program
// plays through it, so it exists). Anything else (no card, no configuration) means no output and
// the application starts in safe audio mode.
#include <functional>

class DefaultOutputProbe {
 public:
  /** Tries to open the default playback device and closes it again; 0 or a negative error code. */
  using Opener = std::function<int()>;

  /** True when the opener's result means an output exists: success or a busy device. */
  [[nodiscard]] static bool outputAvailable(const Opener& open);

  /** Opens ALSA's "default" playback device without blocking and closes it again. */
  [[nodiscard]] static int openAlsaDefault();

  /** The start-up question, answered through ALSA. */
  [[nodiscard]] static bool systemHasDefaultOutput();
};
