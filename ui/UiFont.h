#pragma once
// The one font source of every painter of the interface.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

/** The default sans-serif typeface at `height` pixels, bold or plain, with the framework's portable
    metrics, so that every machine lays text out alike. */
[[nodiscard]] juce::Font uiFont(float height, bool bold);

}  // namespace corvane::ui
