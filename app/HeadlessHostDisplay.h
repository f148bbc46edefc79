#pragma once
// The X display of a plug-in loaded into a process without one. The framework's message thread
// connects to an X server as soon as the module makes its first instance, and falls back to ":0.0"
// when DISPLAY is unset or empty: a headless host (a command-line exporter) would get a connection
// to whatever server runs there, and be killed with it. While one of these objects lives in such a
// process, DISPLAY names no display at all, so that the framework's connection fails at once
// without touching a server; its destruction gives DISPLAY back as it was.

class HeadlessHostDisplay {
 public:
  HeadlessHostDisplay();
  ~HeadlessHostDisplay();
  HeadlessHostDisplay(const HeadlessHostDisplay&) = delete;
  HeadlessHostDisplay& operator=(const HeadlessHostDisplay&) = delete;

  /** What DISPLAY holds while the process has no display: a name no X library can parse, so no
      connection is tried. */
  static constexpr const char* kNoDisplay = ":none";

 private:
  bool named = false;
  bool wasEmpty = false;
};
