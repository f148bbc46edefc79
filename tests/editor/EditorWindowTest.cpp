// The editor window over a real processor of either host: every child's texts and settings against
// the editor's tables, which children exist and show, where they sit at every reference size, the
// window's size rules, the initial states taken from the parameters and the editor's lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "editor/LiveReadout.h"
#include "tests/editor/LayoutReference.h"
#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

using corvane::editor::EditorLayout;
using Rect = juce::Rectangle<int>;

const char* hostName(Host host) { return host == Host::standalone ? "standalone" : "plugin"; }

// `key=value` lines as a map; the key runs to the first '='.
std::map<std::string, std::string> asMap(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> map;
  for (const auto& line : lines) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) map[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return map;
}

// The fixture's lines that hold for `host`: shared lines and those marked with the host's name.
std::map<std::string, std::string> fixtureFor(Host host) {
  const auto* root = std::getenv("CORVANE_SOURCE_DIR");
  const juce::File file =
      juce::File(root != nullptr ? root : ".").getChildFile("tests/editor/fixtures/editor-texts.txt");
  juce::StringArray lines;
  file.readLines(lines);
  std::vector<std::string> kept;
  for (const auto& raw : lines) {
    auto line = raw.toStdString();
    if (line.empty() || line[0] == '#') continue;
    for (const Host prefixed : {Host::standalone, Host::plugin}) {
      const std::string prefix = std::string(hostName(prefixed)) + ":";
      if (line.rfind(prefix, 0) == 0) line = prefixed == host ? line.substr(prefix.size()) : std::string();
    }
    if (!line.empty()) kept.push_back(line);
  }
  return asMap(kept);
}

class EditorWindow : public testing::TestWithParam<Host> {};

INSTANTIATE_TEST_SUITE_P(BothHosts, EditorWindow, testing::Values(Host::standalone, Host::plugin),
                         [](const auto& suite) { return std::string(hostName(suite.param)); });

// Every text of the tables is on its control byte for byte, and no control carries a text or
// setting the tables do not give it.
TEST_P(EditorWindow, EveryControlCarriesTheTextsAndSettingsOfTheTables) {
  EditorHarness harness(GetParam());
  const auto fixture = fixtureFor(GetParam());
  ASSERT_GT(fixture.size(), 150u) << "the fixture was not found";
  const auto dump = asMap(harness.dumpTexts());
  for (const auto& [key, expected] : fixture) {
    const auto found = dump.find(key);
    if (found == dump.end())
      ADD_FAILURE() << key << " is missing; expected \"" << expected << "\"";
    else
      EXPECT_EQ(found->second, expected) << key;
  }
  for (const auto& [key, value] : dump)
    EXPECT_TRUE(fixture.count(key) > 0) << "not in the tables: " << key << "=" << value;
}

TEST_P(EditorWindow, OpensAtTheHostsDefaultSizeWithItsLimitsAndRatio) {
  EditorHarness harness(GetParam());
  const bool standalone = GetParam() == Host::standalone;
  auto& editor = harness.editor();
  EXPECT_EQ(editor.getWidth(), 1024);
  EXPECT_EQ(editor.getHeight(), standalone ? 623 : 577);
  EXPECT_TRUE(editor.isResizable());
  auto* constrainer = editor.getConstrainer();
  ASSERT_NE(constrainer, nullptr);
  EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1024.0 / (standalone ? 623.0 : 577.0));
  EXPECT_EQ(constrainer->getMinimumWidth(), 900);
  EXPECT_EQ(constrainer->getMaximumWidth(), 1440);
  EXPECT_EQ(constrainer->getMinimumHeight(), standalone ? 547 : 507);
  EXPECT_EQ(constrainer->getMaximumHeight(), standalone ? 877 : 812);
}

