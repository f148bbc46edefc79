/*
 * Settles the start-up question by trying ALSA first and asking JACK only when that attempt
 * neither succeeds nor reports a busy device. Both questions arrive as callables, so the choice
 * itself touches no audio library.
 */
#include "app/DefaultOutputProbe.h"

#include <alsa/asoundlib.h>

#include <cerrno>

#include "app/JackServerProbe.h"

bool DefaultOutputProbe::outputAvailable(const Opener& open) {
  if (!open) return false;
  const int result = open();
  return result == 0 || result == -EBUSY;
}

DefaultOutputProbe::Found DefaultOutputProbe::find(const Opener& openAlsaDefault, const Answer& jackServerAnswers) {
  if (outputAvailable(openAlsaDefault)) return Found::alsaDefault;
  if (jackServerAnswers && jackServerAnswers()) return Found::jackServer;
  return Found::none;
}

int DefaultOutputProbe::openAlsaDefault() {
  snd_pcm_t* pcm = nullptr;
  const int result = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  // The result is returned unchanged, so that -EBUSY still reaches outputAvailable.
  if (result == 0 && pcm != nullptr) snd_pcm_close(pcm);
  return result;
}

DefaultOutputProbe::Found DefaultOutputProbe::systemDefaultOutput() {
  return find(&DefaultOutputProbe::openAlsaDefault, &JackServerProbe::serverAnswers);
}
