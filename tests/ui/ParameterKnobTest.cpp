/*
 * Tests a labelled knob tied to a plug-in parameter, from construction to mouse handling and
 * drawing. Most tests set a parameter in the fixture's processor, build a knob on its id, then
 * read the result back from the knob, its slider or the parameter. Mouse tests send events through
 * a desktop window, so a drag travels the whole way from slider to parameter. Drawing tests render
 * on transparent black, where alpha tells painted pixels from untouched ones. A knob whose id has
 * no parameter still works, on the slider's default range.
 */
#include "ui/ParameterKnob.h"

#include <gtest/gtest.h>

#include <cmath>

#include "processor/PluginProcessor.h"
#include "tests/ui/DesktopMouse.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ComponentProperties.h"
#include "ui/CorvaneLookAndFeel.h"
#include "ui/KnobGeometry.h"

namespace corvane::ui {
namespace {

using Style = ParameterKnob::Style;
using test::DesktopMouse;
using test::RepaintCounter;

/** Knobs are drawn over nothing, so that what they cover shows. */
juce::Image render(juce::Component& component) { return test::render(component, juce::Colours::transparentBlack); }

// Holds a complete processor, so knobs attach to the plug-in's actual parameters with their
// ranges, skews and text. The tests create their knobs as locals, which are destroyed before the
// processor they are attached to.
class ParameterKnobTest : public testing::Test {
 protected:
  CorvaneMelodrixAudioProcessor processor;
  // A reference into the processor, so it must stay declared after it: members are initialised in
  // the order of declaration.
  juce::AudioProcessorValueTreeState& state = processor.parameterState;

