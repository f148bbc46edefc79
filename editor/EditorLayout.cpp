#include "editor/EditorLayout.h"

#include <algorithm>
#include <initializer_list>

#include "ui/Rounding.h"

namespace corvane::editor {
namespace {

using Rect = juce::Rectangle<int>;
using Child = EditorLayout::Child;

// Every rectangle is built here, so no width or height comes out negative at any editor size.
Rect rect(int x, int y, int width, int height) { return {x, y, std::max(width, 0), std::max(height, 0)}; }

Rect inset(Rect r, int dx, int dy) {
  return rect(r.getX() + dx, r.getY() + dy, r.getWidth() - 2 * dx, r.getHeight() - 2 * dy);
}

// Taking n from a side cuts off a piece at most as deep as what is left; the rest stays in r.
Rect takeTop(Rect& r, int n) {
  const int depth = std::min(n, r.getHeight());
  const Rect piece = rect(r.getX(), r.getY(), r.getWidth(), depth);
  r = rect(r.getX(), r.getY() + depth, r.getWidth(), r.getHeight() - depth);
  return piece;
}

Rect takeBottom(Rect& r, int n) {
  const int depth = std::min(n, r.getHeight());
  r = rect(r.getX(), r.getY(), r.getWidth(), r.getHeight() - depth);
  return rect(r.getX(), r.getBottom(), r.getWidth(), depth);
}

Rect takeLeft(Rect& r, int n) {
  const int depth = std::min(n, r.getWidth());
  const Rect piece = rect(r.getX(), r.getY(), depth, r.getHeight());
  r = rect(r.getX() + depth, r.getY(), r.getWidth() - depth, r.getHeight());
  return piece;
}

Rect takeRight(Rect& r, int n) {
  const int depth = std::min(n, r.getWidth());
  r = rect(r.getX(), r.getY(), r.getWidth() - depth, r.getHeight());
  return rect(r.getRight(), r.getY(), depth, r.getHeight());
}

// An operand without area does not stretch the union.
Rect unite(Rect a, Rect b) {
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  return a.getUnion(b);
}

// The product is rounded to single precision before "nearest", so a product that lands on a half
// in float arithmetic rounds as the painter's float geometry does, not as the exact product would.
int scaled(float fraction, int length) {
  const float product = fraction * static_cast<float>(length);
  return ui::nearestInt(static_cast<double>(product));
}

Rect proportional(Rect m, float fx, float fy, float fw, float fh) {
  return rect(m.getX() + scaled(fx, m.getWidth()), m.getY() + scaled(fy, m.getHeight()), scaled(fw, m.getWidth()),
              scaled(fh, m.getHeight()));
}

// The width kept for a switch at the right end of a well: a share of the room, at least 52 pixels
// but never more than the room, and never more than 84.
int switchSpace(float share, int room) { return std::min(std::min(std::max(scaled(share, room), 52), room), 84); }

// A knob column split into three slots above the middle strip.
struct Column {
  int top = 0;
  int knobX = 0;      // K: the slots' left edge, centred on the column
  int knobWidth = 0;  // J
  std::array<Rect, 3> slots;
};

Column columnSlots(Rect column, Rect middleStrip) {
  Column c;
  c.top = column.getY();
  const int bottom = std::max(middleStrip.getY() - 6, column.getBottom());
  const int span = bottom - c.top;
  const int s1 = span / 3;
  const int s2 = (span - s1) / 2;
  const int s3 = span - s1 - s2;
  c.knobWidth = std::min(column.getWidth() + 96, 168);
  c.knobX = column.getX() + column.getWidth() / 2 - c.knobWidth / 2;
  c.slots = {rect(c.knobX, c.top + 1, c.knobWidth, s1 - 2), rect(c.knobX, c.top + s1 + 1, c.knobWidth, s2 - 2),
             rect(c.knobX, c.top + s1 + s2 + 1, c.knobWidth, s3 - 2)};
  return c;
}

// The member names, in the order of `Child`.
constexpr std::array<std::string_view, EditorLayout::kChildCount> kChildNames{
#define CORVANE_CHILD_NAME(member) #member,
#define CORVANE_KNOB_NAME(member, parameter) #member,
    CORVANE_EDITOR_CHILDREN(CORVANE_CHILD_NAME, CORVANE_KNOB_NAME)
#undef CORVANE_CHILD_NAME
#undef CORVANE_KNOB_NAME
};

}  // namespace

std::string_view EditorLayout::nameOf(Child child) noexcept {
  const auto index = static_cast<std::size_t>(child);
  return index < kChildNames.size() ? kChildNames[index] : std::string_view{};
}

EditorLayout EditorLayout::compute(const Input& input) {
  EditorLayout layout;
  Areas& areas = layout.areas;
  const int width = std::max(input.width, 0);
  const int height = std::max(input.height, 0);

  const auto exists = [&input](Child knob) { return !input.missingKnobs.contains(knob); };
  const auto at = [&layout](Child child) -> Placement& { return layout.placements[static_cast<std::size_t>(child)]; };
  const auto place = [&at](Child child, Rect bounds) { at(child).bounds = bounds; };
  const auto show = [&at](Child child, bool visible) { at(child).visible = visible; };
  // Takes each child's width from the right of r in turn, `gap` pixels apart.
  const auto placeFromRight = [&place](Rect& r, std::initializer_list<std::pair<Child, int>> children, int gap) {
    bool first = true;
    for (const auto& [child, childWidth] : children) {
      if (!first) takeRight(r, gap);
      first = false;
      place(child, takeRight(r, childWidth));
    }
  };

  Rect content = rect(8, 8, width - 16, height - 16);

  // Top bar: utility buttons at both ends, the preset stepper centred in what is left.
  areas.topBarArea = takeTop(content, 38);
  takeTop(content, 4);
  Rect row = inset(areas.topBarArea, 9, 5);
  placeFromRight(row,
                 {{Child::settingsButton, 28},
                  {Child::tipsButton, 34},
                  {Child::levelMatchButton, 50},
                  {Child::monitorOriginalButton, 46}},
                 4);
  areas.badgeArea = takeLeft(row, 24);
  takeLeft(row, 5);
  place(Child::undoButton, takeLeft(row, 27));
  takeLeft(row, 3);
  place(Child::redoButton, takeLeft(row, 27));
  if (row.getWidth() < 121) {
    place(Child::presetPrevButton, {});
    place(Child::presetNextButton, {});
    place(Child::presetCombo, {});
  } else {
    const int pw = std::min(row.getWidth(), 300);
    const int px = row.getX() + (row.getWidth() - pw) / 2;
    place(Child::presetPrevButton, rect(px, row.getY(), 26, row.getHeight()));
    place(Child::presetNextButton, rect(px + pw - 26, row.getY(), 26, row.getHeight()));
    place(Child::presetCombo, rect(px + 30, row.getY(), pw - 60, row.getHeight()));
  }

  // The transport strip exists only in the standalone application; a plug-in editor never adds
  // its controls, so they are not touched there.
  if (input.isStandalone) {
    areas.transportArea = takeBottom(content, 40);
    Rect t = inset(areas.transportArea, 12, 4);
    takeTop(t, 7);
    place(Child::rewindButton, takeLeft(t, 38));
    takeLeft(t, 5);
    place(Child::playButton, takeLeft(t, 62));
    takeLeft(t, 7);
    const int fileWidth = std::min(t.getWidth() >= 388 ? std::min(t.getWidth() / 4, 176) : 96, t.getWidth());
    place(Child::fileLabel, takeRight(t, fileWidth));
    takeRight(t, 5);
    place(Child::timeLabel, takeRight(t, 82));
    takeRight(t, 7);
    place(Child::seekSlider, t);
    takeBottom(content, 4);
  }

  place(Child::inputPeakStrip, {});
  place(Child::outputPeakStrip, {});

  place(Child::statusLabel, takeBottom(content, 25));
  takeBottom(content, 4);
  areas.controlStripArea = takeBottom(content, 58);
  takeBottom(content, 6);
  areas.mainArea = content;

  // Whatever the later steps do not place keeps an empty area: the detect button always (its
  // twin sits on the analyser), a switched-off meter, the widener knob.
  for (const Child knob : kFactoryKnobs)
    if (exists(knob)) place(knob, {});
  for (const Child child :
       {Child::pitchDisplay, Child::inputMeter, Child::outputMeter, Child::inputTrimKnob, Child::outputGainKnob,
        Child::captureButton, Child::premixButton, Child::sideHarmonicsSwitch, Child::outputProtectButton,
        Child::toneAirButton, Child::spaceFxButton, Child::detectButton, Child::classicSwitch, Child::overdriveSwitch})
    place(child, {});

  // Control strip: Capture As on the left, the three levers on the right.
  Rect strip = inset(areas.controlStripArea, 14, 5);
  takeTop(strip, 9);
  place(Child::captureSourceLabel, takeLeft(strip, 66));
  place(Child::captureSourceCombo, takeLeft(strip, 126));
  takeLeft(strip, 6);
  placeFromRight(strip, {{Child::sideHarmonicsSwitch, 62}, {Child::overdriveSwitch, 62}, {Child::classicSwitch, 62}},
                 6);
  show(Child::pitchDisplay, true);

  // The main panel scales with the window.
  const Rect main = areas.mainArea;
  areas.titleArea = proportional(main, 0.3f, 0.036f, 0.4f, 0.089f);
  const Rect inputMeterWell = proportional(main, 0.077f, 0.105f, 0.076f, 0.492f);
  const Rect outputMeterWell = proportional(main, 0.847f, 0.105f, 0.076f, 0.492f);
  areas.leftKnobColumn = proportional(main, 0.185f, 0.104f, 0.061f, 0.398f);
  areas.rightKnobColumn = proportional(main, 0.754f, 0.104f, 0.061f, 0.398f);
  areas.displayWell = proportional(main, 0.274f, 0.118f, 0.455f, 0.398f);
  areas.middleStrip = proportional(main, 0.092f, 0.619f, 0.816f, 0.13f);
  const Rect inputKnobArea = proportional(main, 0.167f, 0.619f, 0.072f, 0.13f);
  const Rect outputKnobArea = proportional(main, 0.761f, 0.619f, 0.072f, 0.13f);
  areas.captureWell = proportional(main, 0.113f, 0.783f, 0.229f, 0.186f);
  areas.premixWell = proportional(main, 0.367f, 0.783f, 0.287f, 0.186f);
  areas.protectWell = proportional(main, 0.661f, 0.783f, 0.241f, 0.186f);

  if (input.showInputMeter) place(Child::inputMeter, inset(inputMeterWell, 6, 6));
  if (input.showOutputMeter) place(Child::outputMeter, inset(outputMeterWell, 6, 6));

  // Centre display, with the live tempo and key line along its foot.
  const Rect well = areas.displayWell;
  const int wellSpace = well.getHeight() - 20;
  const int pitchHeight = wellSpace < 46 ? 0 : wellSpace - 46;
  const Rect pitchArea = rect(well.getX() + 11, well.getY() + 10, well.getWidth() - 22, pitchHeight);
  place(Child::pitchDisplay, pitchArea);
  const int readoutBase = std::max(pitchArea.getHeight() - 16, 0);
  const int readoutHeight = std::min(readoutBase, 16);
  areas.liveReadoutArea = rect(pitchArea.getX() + 10, pitchArea.getY() + readoutBase - readoutHeight + 8,
                               std::min(pitchArea.getWidth() - 20, 230), readoutHeight);

  // Knob columns: each page's knobs get their slots whether shown or not, so opening a page only
  // flips visibility.
  const Column left = columnSlots(areas.leftKnobColumn, areas.middleStrip);
  const Column right = columnSlots(areas.rightKnobColumn, areas.middleStrip);
  const auto placeKnobs = [&](const Column& column, std::initializer_list<Child> knobs, bool visible) {
    std::size_t slot = 0;
    for (const Child knob : knobs) {
      if (exists(knob)) {
        place(knob, column.slots[slot]);
        show(knob, visible);
      }
      ++slot;
    }
  };
  placeKnobs(left, {Child::deEssKnob, Child::smoothKnob, Child::aurelleKnob}, !input.toneAirOpen);
  placeKnobs(left, {Child::lowShelfKnob, Child::highShelfKnob, Child::airKnob}, input.toneAirOpen);
  placeKnobs(right, {Child::harmonicsKnob, Child::glueKnob, Child::dryWetKnob}, !input.spaceFxOpen);
  placeKnobs(right, {Child::widthKnob, Child::depthKnob}, input.spaceFxOpen);
  if (exists(Child::widenerKnob)) show(Child::widenerKnob, input.spaceFxOpen);
  show(Child::imagerButton, input.spaceFxOpen);
  show(Child::spatialDetectButton, input.spaceFxOpen);
  if (input.spaceFxOpen) {
    const Rect slot = right.slots[2];
    const int hh = std::max((slot.getHeight() - 10) / 2, 18);
    place(Child::imagerButton, rect(slot.getX() + 4, slot.getY() + 4, slot.getWidth() - 8, hh));
    place(Child::spatialDetectButton, rect(slot.getX() + 4, slot.getY() + hh + 8, slot.getWidth() - 8, hh));
  }

  // De-esser frequency buttons, stacked at the right edge of the de-esser knob's slot.
  const bool deEssButtonsShown = exists(Child::deEssKnob) && !input.toneAirOpen;
  const std::array deEssButtons{Child::deEss4kButton, Child::deEss6kButton, Child::deEss8kButton};
  for (const Child button : deEssButtons) show(button, deEssButtonsShown);
  if (deEssButtonsShown) {
    const int h1 = left.slots[0].getHeight();
    const int o = std::min(h1, 104) - 26;
    const int y0 = left.top + h1 / 2 - o / 2;
    const int pitch = std::max(o / 3, 14);
    const int x = left.knobX + left.knobWidth - 48;
    for (int i = 0; i < 3; ++i)
      place(deEssButtons[static_cast<std::size_t>(i)], rect(x, y0 + 7 + i * pitch, 34, pitch - 2));
  }

  // Middle strip: trim and gain knobs, the page buttons at its ends, the analyser between.
  const Rect middle = areas.middleStrip;
  place(Child::inputTrimKnob, inputKnobArea);
  place(Child::outputGainKnob, outputKnobArea);
  const int pageButtonHeight = middle.getHeight() < 33 ? 20 : middle.getHeight() - 12;
  const int leftGap = inputKnobArea.getX() - middle.getX();
  const int toneAirWidth = leftGap < 36 ? 30 : leftGap < 60 ? leftGap - 6 : 54;
  place(Child::toneAirButton, rect(middle.getX() + 2, middle.getY() + 6, toneAirWidth, pageButtonHeight));
  const int rightGap = middle.getRight() - outputKnobArea.getRight();
  const int spaceFxWidth = rightGap < 38 ? 34 : rightGap < 62 ? rightGap - 4 : 58;
  place(Child::spaceFxButton,
        rect(middle.getRight() - spaceFxWidth, middle.getY() + 6, spaceFxWidth, pageButtonHeight));
  const int s = inputKnobArea.getRight();
  const int sw = outputKnobArea.getX() - s < 61 ? 40 : outputKnobArea.getX() - s - 20;
  const int sh = middle.getHeight() < 31 ? 20 : middle.getHeight() - 10;
  place(Child::spectrumView, rect(s + 10, middle.getY() + 5, sw, sh));
  place(Child::waveformView, {});
  place(Child::modeToggle, rect(s + 14, middle.getY() + sh - 14, 46, 16));
  place(Child::analyzerDetectButton, rect(s + sw - 52, middle.getY() + 8, 58, 16));

  // Capture and pre-mix wells, treated as one plate.
  const Rect plate = unite(areas.captureWell, areas.premixWell);
  const int captureSpace =
      std::min(plate.getWidth() < 288 ? 96 : std::min(plate.getWidth() / 3, 150), plate.getWidth());
  const int legend = std::min(plate.getHeight(), 17);
  const int cy = plate.getY() + legend;
  const int ch = plate.getHeight() - legend;
  const int captureWidth = captureSpace < 81 ? 64 : captureSpace - 16;
  const int captureHeight = ch < 43 ? 26 : ch - 16;
  place(Child::captureButton, rect(plate.getX() + (captureSpace - captureWidth) / 2, cy + (ch - captureHeight) / 2,
                                   captureWidth, captureHeight));
  const int rest = plate.getWidth() - captureSpace;
  const int premixSwitch = switchSpace(0.34f, rest);
  place(Child::premixButton, rect(plate.getRight() - premixSwitch + 8, cy + 6, premixSwitch - 16, ch - 12));
  if (exists(Child::premixEnergyKnob))
    place(Child::premixEnergyKnob, rect(plate.getX() + captureSpace + 4, cy, rest - premixSwitch - 8, ch));

  // Protection well: the ceiling knob and the protect switch, or the switch alone.
  const Rect protect = areas.protectWell;
  const int protectSwitch = switchSpace(0.38f, protect.getWidth());
  const int protectLegend = std::min(protect.getHeight(), 17);
  if (exists(Child::outputCeilingKnob)) {
    place(Child::outputProtectButton, rect(protect.getRight() - protectSwitch + 8, protect.getY() + protectLegend + 4,
                                           protectSwitch - 16, protect.getHeight() - protectLegend - 8));
    place(Child::outputCeilingKnob, rect(protect.getX() + 4, protect.getY() + protectLegend,
                                         protect.getWidth() - protectSwitch - 8, protect.getHeight() - protectLegend));
  } else {
    place(Child::outputProtectButton,
          rect(protect.getX() + 12, protect.getY() + 9, protect.getWidth() - 24, protect.getHeight() - 18));
  }

  // The settings panel is centred; below its full size it keeps a 12-pixel margin.
  const int panelWidth = width < 572 ? std::max(width - 24, 0) : 548;
  const int panelHeight = height < 554 ? std::max(height - 24, 0) : 530;
  place(Child::settingsPanel, rect((width - panelWidth) / 2, (height - panelHeight) / 2, panelWidth, panelHeight));

  place(Child::faceplateComponent, rect(0, 0, width, height));
  place(Child::liveOverlay, areas.liveReadoutArea);
  return layout;
}

}  // namespace corvane::editor