// A host or the resize corner asking for any size gets one within the limits at the fixed ratio.
// Regression: the framework's constrainer took the width from the height when the window shrank,
// so the smallest standalone window was 901 x 548.
TEST_P(EditorWindow, TheConstrainerHoldsTheLimitsAndTheRatio) {
  EditorHarness harness(GetParam());
  const bool standalone = GetParam() == Host::standalone;
  const double ratio = 1024.0 / (standalone ? 623.0 : 577.0);
  struct Case {
    int width, height;
    Rect expected;
  };
  const Case cases[] = {
      {3000, 3000, {0, 0, 1440, standalone ? 876 : 811}},
      {1441, standalone ? 877 : 812, {0, 0, 1440, standalone ? 876 : 811}},
      {100, 60, {0, 0, 900, standalone ? 548 : 507}},
      {899, 500, {0, 0, 900, standalone ? 548 : 507}},
  };
  auto& editor = harness.editor();
  for (const auto& c : cases) {
    harness.requestSize(c.width, c.height);
    EXPECT_EQ(editor.getBounds(), c.expected) << c.width << "x" << c.height;
  }
  // Widths in between keep the ratio to within a pixel's rounding.
  for (int width = 900; width <= 1440; width += 37) {
    harness.requestSize(width, 10);
    harness.requestSize(width, 2000);
    const auto size = editor.getBounds();
    EXPECT_GE(size.getWidth(), 900);
    EXPECT_LE(size.getWidth(), 1440);
    EXPECT_EQ(size.getHeight(), static_cast<int>(std::nearbyint(size.getWidth() / ratio))) << size.toString();
  }
}

// The live editor's children sit exactly where the layout puts them, at every reference size and
// page: every child the layout places has its area, and every row of the hand-worked reference
// table comes out of the harness's dump.
TEST(EditorWindowLayout, ChildBoundsAreTheLayoutsAtTheReferenceSizes) {
  for (const auto& c : corvane::editor::reference::cases()) {
    const auto host = c.isStandalone ? Host::standalone : Host::plugin;
    const auto where = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + hostName(host) +
                       (c.spaceFx ? " SPACE FX" : "");
    EditorHarness harness(host);
    harness.setSize(c.width, c.height);
    if (c.spaceFx) {
      ASSERT_TRUE(harness.click("spaceFxButton"));
    }
    ASSERT_EQ(harness.editor().getWidth(), c.width) << where;

    const auto& layout = EditorTestAccess::layout(harness.editor());
    for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
      const auto child = static_cast<EditorLayout::Child>(i);
      const auto& placement = layout[child];
      auto* component = harness.child(EditorLayout::nameOf(child));
      if (component == nullptr || !placement.bounds) continue;
      EXPECT_EQ(component->getBounds(), *placement.bounds) << where << ": " << EditorLayout::nameOf(child);
      if (placement.visible) {
        EXPECT_EQ(component->isVisible(), *placement.visible) << where << ": " << EditorLayout::nameOf(child);
      }
    }
    const auto dump = asMap(harness.dumpBounds());
    for (const auto& row : c.table) {
      const auto found = dump.find(row.name);
      if (found == dump.end())
        ADD_FAILURE() << where << ": " << row.name << " is not in the dump";
      else
        EXPECT_EQ(found->second, formatBounds(row.area)) << where << ": " << row.name;
    }
  }
}