  // Takes the value in the parameter's own units and normalises it, because the host interface
  // works in 0 to 1. ASSERT_NE needs a function returning void, and on failure it leaves this
  // helper alone; the calling test carries on.
  void setPlain(const char* id, float value) {
    auto* parameter = state.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
  }
  // The reverse of setPlain(). The parameter is used without a null check, so the id must be one
  // that exists; callers pass ids that setPlain() has already looked up.
  float plainValue(const char* id) {
    auto* parameter = state.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
  }
  // The slider's bounds are relative to the knob, which is also the component that DesktopMouse is
  // given, so the point needs no conversion.
  static juce::Point<float> sliderCentre(const ParameterKnob& knob) {
    return knob.slider.getBounds().toFloat().getCentre();
  }
};

TEST_F(ParameterKnobTest, ValueTextIsTheParametersOwnTextThenTheSuffix) {
  struct Case {
    const char* id;
    float value;
    const char* suffix;
    int decimals;
    const char* expected;
  };
  // The knob's decimals do not apply to a bound parameter: its text takes its decimals from the
  // parameter's interval (0.1, 0.01, 10 Hz).
  for (const auto& c :
       {Case{"deess_amount", 25.0f, "%", 0, "25.0%"}, Case{"output", -6.3f, " dB", 1, "-6.3 dB"},
        Case{"premix_energy", -2.29f, " dB", 1, "-2.29 dB"}, Case{"deess_freq", 6000.0f, " Hz", 0, "6000 Hz"},
        Case{"input_trim", 0.0f, " dB", 1, "0.0 dB"}}) {
    setPlain(c.id, c.value);
    ParameterKnob knob(state, c.id, "LABEL", c.suffix, c.decimals, Style::rotary);
    EXPECT_EQ(knob.getValueText(), c.expected) << c.id;
  }
}

TEST_F(ParameterKnobTest, AnUnboundKnobPrintsItsValueWithItsOwnDecimals) {
  ParameterKnob twoDecimals(state, "transpose", "TRANSPOSE", " st", 2, Style::rotary);
  // With no parameter behind it the slider stays at 0 and the knob's own decimals count: 2 gives
  // 0.00. Below, 0 decimals round 3.6 to 4.
  EXPECT_EQ(twoDecimals.getValueText(), "0.00 st");
  ParameterKnob whole(state, "no_such_id", "X", "%", 0, Style::rotary);
  whole.slider.setValue(3.6, juce::dontSendNotification);
  EXPECT_EQ(whole.getValueText(), "4%");
}

TEST_F(ParameterKnobTest, SliderIsSetUpForItsStyleWithoutTextBoxOrDoubleClickReset) {
  struct Case {
    Style style;
    juce::Slider::SliderStyle sliderStyle;
    bool hero;
  };
  for (const auto& c : {Case{Style::rotary, juce::Slider::RotaryHorizontalVerticalDrag, false},
                        Case{Style::hero, juce::Slider::RotaryHorizontalVerticalDrag, true},
                        Case{Style::linearHorizontal, juce::Slider::LinearHorizontal, false},
                        Case{Style::linearVertical, juce::Slider::LinearVertical, false}}) {
    ParameterKnob knob(state, "glue_amount", "GLUE", "%", 0, c.style);
    EXPECT_EQ(knob.getStyle(), c.style);
    EXPECT_EQ(knob.slider.getSliderStyle(), c.sliderStyle);
    EXPECT_EQ(static_cast<bool>(knob.slider.getProperties()[props::hero]), c.hero);
    EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    // A drag of 320 px covers the full range; the drag tests further down derive their expected
    // values from this number.
    EXPECT_EQ(knob.slider.getMouseDragSensitivity(), 320);
    // JUCE's slider attachment turns on double-click reset when it is created, so the knob has to
    // turn it off after attaching, not before.
    EXPECT_FALSE(knob.slider.isDoubleClickReturnEnabled()) << "the attachment switched it back on";
    EXPECT_EQ(knob.getComponentID(), "glue_amount");
    EXPECT_EQ(knob.getCaption().getText(), "GLUE");
    EXPECT_EQ(knob.getCaption().getFont().getHeight(), c.style == Style::hero ? 11.0f : 10.0f);
    EXPECT_TRUE(knob.getCaption().getFont().isBold());
    EXPECT_EQ(knob.getCaption().findColour(juce::Label::textColourId), juce::Colour(0xffb9bdb2));
    EXPECT_EQ(knob.getCaption().getJustificationType(),
              c.style == Style::linearHorizontal ? juce::Justification::centredLeft : juce::Justification::centred);
    EXPECT_FALSE(knob.isValueBoxPinned());
  }
}

TEST_F(ParameterKnobTest, BoundSliderTakesTheParametersRangeAndValue) {
  setPlain("retune", 42.0f);
  ParameterKnob knob(state, "retune", "RETUNE", "%", 0, Style::rotary);
  EXPECT_DOUBLE_EQ(knob.slider.getMinimum(), 0.0);
  EXPECT_DOUBLE_EQ(knob.slider.getMaximum(), 250.0);
  // The value passes through the normalised float form on its way to the slider, so it is compared
  // with a tolerance, whereas the range ends must match exactly.
  EXPECT_NEAR(knob.slider.getValue(), 42.0, 1e-4);
  ParameterKnob unbound(state, "mode", "MODE", "%", 0, Style::rotary);
  // 0 to 10 is the range a JUCE slider has when nothing sets another.
  EXPECT_DOUBLE_EQ(unbound.slider.getMinimum(), 0.0);
  EXPECT_DOUBLE_EQ(unbound.slider.getMaximum(), 10.0);
}

TEST_F(ParameterKnobTest, SetPlainAndSetValueBoxVisibleKeepTheSliderTextBoxRemoved) {
  ParameterKnob knob(state, "output", "OUTPUT GAIN", " dB", 1, Style::rotary);
  knob.setPlain(true);
  EXPECT_TRUE(static_cast<bool>(knob.slider.getProperties()[props::plainKnob]));
  knob.setPlain(false);
  EXPECT_FALSE(static_cast<bool>(knob.slider.getProperties()[props::plainKnob]));
  knob.setValueBoxVisible(true);
  EXPECT_TRUE(knob.isValueBoxPinned());
  // Pinning the value box must not bring back the slider's own text box: the value is drawn by the
  // knob, and a text box would take room from the slider.
  EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
  EXPECT_EQ(knob.slider.getTextBoxWidth(), 0);
  EXPECT_EQ(knob.slider.getTextBoxHeight(), 0);
}

TEST_F(ParameterKnobTest, LayoutFollowsTheStyleAndTheSize) {
  struct Case {
    Style style;
    int width, height;
    juce::Rectangle<int> caption, slider;
  };
  for (const auto& c : {
           // The horizontal caption takes a third of the width, at most 118 px. The slider begins
           // 4 px after it and ends 4 px before the right edge: 600 - 122 - 4 = 474. At width 90
           // this gives 30 and 52, and at width 5 the slider's width stops at 0 instead of going
           // negative.
           Case{Style::linearHorizontal, 600, 30, {0, 0, 118, 30}, {122, 0, 474, 30}},
           Case{Style::linearHorizontal, 90, 30, {0, 0, 30, 30}, {34, 0, 52, 30}},
           Case{Style::linearHorizontal, 5, 12, {0, 0, 1, 12}, {5, 0, 0, 12}},
           Case{Style::rotary, 72, 90, {0, 0, 72, 13}, {1, 13, 70, 77}},
           Case{Style::rotary, 40, 10, {0, 0, 40, 10}, {1, 10, 38, 0}},
           Case{Style::hero, 120, 146, {0, 0, 120, 22}, {1, 22, 118, 124}},
           Case{Style::hero, 60, 18, {0, 0, 60, 18}, {1, 18, 58, 0}},
           Case{Style::linearVertical, 40, 140, {0, 0, 40, 14}, {1, 14, 38, 126}},
           Case{Style::linearVertical, 1, 20, {0, 0, 1, 14}, {1, 14, 0, 6}},
       }) {
    // In the upright styles the caption has a fixed height of 13, 22 or 14 px, cut to the knob's
    // height when that is smaller. The slider gets the remaining height, possibly 0, and is inset
    // by 1 px on both sides.
    const auto layout = ParameterKnob::layoutFor(c.style, c.width, c.height);
    EXPECT_EQ(layout.caption, c.caption) << static_cast<int>(c.style) << " " << c.width << "x" << c.height;
    EXPECT_EQ(layout.slider, c.slider) << static_cast<int>(c.style) << " " << c.width << "x" << c.height;

    // The same case goes through a live knob, to show that resizing applies exactly what
    // layoutFor() returns.
    ParameterKnob knob(state, "air", "AIR", "%", 0, c.style);
    knob.setSize(c.width, c.height);
    EXPECT_EQ(knob.getCaption().getBounds(), c.caption);
    EXPECT_EQ(knob.slider.getBounds(), c.slider);
  }
}

TEST_F(ParameterKnobTest, ValueBoxIsAPillCentredOnTheSlider) {
  // The box is 6 px taller than the font and 3 px narrower than the slider at each end. Here the
  // slider's centre is at 13 + 77 / 2 = 51.5, so a 16.5 px box starts at 51.5 - 8.25 = 43.25.
  EXPECT_EQ(ParameterKnob::valueBoxBounds({1, 13, 70, 77}, 10.5f), juce::Rectangle<float>(4.0f, 43.25f, 64.0f, 16.5f));
  EXPECT_EQ(ParameterKnob::valueBoxBounds({1, 22, 118, 124}, 15.0f),
            juce::Rectangle<float>(4.0f, 73.5f, 112.0f, 21.0f));
  EXPECT_EQ(ParameterKnob::valueBoxFontHeight(Style::rotary), 10.5f);
  EXPECT_EQ(ParameterKnob::valueBoxFontHeight(Style::hero), 15.0f);
}

TEST_F(ParameterKnobTest, TooltipIsTheHelpTextOrTheCaptionFollowedByControl) {
  ParameterKnob output(state, "output", "OUTPUT GAIN", " dB", 1, Style::rotary);
  EXPECT_TRUE(output.slider.getTooltip().startsWith("Output - final gain")) << output.slider.getTooltip();
  // The caption passed here is ignored because the id has a help text; the caption is used only
  // when the lookup finds nothing.
  EXPECT_EQ(output.slider.getTooltip(), controlTipFor("output", "ignored"));
  // Ids the layout lacks but the table holds still get their row.
  EXPECT_TRUE(controlTipFor("centre_focus", "X").startsWith("Centre Focus - "));

  ParameterKnob unknown(state, "not_a_parameter", "MYSTERY", "%", 0, Style::rotary);
  EXPECT_EQ(unknown.slider.getTooltip(), "MYSTERY control");
  EXPECT_EQ(controlTipFor("Output", "CASE"), "CASE control") << "lookups are case-sensitive";
}

TEST_F(ParameterKnobTest, AccessibilityTextsComeFromTheCaption) {
  struct Case {
    const char* label;
    const char* description;
  };
  // An empty caption is not treated specially: the description keeps its leading space.
  for (const auto& c : {Case{"GLUE", "GLUE parameter control"}, Case{"", " parameter control"}}) {
    ParameterKnob knob(state, "glue_amount", c.label, "%", 0, Style::rotary);
    EXPECT_TRUE(knob.isAccessible());
    EXPECT_EQ(knob.getTitle(), c.label);
    EXPECT_EQ(knob.getDescription(), c.description);
  }
}

TEST_F(ParameterKnobTest, PlateControlReplacesTheHelpTextAndTheAccessibilityTexts) {
  ParameterKnob knob(state, "input_trim", "INPUT TRIM", " dB", 1, Style::rotary);
  knob.setPlateControl("Input Trim", "Adjust input gain");
  EXPECT_EQ(knob.slider.getTooltip(), "Adjust input gain");
  EXPECT_EQ(knob.getCaption().getTooltip(), "Adjust input gain");
  EXPECT_EQ(knob.getTitle(), "Input Trim");
  EXPECT_EQ(knob.getDescription(), "Adjust input gain");
}

// A long caption on a narrow plate ran over the screw heads at both ends of the caption row.
TEST_F(ParameterKnobTest, PlateCaptionKeepsClearOfTheScrews) {
  ParameterKnob knob(state, "output", "OUTPUT GAIN", " dB", 1, Style::rotary);
  knob.setSize(74, 81);
  knob.setPlateControl("Output Gain", "help");
  const auto image = render(knob);
  // The second knob differs only in having no caption text, so a pixel that differs between the
  // two pictures comes from the caption.
  ParameterKnob bare(state, "output", "", " dB", 1, Style::rotary);
  bare.setSize(74, 81);
  bare.setPlateControl("Output Gain", "help");
  const auto screwsOnly = render(bare);
  // Around both screw heads the picture is the same with and without the caption.
  for (const auto& screw : {juce::Rectangle<int>{4, 4, 6, 6}, juce::Rectangle<int>{64, 4, 6, 6}}) {
    int changed = 0;
    for (int y = screw.getY(); y < screw.getBottom(); ++y)
      for (int x = screw.getX(); x < screw.getRight(); ++x)
        if (image.getPixelAt(x, y) != screwsOnly.getPixelAt(x, y)) ++changed;
    EXPECT_EQ(changed, 0) << screw.toString();
  }
  // The caption is still drawn, squeezed between them.
  EXPECT_GT(test::compare(image, screwsOnly).pixels, 40);
}

// ---- Mouse: real events through a window on the private X server ----

TEST_F(ParameterKnobTest, DragOf320PixelsUpOrRightSpansTheWholeRange) {
  struct Case {
    juce::Point<float> by;
    float expected;
  };
  // Movement right and up adds together, so 40 px of each counts as 80, a quarter of 320, and
  // gives 25. The last case drags down from the minimum and must stay at 0.
  for (const auto& c : {Case{{0.0f, -320.0f}, 100.0f}, Case{{320.0f, 0.0f}, 100.0f}, Case{{0.0f, -80.0f}, 25.0f},
                        Case{{40.0f, -40.0f}, 25.0f}, Case{{0.0f, 80.0f}, 0.0f}}) {
    setPlain("air", 0.0f);
    ParameterKnob knob(state, "air", "AIR", "%", 0, Style::rotary);
    knob.setSize(72, 90);
    DesktopMouse mouse(knob);
    mouse.drag(sliderCentre(knob), c.by);
    EXPECT_NEAR(plainValue("air"), c.expected, 1e-4) << c.by.toString();
    EXPECT_NEAR(knob.slider.getValue(), c.expected, 1e-4);
  }
}

TEST_F(ParameterKnobTest, DragFollowsASkewedParametersSkewAndInterval) {
  struct Case {
    const char* id;
    float start;
    float expected;  // worked by hand from the range's skew, then snapped to its interval
  };
  // retune 0..250, skew 0.4, 0.1 steps: 80 px is a quarter of the travel: 250 * 0.25^2.5 = 7.8125.
  // deess_freq 3000..9000, skew 0.5, 10 Hz steps: from 6000 (proportion sqrt(0.5)) a quarter up
  // gives 3000 + 6000 * (0.70711 + 0.25)^2 = 8496.3.
  for (const auto& c : {Case{"retune", 0.0f, 7.8f}, Case{"deess_freq", 6000.0f, 8500.0f}}) {
    // The start value is set before the knob is built, so the slider picks it up when it attaches
    // and the drag begins from it.
    setPlain(c.id, c.start);
    ParameterKnob knob(state, c.id, "K", "%", 0, Style::rotary);
    knob.setSize(72, 90);
    DesktopMouse mouse(knob);
    mouse.drag(sliderCentre(knob), {0.0f, -80.0f});
    // The snapping is part of what is checked: 7.8125 goes to 7.8 in steps of 0.1, and 8496.3 goes
    // to 8500 in steps of 10. The tolerance of 0.001 would reject the unsnapped values.
    EXPECT_NEAR(plainValue(c.id), c.expected, 1e-3) << c.id;
  }
}

TEST_F(ParameterKnobTest, DoubleClickPinsTheValueBoxAndNeverResetsTheValue) {
  // 40 is set explicitly so that an unwanted reset has a known value to disturb.
  setPlain("air", 40.0f);
  ParameterKnob knob(state, "air", "AIR", "%", 0, Style::rotary);
  knob.setSize(72, 90);
  DesktopMouse mouse(knob);
  mouse.doubleClick(sliderCentre(knob));
  EXPECT_TRUE(knob.isValueBoxPinned());
  EXPECT_TRUE(knob.isValueBoxShown());
  EXPECT_NEAR(plainValue("air"), 40.0f, 1e-4);
  // The second double-click undoes the pin. The box is then hidden as well, because the button has
  // been released and nothing else keeps it shown.
  mouse.doubleClick(sliderCentre(knob));
  EXPECT_FALSE(knob.isValueBoxPinned());
  EXPECT_FALSE(knob.isValueBoxShown());
  EXPECT_NEAR(plainValue("air"), 40.0f, 1e-4);
  // Nor does a click with a modifier (the framework's reset click is Alt).
  mouse.click(sliderCentre(knob), juce::ModifierKeys::altModifier);
  EXPECT_NEAR(plainValue("air"), 40.0f, 1e-4);
}

TEST_F(ParameterKnobTest, DoubleClickWithACallbackOnlyCallsIt) {
  ParameterKnob knob(state, "output_ceiling", "CEILING", " dB", 1, Style::rotary);
  knob.setSize(72, 90);
  int calls = 0;
  // A callback takes the place of the default action: the double-click reaches it once, and the
  // value box is not pinned as well.
  knob.onDoubleClick = [&] { ++calls; };
  DesktopMouse mouse(knob);
  mouse.doubleClick(sliderCentre(knob));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(knob.isValueBoxPinned());
}

TEST_F(ParameterKnobTest, ValueBoxShowsWhileAButtonIsHeldAndPressAndReleaseRepaint) {
  ParameterKnob knob(state, "air", "AIR", "%", 0, Style::rotary);
  knob.setSize(72, 90);
  DesktopMouse mouse(knob);
  // Watching starts after the window has been set up, so that the counts below belong to the press
  // and the release, one repaint each.
  auto& repaints = RepaintCounter::watch(knob);
  EXPECT_FALSE(knob.isValueBoxShown());
  mouse.press(sliderCentre(knob));
  EXPECT_TRUE(knob.isValueBoxShown());
  EXPECT_EQ(repaints.count(), 1);
  mouse.release(sliderCentre(knob));
  EXPECT_FALSE(knob.isValueBoxShown());
  EXPECT_EQ(repaints.count(), 2);
}

TEST_F(ParameterKnobTest, LinearStylesNeverShowAValueBox) {
  for (const auto style : {Style::linearHorizontal, Style::linearVertical}) {
    ParameterKnob knob(state, "air", "AIR", "%", 0, style);
    knob.setSize(style == Style::linearHorizontal ? 240 : 40, style == Style::linearHorizontal ? 30 : 140);
    // Pinning is requested first, so the checks cover both things that would show the box on a
    // rotary knob: the pin and a held button.
    knob.setValueBoxVisible(true);
    EXPECT_FALSE(knob.isValueBoxShown());
    DesktopMouse mouse(knob);
    mouse.press(sliderCentre(knob));
    EXPECT_FALSE(knob.isValueBoxShown());
    mouse.release(sliderCentre(knob));
  }
}

// ---- Drawing ----

TEST_F(ParameterKnobTest, PlateIsDrawnOnlyWhenAsked) {
  ParameterKnob knob(state, "output", "OUTPUT GAIN", " dB", 1, Style::rotary);
  knob.setSize(72, 90);
  // Bottom-left, inside the plate's rounded corner and clear of the knob body.
  EXPECT_EQ(render(knob).getPixelAt(4, 84).getAlpha(), 0);
  knob.setPlateControl("Output Gain", "help");
  // The same pixel is read before and after, so the change in alpha from 0 to 255 can come only
  // from the plate.
  const auto plate = render(knob).getPixelAt(4, 84);
  EXPECT_EQ(plate.getAlpha(), 255);
  // Near the bottom of the gradient from ff596053 to ff2a3026.
  EXPECT_NEAR(plate.getRed(), 0x2a, 4);
  EXPECT_NEAR(plate.getGreen(), 0x30, 4);
}

TEST_F(ParameterKnobTest, PinnedValueBoxDarkensThePillAndDrawsTheValue) {
  ParameterKnob knob(state, "air", "AIR", "%", 0, Style::rotary);
  knob.setSize(72, 90);
  // The knob is 72 x 90, so its slider is {1, 13, 70, 77} and the box spans x = 4 to 68 around y =
  // 51.5. The pixel tested below is (9, 51).
  const auto box = ParameterKnob::valueBoxBounds(knob.slider.getBounds(), 10.5f);
  const auto before = render(knob);
  knob.setValueBoxVisible(true);
  const auto after = render(knob);
  // Inside the pill's left end: black at alpha 0x9e over whatever was there.
  const int x = static_cast<int>(box.getX()) + 5;
  const int y = static_cast<int>(box.getCentreY());
  const auto was = before.getPixelAt(x, y);
  const auto now = after.getPixelAt(x, y);
  // Source-over blending: the box lets through 255 - 158 = 97 parts of 255 of what was uncovered.
  // Over an empty pixel the alpha becomes 158, and over an opaque one it stays 255.
  EXPECT_EQ(now.getAlpha(), 255 - (255 - was.getAlpha()) * (255 - 0x9e) / 255) << now.toString();
  // The text is near-white ink somewhere on the pill's centre line.
  int light = 0;
  for (int px = static_cast<int>(box.getX()); px < static_cast<int>(box.getRight()); ++px)
    if (after.getPixelAt(px, y).getBrightness() > 0.8f) ++light;
  // Black ink alone would raise alpha but not brightness, so the bright pixels must be the text.
  EXPECT_GT(light, 3);
}

TEST(DrawScrew, SlotRunsAlongItsAngleAcrossALightDisc) {
  struct Case {
    float angle;
    int slotDx, slotDy;  // a pixel on the slot, away from the centre
  };
  for (const auto& c : {Case{0.0f, 4, 0}, Case{juce::MathConstants<float>::halfPi, 0, 4}}) {
    juce::Image image(juce::Image::ARGB, 24, 24, true);
    {
      // The graphics context lives in its own block, so that it is finished with the image before
      // the pixels are read.
      juce::Graphics g(image);
      // 12.5 is the middle of pixel 12, which puts the slot's centre line through pixel centres at
      // both angles.
      drawScrew(g, 12.5f, 12.5f, 8.0f, c.angle);
    }
    // The slot line, 2.24 px wide through the pixel centres, covers these pixels whole.
    EXPECT_EQ(image.getPixelAt(12 + c.slotDx, 12 + c.slotDy), juce::Colour(0xff151911)) << c.angle;
    EXPECT_EQ(image.getPixelAt(12, 12), juce::Colour(0xff151911));
    // Across the slot the head is the light gradient, not the slot colour.
    const auto across = image.getPixelAt(12 + c.slotDy, 12 + c.slotDx);
    EXPECT_GT(across.getBrightness(), 0.2f) << across.toString();
    EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0) << "nothing outside the head";
    EXPECT_EQ(image.getPixelAt(22, 22).getAlpha(), 0);
  }
}

// The knob sets the properties; the look-and-feel reads them. Drawn through the whole knob, a plain
// knob loses its value arc and a hero knob grows.
TEST_F(ParameterKnobTest, LookAndFeelDrawsTheKnobsKindFromItsProperties) {
  // Declared ahead of the knobs that use it, since a component keeps only a pointer to its
  // look-and-feel; each knob also drops that pointer before the lambda returns.
  CorvaneLookAndFeel lookAndFeel;
  setPlain("glue_amount", 60.0f);
  const auto drawn = [&](Style style, bool plain) {
    ParameterKnob knob(state, "glue_amount", "GLUE", "%", 0, style);
    knob.setLookAndFeel(&lookAndFeel);
    knob.setSize(157, 69);
    knob.setPlain(plain);
    auto image = render(knob);
    knob.setLookAndFeel(nullptr);
    return image;
  };
  const auto area = ParameterKnob::layoutFor(Style::rotary, 157, 69).slider.toFloat();
  const auto rotary = juce::Slider().getRotaryParameters();
  // The test works out where the arc should be from the geometry function rather than from fixed
  // pixels. The area comes from the rotary layout, so the point applies to the normal and plain
  // knobs, not to the hero one.
  const auto geometry = knobGeometry(area, 0.6f, rotary.startAngleRadians, rotary.endAngleRadians, false);
  const auto onArc =
      pointOnCircle(geometry.centre, geometry.arcRadius,
                    rotary.startAngleRadians + 0.3f * (rotary.endAngleRadians - rotary.startAngleRadians));
  // The sampled point lies at 0.3 of the sweep, well inside the part lit by a value of 0.6, so on
  // the normal knob it must be opaque.
  const auto normal = drawn(Style::rotary, false), plain = drawn(Style::rotary, true);
  EXPECT_EQ(test::pixelAt(normal, onArc).getAlpha(), 255) << "the value arc";
  // At this size the knob's faint drop shadow reaches the arc's circle, but nothing opaque.
  EXPECT_LT(test::pixelAt(plain, onArc).getAlpha(), 128) << "no arc on a plain knob";
  // Only the amount of difference is checked: the hero style also has a taller caption row and a
  // larger caption font, so its picture does not line up with the normal one.
  EXPECT_GT(test::compare(drawn(Style::hero, false), normal).pixels, 500);
}

}  // namespace
}  // namespace corvane::ui
