#pragma once
// The framework's GUI side (fonts, images, components) for benchmarks that paint widgets.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::bench {

/** Initialises the GUI side once for the whole run. It is never shut down: shutting it down from
    a static destructor at exit races the X connection and crashes now and then. */
inline void needGui() { [[maybe_unused]] static const auto* gui = new juce::ScopedJuceInitialiser_GUI; }

}  // namespace corvane::bench
