// The look-and-feel's drawing cost: each widget kind painted into an ARGB image at 64, 96 and 150 px
// (a hover or press repaints one control and must not cost a frame), and every control of the kinds
// this look-and-feel draws, in the counts and sizes of the 1024 × 623 editor, painted once (a full
// repaint must fit a 60 Hz frame).
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "bench/GuiBenchSupport.h"
#include "ui/ComponentProperties.h"
#include "ui/CorvaneLookAndFeel.h"

namespace {

using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

using corvane::bench::initialiseGui;
using corvane::bench::lookAndFeel;

// Builds a button that needs no parent or window. The properties are set under the names the
// look-and-feel reads, so one button class can stand for lamps, icon plates, toggles and levers.
std::unique_ptr<juce::Component> makeButton(const juce::String& text, int width, int height, bool on,
                                            Properties properties) {
  auto button = std::make_unique<juce::TextButton>(text);
  button->setLookAndFeel(&lookAndFeel());
  button->setSize(width, height);
  // The state is set silently, since only the drawn look matters here and no listener should run.
  button->setToggleState(on, juce::dontSendNotification);
  for (const auto& [name, value] : properties) button->getProperties().set(name, value);
  return button;
}

std::unique_ptr<juce::Component> makeSlider(juce::Slider::SliderStyle style, int width, int height, double value,
                                            Properties properties) {
  auto slider = std::make_unique<juce::Slider>(style, juce::Slider::NoTextBox);
  slider->setLookAndFeel(&lookAndFeel());
  // The range comes before the value, because a slider limits a new value to its current range.
  slider->setRange(0.0, 1.0);
  slider->setValue(value, juce::dontSendNotification);
  for (const auto& [name, v] : properties) slider->getProperties().set(name, v);
  // Sizing comes last, since it makes the slider ask the look-and-feel for its layout, and by then
  // the style and properties are in place.
  slider->setSize(width, height);
  return slider;
}

std::unique_ptr<juce::Component> makeCombo(int width, int height) {
  auto box = std::make_unique<juce::ComboBox>();
  box->setLookAndFeel(&lookAndFeel());
  // Item ids count up from 1, so the id 2 selected below is "Full Mix".
  box->addItemList({"Vocal", "Full Mix", "Bass"}, 1);
  box->setSelectedId(2, juce::dontSendNotification);
  box->setSize(width, height);
  return box;
}

// The order is a contract: the benchmark argument is cast to this type, the same number indexes
// the label table, and the registered range runs from the first entry to the last. A kind added in
// the middle needs its label at the same place, and one added at the end also needs the range
// extended.
enum Kind {
  lampButton,
  iconPlate,
  comboBox,
  verticalSlider,
  horizontalSlider,
  knob,
  heroKnob,
  toggle,
  horizontalLever,
  verticalLever
};

// Makes one square widget of the given kind. A new kind needs a case here, because the caller uses
// the result without testing for null.
std::unique_ptr<juce::Component> makeWidget(Kind kind, int size) {
  using namespace corvane::ui;
  switch (kind) {
    case lampButton:
      return makeButton("CAPTURE", size, size, true, {});
    case iconPlate:
      return makeButton("TIP", size, size, true, {{props::utilityIcon, true}});
    case comboBox:
      return makeCombo(size, size);
    case verticalSlider:
      return makeSlider(juce::Slider::LinearVertical, size, size, 0.6, {});
    case horizontalSlider:
      return makeSlider(juce::Slider::LinearHorizontal, size, size, 0.6, {});
    case knob:
      return makeSlider(juce::Slider::RotaryHorizontalVerticalDrag, size, size, 0.85, {});
    case heroKnob:
      return makeSlider(juce::Slider::RotaryHorizontalVerticalDrag, size, size, 0.85, {{props::hero, true}});
    case toggle:
      return makeButton("PRE-MIX", size, size, true, {{props::hwswitch, true}});
    case horizontalLever:
      return makeButton("OVERDRIVE", size, size, true,
                        {{props::hwswitch, true}, {props::horizontalThreeWay, true}, {props::threeWayPosition, 2}});
    case verticalLever:
      // The count of 4 matches the four legends, which are separated by bars.
      return makeButton("CLASSIC", size, size, true,
                        {{props::hwswitch, true},
                         {props::verticalThreeWay, true},
                         {props::threeWayCount, 4},
                         {props::threeWayPosition, 2},
                         {props::threeWayLegends, "C2 HI|C2 LO|C1|OFF"}});
  }
  return nullptr;
}

void BM_LookAndFeelWidget(benchmark::State& state) {
  // Comes before the first widget, because making one also builds the shared look-and-feel, which
  // expects the framework's GUI side to be running.
  initialiseGui();
  const auto kind = static_cast<Kind>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  // Made once outside the loop, so the timing covers painting and not construction.
  auto widget = makeWidget(kind, size);
  juce::Image image(juce::Image::ARGB, size, size, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    // An opaque fill starts each iteration from the same background; without it, translucent parts
    // would build up over the previous painting. The fill is included in the time.
    g.fillAll(juce::Colour(0xff3b4233));
    // Paints the component and its children straight into the image, without a window. The false
    // keeps the component's own alpha in effect.
    widget->paintEntireComponent(g, false);
  }
  benchmark::DoNotOptimize(image.getPixelAt(size / 2, size / 2));
  static const char* const names[] = {"lamp button", "icon plate", "combo box", "vertical slider",  "horizontal slider",
                                      "knob",        "hero knob",  "toggle",    "horizontal lever", "vertical lever"};
  state.SetLabel(names[kind]);
  widget->setLookAndFeel(nullptr);
}
// Ten kinds times three sizes make 30 runs, each labelled with its kind.
BENCHMARK(BM_LookAndFeelWidget)
    ->ArgsProduct({benchmark::CreateDenseRange(lampButton, verticalLever, 1), {64, 96, 150}})
    ->Unit(benchmark::kMillisecond);

// The editor's controls of this look-and-feel at their 1024 × 623 sizes: 13 knobs, the 8 lever and
// toggle switches, 15 other buttons and the 2 combo boxes.
void BM_LookAndFeelEditorControls(benchmark::State& state) {
  initialiseGui();
  using namespace corvane::ui;
  // The position is kept beside the widget because the controls have no parent component; the
  // paint loop moves the origin instead.
  struct Placed {
    std::unique_ptr<juce::Component> widget;
    int x, y;
  };
  std::vector<Placed> controls;
  // Takes ownership of the widget, so the vector keeps all controls alive until the function ends.
  auto place = [&](std::unique_ptr<juce::Component> widget, int x, int y) {
    controls.push_back({std::move(widget), x, y});
  };
  const auto rotary = juce::Slider::RotaryHorizontalVerticalDrag;
  // Knobs: six in the two columns, tone/air and space pages' three shown instead are hidden; the
  // trims, pre-mix energy, output ceiling and three more of the same size make thirteen.
  for (int i = 0; i < 9; ++i) place(makeSlider(rotary, 155, 56, 0.1 * i, {}), 146 + (i % 2) * 574, 109 + (i / 2) * 40);
  // These four knobs join the nine from the loop above to make thirteen. They differ in size and
  // properties, so the other ways of drawing a knob are measured too.
  place(makeSlider(rotary, 71, 43, 0.5, {{props::plainKnob, true}}), 177, 328);
  place(makeSlider(rotary, 71, 43, 0.5, {{props::plainKnob, true}}), 776, 328);
  place(makeSlider(rotary, 301, 50, 0.75, {}), 277, 415);
  place(makeSlider(rotary, 149, 50, 0.9, {{props::linearStatus, true}}), 679, 415);
  // Switches: three levers of the control strip, five toggles.
  place(makeButton("CLASSIC", 62, 39, true,
                   {{props::hwswitch, true},
                    {props::verticalThreeWay, true},
                    {props::threeWayCount, 4},
                    {props::threeWayPosition, 1},
                    {props::threeWayLegends, "C2 HI|C2 LO|C1|OFF"}}),
        804, 498);
  place(makeButton("OVERDRIVE", 62, 39, true,
                   {{props::hwswitch, true}, {props::horizontalThreeWay, true}, {props::threeWayPosition, 1}}),
        872, 498);
  place(makeButton("M/S DEPTH", 62, 39, false, {{props::hwswitch, true}, {props::verticalThreeWay, true}}), 940, 498);
  // The labels of this switch and the next are hidden through a property, while their texts are
  // still set.
  place(makeButton("PRE-MIX", 68, 51, true, {{props::hwswitch, true}, {props::hideSwitchLabel, true}}), 591, 408);
  place(makeButton("OUTPUT PROTECT", 68, 55, true, {{props::hwswitch, true}, {props::hideSwitchLabel, true}}), 841,
        406);
  place(makeButton("A|B", 46, 28, false, {{props::hwswitch, true}, {props::redActive, true}}), 837, 13);
  place(makeButton("LM", 50, 28, true, {{props::hwswitch, true}, {props::redActive, true}}), 887, 13);
  place(makeButton("IMAGER", 142, 23, true, {{props::hwswitch, true}}), 631, 209);
  // Other buttons: six icon plates, nine lamp buttons.
  const int plateWidths[] = {28, 34, 27, 27, 26, 26};
  // The plates stand 40 px apart, from x = 0 to 200; the widest is 34 px, so none overlap.
  for (int i = 0; i < 6; ++i)
    place(makeButton("TIP", plateWidths[i], 28, false, {{props::utilityIcon, true}}), 40 * i, 13);
  place(makeButton("CAPTURE", 134, 47, false, {{props::redActive, true}}), 130, 410);
  place(makeButton("DETECT", 58, 16, false, {{props::redActive, true}}), 703, 323);
  place(makeButton("DETECT", 58, 16, false, {{props::redActive, true}}), 500, 300);
  // Three buttons 12 px high stand 14 px apart at y = 115, 129 and 143, with the middle one lit,
  // so both the on and off looks are drawn.
  for (int i = 0; i < 3; ++i) place(makeButton("6K", 34, 12, i == 1, {}), 255, 115 + 14 * i);
  place(makeButton("TONE / AIR", 54, 44, false, {}), 103, 321);
  place(makeButton("SPACE FX", 58, 44, false, {}), 866, 321);
  place(makeButton("SPAN", 46, 16, true, {}), 263, 347);
  // Combo boxes.
  place(makeCombo(126, 39), 88, 498);
  // The last control brings the total to 13 + 8 + 15 + 2 = 38, the number the "controls" counter
  // should show. Adding or dropping a control changes what the timing means, so compare runs with
  // the same count only.
  place(makeCombo(240, 28), 350, 13);

  // One image of the full editor size takes all the controls, as a repaint of the whole editor
  // would.
  juce::Image image(juce::Image::ARGB, 1024, 623, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff3b4233));
    for (const auto& c : controls) {
      // Restores the origin after each control, since origin moves add up. Without it, the second
      // knob, meant for (720, 109), would land at (866, 218) after the first at (146, 109).
      const juce::Graphics::ScopedSaveState saved(g);
      g.setOrigin(c.x, c.y);
      c.widget->paintEntireComponent(g, false);
    }
  }
  // Reading a pixel after the loop keeps the painted result in use.
  benchmark::DoNotOptimize(image.getPixelAt(512, 300));
  state.counters["controls"] = static_cast<double>(controls.size());
  // Each control lets go of the shared look-and-feel before the vector destroys it, so no widget
  // still refers to that object while it is torn down.
  for (auto& c : controls) c.widget->setLookAndFeel(nullptr);
}
BENCHMARK(BM_LookAndFeelEditorControls)->Unit(benchmark::kMillisecond);

}  // namespace
