#pragma once
// What the faceplate leaves out because it is too small to read. A caption shrunk below a readable
// height, or a screw head too small for its rim and slot to read as a screw, shows only as a smudge
// that looks like a stray character; such a detail is not drawn at all. Sizes are in device pixels
// (component pixels times the display's scale), so a high-density display keeps what a standard one
// drops. Pure functions.
namespace corvane::editor {

struct LegibilityRules {
  /** The smallest text height drawn: 6.5 px, the size of the faceplate's smallest engraved captions,
      at which the interface font's bold capitals are 5 px tall, the least height at which capitals
      stay distinct from each other (the smallest bitmap alphabets are 5 px tall); below it strokes
      merge and counters close. */
  static constexpr float kMinimumTextHeight = 6.5f;
  /** The smallest screw-head radius drawn: 4 px. The head has a one-pixel rim and a slot at least
      one pixel wide; with a smaller radius less than two pixels of lit metal remain on either side
      of the slot, and the head reads as a character rather than a screw. */
  static constexpr float kMinimumScrewRadius = 4.0f;

  /** Whether text of `height` component pixels is drawn on a display of `deviceScale`. */
  [[nodiscard]] static bool textIsDrawn(float height, float deviceScale) noexcept;
  /** Whether a screw head of `radius` component pixels is drawn on a display of `deviceScale`. */
  [[nodiscard]] static bool screwIsDrawn(float radius, float deviceScale) noexcept;
};

}  // namespace corvane::editor
