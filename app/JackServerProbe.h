#pragma once
// The JACK client library as the shell needs it: whether a JACK server answers, and a quiet
// library. The library is loaded at run time, as the framework's own JACK support loads it, so a
// machine without JACK runs the application all the same; both then share one library instance,
// and the silence set here also covers the framework's device scan.
class JackServerProbe {
 public:
  /** True when a JACK server (the one $JACK_DEFAULT_SERVER names, else the default) accepts a client. Never starts a
   * server. */
  [[nodiscard]] static bool serverAnswers();

  /** Stops the library printing its connection errors and notices to standard error, which it
      otherwise does on every start without a server. Safe to call more than once. */
  static void silenceLibraryMessages();
};