// Which children exist, in both hosts: some stay hidden for life, some show with no area, the
// transport strip is the standalone application's alone, and the layers keep their order.
TEST_P(EditorWindow, ChildSetsAndLayers) {
  EditorHarness harness(GetParam());
  auto& editor = harness.editor();
  const auto isChild = [&editor](juce::Component* c) { return c != nullptr && c->getParentComponent() == &editor; };

  // Sizes, pages and ticks in between: nothing may bring these out.
  const auto exercise = [&harness] {
    harness.tick(3);
    harness.requestSize(1440, 2000);
    harness.click("toneAirButton");
    harness.click("spaceFxButton");
    harness.tick();
    harness.requestSize(900, 100);
    harness.click("spaceFxButton");
    harness.tick();
  };
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"voiceLearnButton", "musicLearnButton", "revertButton", "voiceChainLabel"}) {
      auto* child = harness.child(name);
      EXPECT_TRUE(isChild(child)) << name;
      EXPECT_FALSE(child->isVisible()) << name << " after round " << round;
    }
    for (const char* name : {"detectButton", "chartMatchLabel", "inputPeakStrip", "outputPeakStrip", "waveformView"}) {
      auto* child = harness.child(name);
      EXPECT_TRUE(isChild(child)) << name;
      EXPECT_TRUE(child->isVisible()) << name;
      EXPECT_TRUE(child->getBounds().isEmpty()) << name << " has " << child->getBounds().toString();
    }
    for (const char* name : {"playButton", "rewindButton", "seekSlider", "timeLabel", "fileLabel"}) {
      auto* child = harness.child(name);
      if (GetParam() == Host::plugin)
        EXPECT_FALSE(isChild(child)) << "a plug-in editor has " << name;
      else
        EXPECT_TRUE(isChild(child) && child->isVisible()) << name;
    }
    exercise();
  }

  // Back to front: the faceplate, its live overlay, then the controls; the analyser's two buttons
  // come in front of every other control after each layout (the resize corner and the tooltip
  // window stay above them, always on top).
  EXPECT_EQ(editor.getIndexOfChildComponent(harness.child("faceplateComponent")), 0);
  EXPECT_EQ(editor.getIndexOfChildComponent(harness.child("liveOverlay")), 1);
  std::vector<juce::Component*> inFront;
  for (auto* child : editor.getChildren())
    if (!child->isAlwaysOnTop()) inFront.push_back(child);
  ASSERT_GE(inFront.size(), 2u);
  EXPECT_EQ(inFront.back(), harness.child("analyzerDetectButton"));
  // The SPAN toggle is the editor's child, not the view's: the view's own corner placement of it
  // would put it under the analyser's DETECT button.
  EXPECT_EQ(inFront[inFront.size() - 2], harness.child("modeToggle"));
  for (const char* name : {"spectrumView", "pitchDisplay", "liveOverlay"}) {
    auto* child = harness.child(name);
    EXPECT_TRUE(isChild(child) && child->isVisible()) << name;
  }
}

