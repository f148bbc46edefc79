#pragma once
// The component-property vocabulary: names the editor, its panels and the knob write into a widget's
// property set, and that only the look-and-feel reads when it paints. Writers and the reader share
// these constants so that a misspelt name cannot silently fall back to its default.

namespace corvane::ui::props {

// Buttons.
inline constexpr const char* hwswitch = "hwswitch";                      // drawn as a hardware switch
inline constexpr const char* utilityIcon = "utilityIcon";                // drawn as an icon plate
inline constexpr const char* redActive = "redActive";                    // red lamp / accent
inline constexpr const char* blueActive = "blueActive";                  // blue accent (switches)
inline constexpr const char* reticleKey = "reticleKey";                  // lamp button without caption
inline constexpr const char* verticalThreeWay = "verticalThreeWay";      // vertical 2–6 position lever
inline constexpr const char* horizontalThreeWay = "horizontalThreeWay";  // OFF / SOFT / HARD lever
inline constexpr const char* hideSwitchLabel = "hideSwitchLabel";        // toggle without caption
inline constexpr const char* threeWayCount = "threeWayCount";            // positions of the vertical lever
inline constexpr const char* threeWayLegends = "threeWayLegends";        // "TOP|…|BOTTOM"
inline constexpr const char* threeWayPosition = "threeWayPosition";      // 0 is off

// Rotary sliders.
inline constexpr const char* hero = "hero";                  // the large knob
inline constexpr const char* plainKnob = "plainKnob";        // body only: no dots, track or arc
inline constexpr const char* linearStatus = "linearStatus";  // blue to green evenly, no glow, no mark

}  // namespace corvane::ui::props
