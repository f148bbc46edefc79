// The partner rule: moving an effect's amount above 0 switches the effect's enable switch on.
#include <gtest/gtest.h>

#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/ui/DesktopMouse.h"
#include "ui/ParameterKnob.h"

namespace corvane::ui {
namespace {

using test::DesktopMouse;

/** Everything a host would see of one parameter: gesture begins and ends and value writes. */
class GestureLog : public juce::AudioProcessorParameter::Listener {
 public:
  // Recording starts at construction, so tests make their setup writes first and attach the log
  // afterwards; otherwise those writes would appear as events. The parameter is held by reference
  // and must outlive the log, because the destructor unregisters from it.
  explicit GestureLog(juce::RangedAudioParameter& p) : parameter(p) { parameter.addListener(this); }
  ~GestureLog() override { parameter.removeListener(this); }

  std::vector<std::string> events;

  void parameterValueChanged(int, float newValue) override {
    events.push_back("value " + juce::String(newValue, 2).toStdString());
  }
  void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }

 private:
  juce::RangedAudioParameter& parameter;
};

/** A rotary knob on the desktop, handled with the mouse at its slider's centre. */
struct HandledKnob {
  HandledKnob(juce::AudioProcessorValueTreeState& state, const char* id)
      : knob(state, id, "KNOB", "%", 0, ParameterKnob::Style::rotary) {
    knob.setSize(72, 90);
  }
  ParameterKnob knob;
  // Declared after knob because members are initialised in this order and the mouse is built from
  // the knob; destruction runs in reverse.
  DesktopMouse mouse{knob};

  juce::Point<float> centre() const { return knob.slider.getBounds().toFloat().getCentre(); }
  // Screen y grows downwards, so the sign is flipped: drag(80) moves the pointer 80 px up, and a
  // negative argument pulls it down.
  void drag(float upwards) { mouse.drag(centre(), {0.0f, -upwards}); }
  void click() { mouse.click(centre()); }
  void wheel(float delta) { mouse.wheel(centre(), delta); }
};

class PartnerRuleTest : public testing::Test {
 protected:
  CorvaneMelodrixAudioProcessor processor;
  juce::AudioProcessorValueTreeState& state = processor.parameterState;