// The live overlay's painter draws the tempo and key line in editor coordinates: painted alone,
// the overlay holds exactly the line drawn into its own area, so a wrong origin would leave it
// blank or cut the line off.
TEST(EditorWindowLayers, LiveOverlayPaintsTheReadoutLineOfItsArea) {
  EditorHarness harness(Host::plugin);
  auto* overlay = harness.child("liveOverlay");
  ASSERT_NE(overlay, nullptr);
  const auto area = EditorTestAccess::layout(harness.editor()).areas.liveReadoutArea;
  ASSERT_FALSE(area.isEmpty());
  ASSERT_EQ(overlay->getBounds(), area);
  EXPECT_FALSE(overlay->isOpaque());

  const auto painted = overlay->createComponentSnapshot(overlay->getLocalBounds(), true, 1.0f);
  juce::Image expected(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
  {
    juce::Graphics g(expected);
    using corvane::editor::LiveReadoutValues;
    corvane::editor::drawLiveReadout(
        g, area.withZeroOrigin(), corvane::editor::liveReadoutLine(LiveReadoutValues::readFrom(harness.processor())));
  }
  ASSERT_EQ(painted.getBounds(), expected.getBounds());
  int ink = 0;
  int differing = 0;
  for (int y = 0; y < area.getHeight(); ++y)
    for (int x = 0; x < area.getWidth(); ++x) {
      const auto p = painted.getPixelAt(x, y);
      ink += p.getAlpha() > 0 ? 1 : 0;
      differing += p != expected.getPixelAt(x, y) ? 1 : 0;
    }
  EXPECT_GT(ink, 20) << "the overlay drew no line";
  EXPECT_EQ(differing, 0);
}

// TONE / AIR swaps the left column and hides the de-esser's buttons; SPACE FX swaps the right
// column, shows IMAGER and AUTO-FIELD in its third slot and the widener with no area; the two
// pages exclude each other.
TEST(EditorWindowPages, PageButtonsSwapTheColumnsAndExcludeEachOther) {
  EditorHarness harness(Host::plugin);
  const auto visible = [&harness](const char* name) {
    auto* child = harness.child(name);
    return child != nullptr && child->isVisible();
  };
  const auto button = [&harness](const char* name) { return harness.childAs<juce::Button>(name); };
  struct Row {
    const char* click;
    bool toneAir, spaceFx;
  };
  const Row rows[] = {
      {nullptr, false, false},         {"toneAirButton", true, false},  {"spaceFxButton", false, true},
      {"toneAirButton", true, false},  {"toneAirButton", false, false}, {"spaceFxButton", false, true},
      {"spaceFxButton", false, false},
  };
  for (const auto& row : rows) {
    if (row.click != nullptr) {
      ASSERT_TRUE(harness.click(row.click));
    }
    const std::string where = row.click != nullptr ? row.click : "initially";
    for (const char* name :
         {"deEssKnob", "smoothKnob", "aurelleKnob", "deEss4kButton", "deEss6kButton", "deEss8kButton"})
      EXPECT_EQ(visible(name), !row.toneAir) << where << ": " << name;
    for (const char* name : {"lowShelfKnob", "highShelfKnob", "airKnob"})
      EXPECT_EQ(visible(name), row.toneAir) << where << ": " << name;
    for (const char* name : {"harmonicsKnob", "glueKnob", "dryWetKnob"})
      EXPECT_EQ(visible(name), !row.spaceFx) << where << ": " << name;
    for (const char* name : {"widthKnob", "depthKnob", "widenerKnob", "imagerButton", "spatialDetectButton"})
      EXPECT_EQ(visible(name), row.spaceFx) << where << ": " << name;
    EXPECT_TRUE(harness.child("widenerKnob")->getBounds().isEmpty()) << where;
    // A page's knobs take the slots of the knobs they replace.
    EXPECT_EQ(harness.child("lowShelfKnob")->getBounds(), harness.child("deEssKnob")->getBounds()) << where;
    EXPECT_EQ(harness.child("depthKnob")->getBounds(), harness.child("glueKnob")->getBounds()) << where;

    EXPECT_EQ(button("toneAirButton")->getButtonText(), juce::String::fromUTF8(row.toneAir ? "MAIN FX" : "TONE / AIR"))
        << where;
    EXPECT_EQ(button("spaceFxButton")->getButtonText(), juce::String::fromUTF8(row.spaceFx ? "MAIN FX" : "SPACE FX ▾"))
        << where;
    EXPECT_EQ(button("toneAirButton")->getToggleState(), row.toneAir) << where;
    EXPECT_EQ(button("spaceFxButton")->getToggleState(), row.spaceFx) << where;
  }
}

// Every knob of the editor: its caption, its value box's units, and what the constructor sets on it.
TEST_P(EditorWindow, KnobsCarryTheirCaptionsUnitsAndSettings) {
  EditorHarness harness(GetParam());
  harness.setParameter("deess_amount", 25.0f);
  harness.setParameter("output", -6.3f);
  struct Knob {
    const char* member;
    const char* caption;
    const char* valueText;  // for the knobs whose value is set or known here
  };
  const Knob table[] = {
      {"deEssKnob", "DE-ESS", "25.0%"},
      {"smoothKnob", "SMOOTH", nullptr},
      {"aurelleKnob", "AURELLE", nullptr},
      {"harmonicsKnob", "HARMONICS", nullptr},
      {"glueKnob", "GLUE", nullptr},
      {"dryWetKnob", "DRY/WET", nullptr},
      {"lowShelfKnob", "LOW SHELF", nullptr},
      {"highShelfKnob", "HIGH SHELF", nullptr},
      {"airKnob", "AIR", nullptr},
      {"widthKnob", "WIDTH", nullptr},
      {"depthKnob", "DEPTH", nullptr},
      {"widenerKnob", "WIDENER", nullptr},
      {"premixEnergyKnob", "", "0.00 dB"},
      {"outputCeilingKnob", "", "-1.0 dBTP"},
      {"inputTrimKnob", "INPUT TRIM", "0.0 dB"},
      {"outputGainKnob", "OUTPUT GAIN", "-6.3 dB"},
  };
  for (const auto& k : table) {
    auto* knob = harness.childAs<corvane::ui::ParameterKnob>(k.member);
    ASSERT_NE(knob, nullptr) << k.member;
    EXPECT_EQ(knob->getCaption().getText(), juce::String(k.caption)) << k.member;
    EXPECT_EQ(knob->getStyle(), corvane::ui::ParameterKnob::Style::rotary) << k.member;
    EXPECT_FALSE(knob->isValueBoxPinned()) << k.member;
    if (k.valueText != nullptr) {
      EXPECT_EQ(knob->getValueText(), juce::String(k.valueText)) << k.member;
    }
    const bool trim = std::string(k.member) == "inputTrimKnob" || std::string(k.member) == "outputGainKnob";
    EXPECT_EQ(static_cast<bool>(knob->slider.getProperties()["plainKnob"]), trim) << k.member;
    EXPECT_EQ(static_cast<bool>(knob->slider.getProperties()["linearStatus"]), std::string(k.member) == "dryWetKnob")
        << k.member;
    EXPECT_EQ(static_cast<bool>(knob->onDoubleClick), std::string(k.member) == "outputCeilingKnob") << k.member;
  }
}

// Regression: the knob factory gave every knob the suffix "%", so the pre-mix energy (a gain) read
// "-2.29%" and the output ceiling "-1.0%".
TEST(EditorWindowKnobs, PremixEnergyAndCeilingReadInDecibels) {
  EditorHarness harness(Host::plugin);
  harness.setParameter("premix_energy", -2.29f);
  harness.setParameter("output_ceiling", -1.0f);
  EXPECT_EQ(harness.childAs<corvane::ui::ParameterKnob>("premixEnergyKnob")->getValueText(), "-2.29 dB");
  EXPECT_EQ(harness.childAs<corvane::ui::ParameterKnob>("outputCeilingKnob")->getValueText(), "-1.0 dBTP");
}

// Regression: on the smallest window the output-gain plate (64 px wide) cut its caption to
// "OUTPUT G...": each plate caption fits between its screws, squeezed as far as its label allows.
TEST(EditorWindowKnobs, PlateCaptionsFitOnTheSmallestWindow) {
  EditorHarness harness(Host::plugin);
  harness.requestSize(900, 507);
  for (const char* name : {"inputTrimKnob", "outputGainKnob"}) {
    const auto& caption = harness.childAs<corvane::ui::ParameterKnob>(name)->getCaption();
    const auto room = caption.getBorderSize().subtractedFrom(caption.getLocalBounds()).getWidth();
    ASSERT_GT(room, 0) << name;
    const float width = juce::GlyphArrangement::getStringWidth(caption.getFont(), caption.getText());
    // A label that sets no squeeze gets the framework's default one.
    const float squeeze = caption.getMinimumHorizontalScale() > 0.0f
                              ? caption.getMinimumHorizontalScale()
                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    EXPECT_LT(width * squeeze, static_cast<float>(room))
        << name << ": \"" << caption.getText() << "\" is " << width << " px wide for " << room << " px";
  }
}

TEST(EditorWindowMeters, AMeterSwitchedOffGetsAnEmptyAreaAndItsWellBack) {
  EditorHarness harness(Host::standalone);
  auto& editor = harness.editor();
  auto* input = harness.child("inputMeter");
  ASSERT_NE(input, nullptr);
  EditorTestAccess::showMeters(editor, false, true);
  EXPECT_TRUE(input->getBounds().isEmpty());
  EXPECT_EQ(harness.child("outputMeter")->getBounds(), Rect(868, 101, 65, 199));
  EditorTestAccess::showMeters(editor, true, true);
  EXPECT_EQ(input->getBounds(), Rect(92, 101, 65, 199));
}

// The lever and the Capture As box start where their parameters stand when the editor opens.
TEST_P(EditorWindow, InitialStatesComeFromTheParameters) {
  EditorHarness harness(GetParam());
  struct Case {
    float overdriveMode, captureSource;
    const char *position, *lit, *selectedId, *shownText;
  };
  const Case cases[] = {
      {2.0f, 2.0f, "2", "true", "3", "Bass"},        // Hard
      {1.0f, 7.0f, "1", "true", "8", "Instrument"},  // Soft
      {0.0f, 0.0f, "0", "false", "1", "Vocal"},      // Off
  };
  for (const auto& c : cases) {
    harness.close();
    harness.setParameter("overdrive_mode", c.overdriveMode);
    harness.setParameter("capture_source", c.captureSource);
    const auto state = asMap(harness.dumpState());
    EXPECT_EQ(state.at("overdriveSwitch.threeWayPosition"), c.position) << c.shownText;
    EXPECT_EQ(state.at("overdriveSwitch.toggleState"), c.lit) << c.shownText;
    EXPECT_EQ(state.at("captureSourceCombo.selectedId"), c.selectedId) << c.shownText;
    EXPECT_EQ(state.at("captureSourceCombo.shownText"), c.shownText);
  }
}

// Regression guard for the factory wiring: a host that asks the processor for its editor gets
// this editor, not the framework's generic one.
TEST_P(EditorWindow, TheProcessorCreatesThisEditor) {
  EditorHarness harness(GetParam());
  EXPECT_EQ(EditorTestAccess::isStandalone(harness.open()), GetParam() == Host::standalone);
  EXPECT_EQ(harness.processor().getActiveEditor(), &harness.editor());
}

// Closing the window while A|B is lit must not leave the processor playing the untouched input.
TEST_P(EditorWindow, ClosingEndsCompareMonitoringAndANewEditorStartsUnlit) {
  EditorHarness harness(GetParam());
  ASSERT_TRUE(harness.click("monitorOriginalButton"));
  EXPECT_TRUE(harness.processor().monitorOriginalRequested.load());
  harness.close();
  EXPECT_FALSE(harness.processor().monitorOriginalRequested.load());
  EXPECT_FALSE(harness.childAs<juce::Button>("monitorOriginalButton")->getToggleState());
}

// Many editors over one processor, with pages, meters and sizes changed in between: each starts
// from the initial state and each goes without a trace (the address tree runs the same cycles).
TEST_P(EditorWindow, EditorsOpenAndCloseOverOneProcessor) {
  EditorHarness harness(GetParam());
  for (int cycle = 0; cycle < 20; ++cycle) {
    auto& editor = harness.open();
    const auto state = asMap(harness.dumpState());
    ASSERT_EQ(state.at("toneAirButton.toggleState"), "false") << cycle;
    ASSERT_EQ(state.at("tipsButton.toggleState"), "false") << cycle;
    ASSERT_FALSE(state.at("settingsPanel.visible") == "true") << cycle;
    harness.click(cycle % 2 == 0 ? "toneAirButton" : "spaceFxButton");
    EditorTestAccess::showMeters(editor, cycle % 3 != 0, true);
    harness.requestSize(900 + 27 * cycle, 10);
    harness.tick(2);
    harness.close();
  }
}

// Buttons, labels and combo boxes keep their last drawing as an image between paints: a control
// changed after the window was drawn shows the change at the next paint exactly as an editor
// that was never drawn before shows it.
TEST(EditorWindowLayers, ControlsChangedAfterAPaintShowTheirNewStateAtTheNextOne) {
  const auto change = [](EditorHarness& harness) {
    harness.childAs<juce::Button>("levelMatchButton")->setToggleState(true, juce::dontSendNotification);
    harness.childAs<juce::Button>("tipsButton")->setButtonText("TOP");
    harness.childAs<juce::ComboBox>("presetCombo")->setText("NIGHT TAKE", juce::dontSendNotification);
    harness.childAs<juce::Label>("captureSourceLabel")->setText("CAPTURE NOW", juce::dontSendNotification);
    harness.childAs<juce::ComboBox>("captureSourceCombo")->setSelectedId(5, juce::dontSendNotification);
  };
  const std::vector<std::string> changed{"levelMatchButton", "tipsButton", "presetCombo", "captureSourceLabel",
                                         "captureSourceCombo"};
  EditorHarness drawn(Host::standalone);
  const auto before = drawn.snapshot();
  change(drawn);
  const auto after = drawn.snapshot();
  EditorHarness fresh(Host::standalone);
  change(fresh);
  const auto reference = fresh.snapshot();

  for (const auto& name : changed) {
    const auto bounds = drawn.child(name)->getBounds();
    int largest = 0;
    int differingFromBefore = 0;
    for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
      for (int x = bounds.getX(); x < bounds.getRight(); ++x) {
        const auto a = after.getPixelAt(x, y), b = reference.getPixelAt(x, y);
        largest = std::max({largest, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                            std::abs(a.getBlue() - b.getBlue())});
        differingFromBefore += a != before.getPixelAt(x, y) ? 1 : 0;
      }
    EXPECT_EQ(largest, 0) << name;
    EXPECT_GT(differingFromBefore, 20) << name << " looks as it did before the change";
  }
}

}  // namespace
}  // namespace corvane::test
