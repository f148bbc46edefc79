// The main of the interface's test programs: the framework's GUI side is initialised once for the
// whole run (components, fonts, images, the message manager), under the X server with-xvfb.sh gives.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The framework ignores X protocol errors only in a standalone application; elsewhere Xlib's
  // default handler ends the program. Without a window manager, every top-level window the tests
  // show (an alert, a chooser) asks X about window-manager atoms that do not exist.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const juce::ScopedJuceInitialiser_GUI gui;
  return RUN_ALL_TESTS();
}