  juce::RangedAudioParameter& parameter(const char* id) {
    auto* p = state.getParameter(id);
    EXPECT_NE(p, nullptr) << id;
    return *p;
  }
  // Takes the value in the parameter's own units, such as 30 for deess_amount, and converts it,
  // since setValueNotifyingHost expects 0 to 1. Listeners hear of the write, but no gesture
  // surrounds it.
  void setPlain(const char* id, float value) {
    auto& p = parameter(id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
  }
  float plain(const char* id) { return parameter(id).convertFrom0to1(parameter(id).getValue()); }
  // Normalised values in the order of kParameterIds, so two snapshots can be compared index by
  // index.
  std::vector<float> allValues() {
    std::vector<float> values;
    for (const auto& entry : kParameterIds) values.push_back(parameter(entry.text).getValue());
    return values;
  }
};

using Strings = std::vector<std::string>;
const Strings kSwitchedOn{"begin", "value 1.00", "end"};

TEST_F(PartnerRuleTest, DragEndingAtZeroWritesNothing) {
  setPlain("deess_amount", 30.0f);
  HandledKnob handled(state, "deess_amount");
  GestureLog partner(parameter("deess_enable"));
  handled.drag(-200.0f);
  // Shows that the 200 px pull reached the bottom of the range; without this, an empty partner log
  // would say nothing about ending at 0.
  EXPECT_EQ(plain("deess_amount"), 0.0f);
  EXPECT_EQ(partner.events, Strings{});
}

TEST_F(PartnerRuleTest, DragEndingAboveZeroSwitchesAnOffPartnerOnInOneGesture) {
  HandledKnob handled(state, "deess_amount");
  GestureLog partner(parameter("deess_enable"));
  GestureLog amount(parameter("deess_amount"));
  handled.drag(80.0f);
  EXPECT_EQ(partner.events, kSwitchedOn);
  // The amount's own gesture has ended before the partner's begins.
  ASSERT_FALSE(amount.events.empty());
  // front() and back() are undefined on an empty vector, which is why the check above is an ASSERT
  // that leaves the test.
  EXPECT_EQ(amount.events.front(), "begin");
  EXPECT_EQ(amount.events.back(), "end");
}

TEST_F(PartnerRuleTest, AClickOnAKnobAboveZeroSwitchesItsPartnerOn) {
  // The framework ends a drag at every press and release, so a plain click runs the rule.
  setPlain("glue_amount", 10.0f);
  HandledKnob handled(state, "glue_amount");
  handled.click();
  EXPECT_EQ(parameter("glue_enable").getValue(), 1.0f);
  EXPECT_NEAR(plain("glue_amount"), 10.0f, 1e-4);
}

TEST_F(PartnerRuleTest, AWheelStepRunsTheRule) {
  HandledKnob handled(state, "smooth_depth");
  handled.wheel(0.2f);
  EXPECT_GT(plain("smooth_depth"), 0.0f);
  EXPECT_EQ(parameter("smooth_enable").getValue(), 1.0f);
}

TEST_F(PartnerRuleTest, APartnerAtExactlyHalfCountsAsOnAndIsLeftAlone) {
  parameter("harmony_enable").setValueNotifyingHost(0.5f);
  HandledKnob handled(state, "harmony_amount");
  GestureLog partner(parameter("harmony_enable"));
  handled.drag(80.0f);
  EXPECT_EQ(partner.events, Strings{});
  EXPECT_EQ(parameter("harmony_enable").getValue(), 0.5f);
}

TEST_F(PartnerRuleTest, BothImagerKnobsSwitchTheImagerOn) {
  for (const char* id : {"spatial_width", "spatial_depth"}) {
    // Both knobs share this switch, so each round turns it off before the log is attached. Left on
    // by the first knob, it would give the second nothing to switch.
    parameter("spatial_enable").setValueNotifyingHost(0.0f);
    setPlain(id, 20.0f);
    HandledKnob handled(state, id);
    GestureLog partner(parameter("spatial_enable"));
    handled.click();
    EXPECT_EQ(partner.events, kSwitchedOn) << id;
  }
}

TEST_F(PartnerRuleTest, TheRuleNeverSwitchesAPartnerOff) {
  parameter("aurelle_enable").setValueNotifyingHost(1.0f);
  setPlain("aurelle_amount", 50.0f);
  HandledKnob handled(state, "aurelle_amount");
  GestureLog partner(parameter("aurelle_enable"));
  // The amount first falls and then rises again: neither move may write to a switch that is
  // already on, not even to repeat the 1.
  handled.drag(-300.0f);
  handled.drag(40.0f);
  EXPECT_EQ(partner.events, Strings{});
  EXPECT_EQ(parameter("aurelle_enable").getValue(), 1.0f);
}

TEST_F(PartnerRuleTest, PartnersTheLayoutLacksDoNothing) {
  const auto before = allValues();
  for (const char* id : {"cd_match_amount", "centre_focus_amount", "print_headroom_amount"}) {
    HandledKnob handled(state, id);
    handled.drag(100.0f);
    EXPECT_GT(handled.knob.slider.getValue(), 0.0) << id << ": the unbound slider moved on its default range";
  }
  // Runs the rule directly, without a knob, with an amount of 5 so that the above-0 condition
  // holds.
  switchPartnerOn(state, "centre_focus", 5.0);
  EXPECT_EQ(allValues(), before);
}

TEST_F(PartnerRuleTest, KnobsWithoutAPartnerTouchNoOtherParameter) {
  // Air starts at 0 so that the upward drag has room to change it, and it is set before the
  // snapshot so that this write isn't counted.
  setPlain("air", 0.0f);
  const auto before = allValues();
  HandledKnob handled(state, "air");
  handled.drag(32.0f);
  auto after = allValues();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) ++changed;
  EXPECT_EQ(changed, 1u) << "only air itself";
}

}  // namespace
}  // namespace corvane::ui
