#pragma once
// For benchmarks that paint widgets: the framework's GUI side (fonts, images, components) and the
// editor's look-and-feel, each made once for the whole run.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CorvaneLookAndFeel.h"

namespace corvane::bench {

/** Never shut down: at exit the framework's own statics may already be gone (shutting down from a
    static destructor races the X connection), and a live instance also keeps any other benchmark's
    initialiser from shutting the framework down under the rest. */
inline void initialiseGui() { [[maybe_unused]] static const auto* gui = new juce::ScopedJuceInitialiser_GUI(); }

inline ui::CorvaneLookAndFeel& lookAndFeel() {
  static ui::CorvaneLookAndFeel instance;
  return instance;
}

}  // namespace corvane::bench
