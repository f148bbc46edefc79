#pragma once
// The live tempo and key line at the foot of the pitch display. It changes with the music, so it
// is drawn on a transparent overlay above the cached faceplate, never into the faceplate itself.
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

class CorvaneMelodrixAudioProcessor;

namespace corvane::editor {

/** The labels the key readout appends for the choices of the "scale" parameter, by choice index
    (Chromatic, Major, Natural Minor, Harmonic Minor, Melodic Minor, Major Pentatonic, Minor
    Pentatonic). */
inline constexpr std::array<const char*, 7> kScaleLabels{"CHROMATIC", "MAJOR",     "MINOR",    "HARM MINOR",
                                                         "MEL MINOR", "MAJ PENTA", "MIN PENTA"};

/** The processor values the line shows, each read on its own. */
struct LiveReadoutValues {
  float overallBpm = 0.0f;            // the project's tempo; 0 none
  float overallBpmConfidence = 0.0f;  // 0..1
  int keyTonic = -1;                  // the live key's tonic 0..11 (C..B); -1 none
  std::optional<float> scale;         // the raw "scale" choice; unset when the tree has no such parameter

  /** Reads the tempo, its confidence, the live key tonic and the "scale" parameter, without a lock. */
  [[nodiscard]] static LiveReadoutValues readFrom(const CorvaneMelodrixAudioProcessor& processor);

  /** The whole number of beats per minute the line shows, halves to even, or -1 when the tempo is
      not above 1 or its confidence not above 0.25 (or it is not finite). */
  [[nodiscard]] int shownTempo() const noexcept;

  /** The scale choice nearest to `scale`, halves to even; -1 without a usable value. */
  [[nodiscard]] int scaleIndex() const noexcept;
};

struct LiveReadoutLine {
  juce::String text;
  juce::Colour colour;
};

/** "120 BPM  |  A MINOR", either part alone, or the dimmer placeholder "TEMPO -- | KEY --" when
    neither is known. A scale index outside the label table adds nothing to the key. */
[[nodiscard]] LiveReadoutLine liveReadoutLine(const LiveReadoutValues& values);

/** Draws the line left-aligned and vertically centred in `area`, on one line, squeezed to no less
    than 0.85 of its width. Nothing for an empty area. */
void drawLiveReadout(juce::Graphics& g, juce::Rectangle<int> area, const LiveReadoutLine& line);

}  // namespace corvane::editor
