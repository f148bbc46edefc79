/*
 * Turns command-line words into a stored setup, then replays that setup on a live editor. parse
 * checks form only; parameter ids, presets, knobs and tooltip members can be looked up only
 * against a processor or an open editor, so apply does that, and it also checks the settings page
 * word. apply follows its own fixed order, whatever the order of the words. Both report failure as
 * false with a sentence in error, and whatever was set before the failure stays set.
 */
#include "tools/ui_probe/EditorSetup.h"

#include <iostream>

#include "editor/SettingsPanel.h"
#include "tests/support/EditorFileTestAccess.h"

namespace corvane::probe {

bool EditorSetup::parse(const Arguments& args, std::size_t first, std::string& error) {
  if (args.size() <= first || !test::parseHost(args[first], host)) {
    error = "A host is needed: standalone or plugin.";
    return false;
  }
  std::size_t i = first + 1;
  long long width = 0;
  long long height = 0;
  // The size is optional and taken only as a pair. With "standalone 800" there is no second
  // number, so "800" falls through to the loop and is refused as an unknown option.
  if (i + 1 < args.size() && parseInt(args[i], width) && parseInt(args[i + 1], height)) {
    // Checked while still long long, so the casts to int below cannot lose digits.
    if (width < 1 || height < 1 || width > 10000 || height > 10000) {
      error = "The size must lie between 1 and 10000 pixels each way.";
      return false;
    }
    size = std::make_pair(static_cast<int>(width), static_cast<int>(height));
    i += 2;
  }
  for (; i < args.size(); ++i) {
    const auto& option = args[i];
    // Fixed words and prefixes are tried before the general ID=VALUE form, so a parameter called
    // "tip" or "preset" could not be set here. "gain=0.5" is stored as the pair gain and 0.5,
    // while "=0.5" is refused because its id would be empty.
    const auto equals = option.find('=');
    double value = 0.0;
    if (option == "toneair")
      toneAir = true;
    else if (option == "spacefx")
      spaceFx = true;
    else if (option == "noinmeter")
      inputMeter = false;
    else if (option == "nooutmeter")
      outputMeter = false;
    else if (option.rfind("settings=", 0) == 0)
      settingsPage = option.substr(9);
    else if (option.rfind("tip=", 0) == 0)
      tipMember = option.substr(4);
    else if (option.rfind("preset=", 0) == 0)
      preset = option.substr(7);
    else if (option.rfind("import=", 0) == 0)
      importPath = option.substr(7);
    else if (option == "closefile")
      closeFile = true;
    else if (option.rfind("hold=", 0) == 0)
      heldKnob = option.substr(5);
    else if (equals != std::string::npos && equals > 0 && parseDouble(option.substr(equals + 1), value))
      parameters.emplace_back(option.substr(0, equals), static_cast<float>(value));
    else {
      error = "Unknown option \"" + option + "\".";
      return false;
    }
  }
  return true;
}

bool EditorSetup::apply(test::EditorHarness& harness, bool constrained, std::string& error) const {
  // Values go in command-line order, so the last one given for an id stands. An unknown id stops
  // the run before the editor opens.
  for (const auto& [id, value] : parameters) {
    if (harness.processor().parameterState.getParameter(id) == nullptr) {
      error = "No parameter \"" + id + "\".";
      return false;
    }
    harness.setParameter(id.c_str(), value);
  }
  auto& editor = harness.open();
  if (size) {
    if (constrained)
      harness.requestSize(size->first, size->second);
    else
      harness.setSize(size->first, size->second);
  }
  if (!inputMeter || !outputMeter) EditorTestAccess::showMeters(editor, inputMeter, outputMeter);
  if (toneAir) harness.click("toneAirButton");
  if (spaceFx) harness.click("spaceFxButton");
  if (!preset.empty()) {
    // An id of 0 means no selection to a JUCE combo box, so it can stand for "not found". A
    // missing combo box also leaves it 0, and the return below then keeps the null pointer from
    // being used.
    auto* combo = harness.childAs<juce::ComboBox>("presetCombo");
    int id = 0;
    for (int i = 0; combo != nullptr && i < combo->getNumItems(); ++i)
      if (combo->getItemText(i) == juce::String(preset)) id = combo->getItemId(i);
    if (id == 0) {
      error = "No preset \"" + preset + "\".";
      return false;
    }
    // The synchronous notification runs the combo box's listeners before this call returns, so
    // they have reacted before the import and the tick below.
    combo->setSelectedId(id, juce::sendNotificationSync);
  }
  if (!importPath.empty())
    EditorFileTestAccess::importChosenFile(editor, juce::File::getCurrentWorkingDirectory().getChildFile(importPath));
  // Placed after the import, so giving both options imports first and closes second.
  if (closeFile) editor.handleSettingsAction(3);
  harness.tick();
  if (!settingsPage.empty()) {
    using Page = editor::SettingsPage;
    // Any unrecognised word lands on the advanced page here; the check below turns it away before
    // the page is used.
    const Page page = settingsPage == "file" ? Page::file : settingsPage == "audio" ? Page::audio : Page::advanced;
    if (settingsPage != "file" && settingsPage != "audio" && settingsPage != "advanced") {
      error = "Unknown settings page \"" + settingsPage + "\".";
      return false;
    }
    EditorTestAccess::settingsPanel(editor).showPage(page);
    editor.showSettingsMenu();
  }
  if (!heldKnob.empty()) {
    auto* knob = harness.childAs<CorvaneMelodrixAudioProcessorEditor::ParameterKnob>(heldKnob);
    if (knob == nullptr) {
      error = "No knob \"" + heldKnob + "\".";
      return false;
    }
    knob->setValueBoxVisible(true);
  }
  if (!tipMember.empty()) {
    auto* member = harness.child(tipMember);
    // The cast gives null for a null pointer too, so a missing member and one without a settable
    // tooltip end in the same error.
    auto* client = dynamic_cast<juce::SettableTooltipClient*>(member);
    if (client == nullptr) {
      error = "No member with a tooltip \"" + tipMember + "\".";
      return false;
    }
    harness.click("tipsButton");
    auto* window = dynamic_cast<juce::TooltipWindow*>(harness.child("tooltipWindow"));
    if (window == nullptr) {
      error = "The tips did not switch on.";
      return false;
    }
    // Where the framework puts a tip for a pointer resting at the member's centre.
    window->displayTip(editor.localPointToGlobal(member->getBounds().getCentre()), client->getTooltip());
  }
  harness.tick();
  return true;
}

void printLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::cout << line << '\n';
}

}  // namespace corvane::probe
