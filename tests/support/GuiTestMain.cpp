// The main of the interface's test programs: the framework's GUI side is initialised once for the
// whole run (components, fonts, images, the message manager), under the X server with-xvfb.sh gives.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const juce::ScopedJuceInitialiser_GUI gui;
  return RUN_ALL_TESTS();
}
