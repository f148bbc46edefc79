// Sends a top-level window the request that a window manager sends when the user clicks its
// close button (WM_PROTOCOLS / WM_DELETE_WINDOW), so tests can press the close button on a bare
// X server. Usage: corvane_close_window <window id>
// "corvane_close_window --prepare" only creates the two atoms, as a window manager would: a program
// that finds them missing at start never asks for the close request. (The X server must run with
// -noreset, or it forgets them when this tool disconnects.)
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <window id>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (strcmp(argv[1], "--prepare") == 0) {
    XCloseDisplay(display);
    return 0;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)deleteWindow;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
