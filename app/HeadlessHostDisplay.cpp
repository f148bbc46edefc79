/*
 * Replaces DISPLAY only when it is unset or empty, remembering which of the two it was for the
 * destructor.
 */
#include "app/HeadlessHostDisplay.h"

#include <cstdlib>
#include <cstring>

HeadlessHostDisplay::HeadlessHostDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return;
  wasEmpty = display != nullptr;
  named = setenv("DISPLAY", kNoDisplay, 1) == 0;
}

HeadlessHostDisplay::~HeadlessHostDisplay() {
  const char* display = std::getenv("DISPLAY");
  // A DISPLAY changed by other code in the meantime is left alone.
  if (!named || display == nullptr || std::strcmp(display, kNoDisplay) != 0) return;
  if (wasEmpty)
    setenv("DISPLAY", "", 1);
  else
    unsetenv("DISPLAY");
}
