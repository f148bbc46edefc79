// A JACK client of the tests' own: it feeds a sine into one port and measures what two other
// ports play, as a listener at the two speakers would. Prints name=value lines.
// Usage: corvane_jack_levels <feed port> <left port> <right port> <settle seconds> <measure seconds>
// The sine is 997 Hz at -12 dBFS. Levels are RMS in dBFS; side_to_mid_db compares the energy of
// (L - R) / 2 with that of (L + R) / 2 (-200 when the two are identical).
#include <jack/jack.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t* tone;
static jack_port_t* left;
static jack_port_t* right;
static double phase;
static double step;
static atomic_int measuring;
static atomic_long measured;
static long wanted;
static double sumLeft, sumRight, sumMid, sumSide;

static int process(jack_nframes_t frames, void* unused) {
  (void)unused;
  float* out = jack_port_get_buffer(tone, frames);
  const float* l = jack_port_get_buffer(left, frames);
  const float* r = jack_port_get_buffer(right, frames);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    out[i] = (float)(0.25 * sin(phase));
    phase = fmod(phase + step, 2.0 * M_PI);
  }
  if (!atomic_load(&measuring)) return 0;
  const long done = atomic_load(&measured);
  if (done >= wanted) return 0;
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const double a = l[i], b = r[i];
    sumLeft += a * a;
    sumRight += b * b;
    sumMid += 0.25 * (a + b) * (a + b);
    sumSide += 0.25 * (a - b) * (a - b);
  }
  atomic_store(&measured, done + (long)frames);
  return 0;
}

static double decibels(double energy, long frames) {
  return energy > 0.0 && frames > 0 ? 10.0 * log10(energy / (double)frames) : -200.0;
}

static int connect(jack_client_t* client, const char* from, const char* to) {
  const int error = jack_connect(client, from, to);
  if (error != 0) fprintf(stderr, "cannot connect %s to %s (%d)\n", from, to, error);
  return error;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s <feed port> <left port> <right port> <settle s> <measure s>\n", argv[0]);
    return 2;
  }
  jack_status_t status;
  jack_client_t* client = jack_client_open("corvane-levels", JackNoStartServer, &status);
  if (client == NULL) {
    fprintf(stderr, "no JACK server (status 0x%x)\n", (unsigned)status);
    return 1;
  }
  const double rate = jack_get_sample_rate(client);
  step = 2.0 * M_PI * 997.0 / rate;
  wanted = (long)(atof(argv[5]) * rate);
  tone = jack_port_register(client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (tone == NULL || left == NULL || right == NULL || jack_set_process_callback(client, process, NULL) != 0 ||
      jack_activate(client) != 0) {
    fprintf(stderr, "cannot set up the client\n");
    jack_client_close(client);
    return 1;
  }
  if (connect(client, jack_port_name(tone), argv[1]) || connect(client, argv[2], jack_port_name(left)) ||
      connect(client, argv[3], jack_port_name(right))) {
    jack_client_close(client);
    return 1;
  }
  usleep((useconds_t)(atof(argv[4]) * 1e6));
  atomic_store(&measuring, 1);
  // At most four times the measuring time of real time, in case the server stalls.
  for (int waited = 0; atomic_load(&measured) < wanted && waited < 400; ++waited)
    usleep((useconds_t)(atof(argv[5]) * 1e4));
  atomic_store(&measuring, 0);
  jack_deactivate(client);
  const long frames = atomic_load(&measured);
  printf("frames=%ld\n", frames);
  printf("left_rms_dbfs=%.3f\n", decibels(sumLeft, frames));
  printf("right_rms_dbfs=%.3f\n", decibels(sumRight, frames));
  printf("side_to_mid_db=%.3f\n", sumMid > 0.0 && sumSide > 0.0 ? 10.0 * log10(sumSide / sumMid) : -200.0);
  jack_client_close(client);
  return frames >= wanted ? 0 : 1;
}
