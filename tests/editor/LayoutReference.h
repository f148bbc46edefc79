/*
 * Supplies expected rectangles for five editor sizes, each tied to a standalone flag and a
 * space-effects flag. cases() builds the list on its first call and hands out the same constant
 * list from then on, so callers share it and cannot alter it. The first case is the broad one; the
 * later ones hold just a few rows, chosen where size or a flag changes the result. Rectangles are
 * x, y, width, height from the editor's top left corner, also for children that sit inside another
 * area: pitchDisplay at 295, 111 lies within mainArea at 8, 50.
 */
#pragma once
// The editor layout's reference cases, worked out by hand from the layout rules: the default
// standalone window child by child, and the rows listed for the other reference sizes. The layout's
// own table tests and the live editor's tests check the same numbers.
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace corvane::editor::reference {

// One row of a case. An empty rectangle is an expectation in its own right: the child gets no
// room, as transportArea does at 1024 x 577 without the standalone flag. A name left out of a
// table states nothing about that child.
struct Expected {
  // Points at a string literal, so it stays valid for the whole run; look a row up by its
  // characters, not by the pointer.
  const char* name;  // a child's or an area's member name
  juce::Rectangle<int> area;
};

// Inputs of one layout run and the rows it must give. Height and isStandalone belong together: at
// 1024 wide the standalone window is 623 high and the other 577, and mainArea differs by just 2
// pixels (428 against 426) because the transport strip takes up the rest.
struct Case {
  int width;
  int height;
  bool isStandalone;
  // The rows for imagerButton and spatialDetectButton appear just in the case where this is true.
  bool spaceFx;
  std::vector<Expected> table;
};

/** The default standalone window (both pages closed, both meters shown) first, then the others. */
inline const std::vector<Case>& cases() {
  // Some sums help when a row has to change. settingsPanel is centred with halves cut off: (1024 -
  // 548) / 2 = 238 and (623 - 530) / 2 = 46; at a height of 507 it shrinks to 483, which leaves 12
  // above and below. The seek slider takes up the extra width: 1440 - 1024 = 416, and 602 + 416 =
  // 1018, while fileLabel keeps its 176 and ends 20 from the right edge.
  static const std::vector<Case> all{
      {1024,
       623,
       true,
       false,
       {
           {"settingsButton", {979, 13, 28, 28}},
           {"tipsButton", {941, 13, 34, 28}},
           {"levelMatchButton", {887, 13, 50, 28}},
           {"monitorOriginalButton", {837, 13, 46, 28}},
           {"badgeArea", {17, 13, 24, 28}},
           {"undoButton", {46, 13, 27, 28}},
           {"redoButton", {76, 13, 27, 28}},
           {"presetPrevButton", {320, 13, 26, 28}},
           {"presetCombo", {350, 13, 240, 28}},
           {"presetNextButton", {594, 13, 26, 28}},
           {"transportArea", {8, 575, 1008, 40}},
           {"rewindButton", {20, 586, 38, 25}},
           {"playButton", {63, 586, 62, 25}},
           {"seekSlider", {132, 586, 602, 25}},
           {"timeLabel", {741, 586, 82, 25}},
           {"fileLabel", {828, 586, 176, 25}},
           {"statusLabel", {8, 546, 1008, 25}},
           {"controlStripArea", {8, 484, 1008, 58}},
           {"captureSourceLabel", {22, 498, 66, 39}},
           {"captureSourceCombo", {88, 498, 126, 39}},
           {"classicSwitch", {804, 498, 62, 39}},
           {"overdriveSwitch", {872, 498, 62, 39}},
           {"sideHarmonicsSwitch", {940, 498, 62, 39}},
           {"mainArea", {8, 50, 1008, 428}},
           {"titleArea", {310, 65, 403, 38}},
           {"inputMeter", {92, 101, 65, 199}},
           {"outputMeter", {868, 101, 65, 199}},
           {"displayWell", {284, 101, 459, 170}},
           {"pitchDisplay", {295, 111, 437, 104}},
           {"liveReadoutArea", {305, 191, 230, 16}},
           {"leftKnobColumn", {194, 95, 61, 170}},
           {"rightKnobColumn", {768, 95, 61, 170}},
           {"deEssKnob", {146, 96, 157, 69}},
           {"smoothKnob", {146, 167, 157, 69}},
           {"aurelleKnob", {146, 238, 157, 70}},
           {"harmonicsKnob", {720, 96, 157, 69}},
           {"glueKnob", {720, 167, 157, 69}},
           {"dryWetKnob", {720, 238, 157, 70}},
           {"deEss4kButton", {255, 115, 34, 12}},
           {"deEss6kButton", {255, 129, 34, 12}},
           {"deEss8kButton", {255, 143, 34, 12}},
           {"middleStrip", {101, 315, 823, 56}},
           {"inputTrimKnob", {176, 315, 73, 56}},
           {"outputGainKnob", {775, 315, 73, 56}},
           {"toneAirButton", {103, 321, 54, 44}},
           {"spaceFxButton", {866, 321, 58, 44}},
           {"spectrumView", {259, 320, 506, 46}},
           {"modeToggle", {263, 347, 46, 16}},
           {"analyzerDetectButton", {703, 323, 58, 16}},
           {"captureWell", {122, 385, 231, 80}},
           {"premixWell", {378, 385, 289, 80}},
           {"protectWell", {674, 385, 243, 80}},
           {"captureButton", {130, 410, 134, 47}},
           {"premixEnergyKnob", {276, 402, 303, 63}},
           {"premixButton", {591, 408, 68, 51}},
           {"outputCeilingKnob", {678, 402, 151, 63}},
           {"outputProtectButton", {841, 406, 68, 55}},
           {"settingsPanel", {238, 46, 548, 530}},
           // Not in the reference table but fixed by the rules: what never shows, and the two layers.
           {"detectButton", {}},
           {"widenerKnob", {}},
           {"waveformView", {}},
           {"inputPeakStrip", {}},
           {"outputPeakStrip", {}},
           {"faceplateComponent", {0, 0, 1024, 623}},
           {"liveOverlay", {305, 191, 230, 16}},
       }},
      {1024,
       577,
       false,
       false,
       {{"transportArea", {}},
        {"statusLabel", {8, 544, 1008, 25}},
        {"controlStripArea", {8, 482, 1008, 58}},
        {"mainArea", {8, 50, 1008, 426}},
        {"pitchDisplay", {295, 110, 437, 104}},
        {"settingsPanel", {238, 23, 548, 530}}}},
      {900,
       507,
       false,
       false,
       {{"mainArea", {8, 50, 884, 356}},
        {"pitchDisplay", {261, 102, 380, 76}},
        {"captureButton", {116, 354, 134, 33}},
        {"outputProtectButton", {732, 350, 65, 41}},
        {"settingsPanel", {176, 12, 548, 483}}}},
      {1440,
       876,
       true,
       false,
       {{"fileLabel", {1244, 839, 176, 25}},
        {"seekSlider", {132, 839, 1018, 25}},
        {"statusLabel", {8, 799, 1424, 25}},
        {"deEss4kButton", {350, 145, 34, 24}},
        {"settingsPanel", {446, 173, 548, 530}}}},
      {900,
       548,
       true,
       true,
       {{"imagerButton", {631, 209, 142, 23}},
        {"spatialDetectButton", {631, 236, 142, 23}},
        {"dryWetKnob", {627, 205, 150, 57}}}},
  };
  // The reference stays valid until the program ends, so callers may keep pointers to names and
  // rows.
  return all;
}

}  // namespace corvane::editor::reference
