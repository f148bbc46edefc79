/*
 * Reaches into the plug-in editor's private state and drives a processor and editor pair from a
 * test, turning what the editor holds into `key=value` lines. EditorTestAccess does the private
 * reads and writes; EditorHarness owns both objects and goes through it for the timer, the layout
 * and the named members. The lookups, clicks and dumps start from the list that members() builds
 * and fetch the editor through editor(), which opens one on demand. The processor has to outlive
 * the editor and be told before the editor goes, so open() and the destructor both go through
 * close().
 */
#include "tests/support/EditorHarness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <stdexcept>
#include <utility>

using corvane::editor::EditorLayout;

void EditorTestAccess::tick(Editor& editor) { editor.timerCallback(); }

// Builds the list afresh on each call, so a component the editor creates later shows up the next
// time. The pointers belong to the editor and dangle once it is closed.
std::vector<std::pair<std::string, juce::Component*>> EditorTestAccess::members(Editor& editor) {
  std::vector<std::pair<std::string, juce::Component*>> list;
  for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
    const auto child = static_cast<EditorLayout::Child>(i);
    list.emplace_back(std::string(EditorLayout::nameOf(child)), editor.childFor(child));
  }
  // These have no entry in the layout's child enum, so the loop above cannot reach them. A new
  // child outside that enum has to be added here by hand, or child(), click() and the dumps will
  // not find it.
  list.emplace_back("chartMatchLabel", &editor.chartMatchLabel);
  list.emplace_back("voiceLearnButton", &editor.voiceLearnButton);
  list.emplace_back("musicLearnButton", &editor.musicLearnButton);
  list.emplace_back("revertButton", &editor.revertButton);
  list.emplace_back("voiceChainLabel", &editor.voiceChainLabel);
  list.emplace_back("tooltipWindow", editor.tooltipWindow.get());
  return list;
}

const EditorLayout& EditorTestAccess::layout(const Editor& editor) noexcept { return editor.layout; }

bool EditorTestAccess::isStandalone(const Editor& editor) noexcept { return editor.isStandalone; }

void EditorTestAccess::showMeters(Editor& editor, bool input, bool output) {
  editor.showInputMeter = input;
  editor.showOutputMeter = output;
  // The flags alone move nothing, and setting the same size again would not trigger a layout, so
  // resized() is called directly.
  editor.resized();
}

juce::File EditorTestAccess::currentPresetFile(const Editor& editor) { return editor.currentPresetFile; }
int EditorTestAccess::exportFormatChoice(const Editor& editor) noexcept { return editor.exportFormatChoice; }
bool EditorTestAccess::fileChooserOpen(const Editor& editor) noexcept { return editor.fileChooser != nullptr; }
void EditorTestAccess::choosePresetSaveTarget(Editor& editor, const juce::File& chosen) {
  editor.savePresetAsChosen(chosen);
}
std::pair<juce::String, bool> EditorTestAccess::lastNotice(const Editor& editor) {
  return {editor.statusNoticeText, editor.statusNoticeIsError};
}
corvane::editor::StatusNotice EditorTestAccess::pendingNotice(const Editor& editor) {
  return {editor.statusNoticeText, editor.statusNoticeIsError, editor.statusNoticeTicks};
}

// Dereferences the panel pointer without a check, so the editor must have built its panel before
// this is called.
EditorTestAccess::Editor::SettingsPanel& EditorTestAccess::settingsPanel(Editor& editor) noexcept {
  return *editor.settingsPanel;
}

bool EditorTestAccess::inputMeterShown(const Editor& editor) noexcept { return editor.showInputMeter; }

bool EditorTestAccess::outputMeterShown(const Editor& editor) noexcept { return editor.showOutputMeter; }

std::optional<corvane::editor::LiveOverlayState> EditorTestAccess::liveOverlayShown(const Editor& editor) {
  const auto& cache = editor.liveOverlayCache;
  // The cached values mean nothing until the cache is marked valid, so the flag is tested before
  // they are read.
  if (!cache.valid) return std::nullopt;
  return corvane::editor::LiveOverlayState{cache.shownTempo, cache.liveKeyTonic, cache.scaleIndex};
}

void EditorTestAccess::setImportedFile(Editor& editor, const juce::File& file) { editor.importedFile = file; }

namespace corvane::test {
namespace {

std::string text(const juce::String& s) { return s.toStdString(); }

// Eight lower-case hex digits, alpha first: opaque red gives `ffff0000`.
std::string colourText(juce::Colour colour) { return text(colour.toDisplayString(true).toLowerCase()); }

std::string varText(const juce::var& value) {
  // The framework writes a boolean var as 1 or 0, which would look the same as a number in a dump,
  // so booleans are caught before toString().
  if (value.isBool()) return static_cast<bool>(value) ? "true" : "false";
  return text(value.toString());
}

// Matches the whole flag set, not single bits. A combination outside the table falls through to
// its number, so plain `left`, which lacks the vertical centring of centredLeft, prints as 1.
std::string justificationText(juce::Justification justification) {
  static constexpr std::array<std::pair<int, const char*>, 9> kNames{{
      {juce::Justification::centred, "centred"},
      {juce::Justification::centredLeft, "centredLeft"},
      {juce::Justification::centredRight, "centredRight"},
      {juce::Justification::centredTop, "centredTop"},
      {juce::Justification::centredBottom, "centredBottom"},
      {juce::Justification::topLeft, "topLeft"},
      {juce::Justification::topRight, "topRight"},
      {juce::Justification::bottomLeft, "bottomLeft"},
      {juce::Justification::bottomRight, "bottomRight"},
  }};
  for (const auto& [flags, name] : kNames)
    if (justification.getFlags() == flags) return name;
  return std::to_string(justification.getFlags());
}

// The colour ids the editor may set on its own controls, by the framework's names.
constexpr std::array<std::pair<int, const char*>, 7> kColourIds{{
    {juce::TextButton::buttonColourId, "buttonColourId"},
    {juce::TextButton::buttonOnColourId, "buttonOnColourId"},
    {juce::TextButton::textColourOffId, "textColourOffId"},
    {juce::TextButton::textColourOnId, "textColourOnId"},
    {juce::Label::textColourId, "textColourId"},
    {juce::Label::backgroundColourId, "backgroundColourId"},
    {juce::Label::outlineColourId, "outlineColourId"},
}};
// Button and label colour ids share numbers with other widgets' ids; each kind reads its own.
bool colourIdBelongsTo(const juce::Component& component, int id) {
  const bool buttonId = id == juce::TextButton::buttonColourId || id == juce::TextButton::buttonOnColourId ||
                        id == juce::TextButton::textColourOffId || id == juce::TextButton::textColourOnId;
  // Everything that is not a button, sliders and displays included, is checked against the label
  // ids alone.
  return dynamic_cast<const juce::Button*>(&component) != nullptr ? buttonId : !buttonId;
}

// Appends the lines of one component in a fixed order, so two dumps can be compared line by line.
// The casts are independent tests, not alternatives: a component gets the lines of each kind it
// matches, then the ones common to all components.
void dumpComponentTexts(std::vector<std::string>& out, const std::string& name, juce::Component& component) {
  const auto line = [&out, &name](const std::string& key, const std::string& value) {
    out.push_back(name + "." + key + "=" + value);
  };

  if (auto* button = dynamic_cast<juce::Button*>(&component)) {
    line("caption", text(button->getButtonText()));
    if (button->getClickingTogglesState()) line("toggles", "true");
    if (button->getRadioGroupId() != 0) line("radioGroup", std::to_string(button->getRadioGroupId()));
  }
  if (auto* label = dynamic_cast<juce::Label*>(&component)) {
    line("text", text(label->getText()));
    line("justification", justificationText(label->getJustificationType()));
    const auto font = label->getFont();
    // The height keeps one decimal, so a bold font of height 14 reads `14.0 bold`.
    line("font", text(juce::String(font.getHeight(), 1)) + (font.isBold() ? " bold" : " plain"));
  }
  if (auto* combo = dynamic_cast<juce::ComboBox*>(&component)) {
    // Items are keyed by their id, not their position: an item with id 3 in first place is listed
    // as `item.3`.
    for (int i = 0; i < combo->getNumItems(); ++i)
      line("item." + std::to_string(combo->getItemId(i)), text(combo->getItemText(i)));
    if (combo->getTextWhenNothingSelected().isNotEmpty())
      line("nothingSelected", text(combo->getTextWhenNothingSelected()));
  }
  if (auto* slider = dynamic_cast<juce::Slider*>(&component)) {
    line("style", slider->getSliderStyle() == juce::Slider::LinearHorizontal
                      ? "linearHorizontal"
                      : std::to_string(slider->getSliderStyle()));
    if (slider->getTextBoxPosition() == juce::Slider::NoTextBox) line("textBox", "none");
    line("range", text(juce::String(slider->getMinimum()) + ".." + juce::String(slider->getMaximum())));
    line("interval", text(juce::String(slider->getInterval())));
  }
  if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&component))
    if (client->getTooltip().isNotEmpty()) line("tooltip", text(client->getTooltip()));
  if (component.getTitle().isNotEmpty()) line("title", text(component.getTitle()));
  if (component.getDescription().isNotEmpty()) line("description", text(component.getDescription()));
  const auto& properties = component.getProperties();
  // The framework keeps a component's colours among its properties too; those are listed by name below.
  for (int i = 0; i < properties.size(); ++i) {
    const auto propertyName = text(properties.getName(i).toString());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    if (propertyName.rfind("jcclr_", 0) != 0) line("prop." + propertyName, varText(properties.getValueAt(i)));
  }
  // isColourSpecified() is true only for a colour set on the component itself, so colours that
  // come from the look-and-feel stay out of the dump.
  for (const auto& [id, idName] : kColourIds)
    if (colourIdBelongsTo(component, id) && component.isColourSpecified(id))
      line(std::string("colour.") + idName, colourText(component.findColour(id)));
  if (component.getMouseCursor() == juce::MouseCursor::PointingHandCursor) line("cursor", "pointingHand");
  if (!component.isEnabled()) line("enabled", "false");
  bool interceptsSelf = true;
  bool interceptsChildren = true;
  component.getInterceptsMouseClicks(interceptsSelf, interceptsChildren);
  // Printed only when both flags are off; a component that ignores clicks itself but passes them
  // to its children gets no line.
  if (!interceptsSelf && !interceptsChildren) line("mouse", "ignored");
}

}  // namespace

std::unique_ptr<CorvaneMelodrixAudioProcessor> makeProcessor(Host host) {
  // The framework's processor constructor reads this setting, so it has to be in place before the
  // processor is made.
  juce::AudioProcessor::setTypeOfNextNewPlugin(host == Host::standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                        : juce::AudioProcessor::wrapperType_VST3);
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  // The setting outlasts the construction, so it is put back to undefined; otherwise the next
  // processor made elsewhere would take on this host's type.
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
  return processor;
}

// The match is exact and case-sensitive, and `host` keeps its previous value when the result is
// false.
bool parseHost(std::string_view text, Host& host) {
  if (text == "standalone") {
    host = Host::standalone;
    return true;
  }
  if (text == "plugin") {
    host = Host::plugin;
    return true;
  }
  return false;
}

// Installs the editor factory before any editor can be requested. No editor is opened here; that
// waits for open() or the first call that needs one.
EditorHarness::EditorHarness(Host host) {
  CorvaneMelodrixAudioProcessor::setEditorFactory(&CorvaneMelodrixAudioProcessorEditor::create);
  processor_ = makeProcessor(host);
}

// Without this the members would still be destroyed in the right order, editor first, but the
// processor would not be told that its editor is going.
EditorHarness::~EditorHarness() { close(); }

CorvaneMelodrixAudioProcessorEditor& EditorHarness::editor() { return editor_ != nullptr ? *editor_ : open(); }

CorvaneMelodrixAudioProcessorEditor& EditorHarness::open() {
  // The processor hands back its active editor while it has one, so the old one must go first to
  // get a new one. References taken from an earlier open() or editor() are invalid afterwards.
  close();
  auto* created = processor_->createEditorIfNeeded();
  editor_.reset(dynamic_cast<CorvaneMelodrixAudioProcessorEditor*>(created));
  if (editor_ == nullptr) {
    // Not the editor under test: hand it back to the processor's bookkeeping and fail loudly.
    processor_->editorBeingDeleted(created);
    // The cast gave null, so editor_ never took ownership and the object has to be deleted by
    // hand.
    delete created;
    throw std::logic_error("the processor did not create the editor");
  }
  return *editor_;
}

void EditorHarness::close() {
  if (editor_ == nullptr) return;
  // The processor keeps a plain pointer to its active editor. Resetting first would leave that
  // pointer dangling, and the next createEditorIfNeeded() could return it.
  processor_->editorBeingDeleted(editor_.get());
  editor_.reset();
}

void EditorHarness::setParameter(const char* parameterId, float plainValue) {
  auto* parameter = processor_->parameterState.getParameter(parameterId);
  // An unknown id throws, so a misspelt name stops the test instead of leaving it running on
  // unchanged values.
  if (parameter == nullptr) throw std::invalid_argument(std::string("no parameter ") + parameterId);
  // The host side works in 0 to 1, so the plain value is mapped through the parameter's own range:
  // on a linear range of 0 to 200, 50 is sent as 0.25.
  parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

void EditorHarness::requestSize(int width, int height) {
  auto& e = editor();
  // The position is kept and only the size is asked for. The result may differ from the request,
  // so read the size back from the editor.
  e.setBoundsConstrained(e.getBounds().withSize(width, height));
}

void EditorHarness::setSize(int width, int height) { editor().setSize(width, height); }

void EditorHarness::tick(int count) {
  // Calls the timer callback directly, with no real time passing: 30 runs stand for 30 x 33 = 990
  // ms of the editor's time.
  for (int i = 0; i < count; ++i) EditorTestAccess::tick(editor());
}

bool EditorHarness::click(std::string_view member) {
  auto* button = childAs<juce::Button>(member);
  if (button == nullptr) return false;
  button->triggerClick();
  // triggerClick() only posts the click, so the messages are pumped here to let the button's
  // action run before the caller looks at the result.
  pumpMessages();
  return true;
}

// Null means either an unknown name or a member the editor has not built; the two cannot be told
// apart here.
juce::Component* EditorHarness::child(std::string_view member) {
  for (const auto& [name, component] : EditorTestAccess::members(editor()))
    if (name == member) return component;
  return nullptr;
}

std::vector<std::string> EditorHarness::dumpBounds() {
  auto& e = editor();
  std::vector<std::string> out;
  for (const auto& [name, component] : EditorTestAccess::members(e)) {
    if (component == nullptr) continue;
    out.push_back(name + "=" + formatBounds(component->getBounds()));
    out.push_back(name + ".visible=" + (component->isVisible() ? "true" : "false"));
    out.push_back(name + ".index=" + std::to_string(e.getIndexOfChildComponent(component)));
  }
  const auto& areas = EditorTestAccess::layout(e).areas;
  // Each entry pairs a name with a pointer to a member of the areas struct, so an area added to
  // that table appears here without further change.
  for (const auto& [name, area] : EditorLayout::kAreaNames)
    out.push_back(std::string(name) + "=" + formatBounds(areas.*area));
  return out;
}

std::vector<std::string> EditorHarness::dumpTexts() {
  auto& e = editor();
  std::vector<std::string> out;
  for (const auto& [name, component] : EditorTestAccess::members(e)) {
    // A control the editor never adds (a plug-in editor's transport strip) shows no text anywhere.
    if (component == nullptr || component->getParentComponent() != &e) continue;
    const bool control =
        dynamic_cast<juce::Button*>(component) != nullptr || dynamic_cast<juce::Label*>(component) != nullptr ||
        dynamic_cast<juce::ComboBox*>(component) != nullptr || dynamic_cast<juce::Slider*>(component) != nullptr;
    const bool display = dynamic_cast<corvane::ui::SpectrumAnalyzerView*>(component) != nullptr ||
                         dynamic_cast<corvane::ui::PitchDisplay*>(component) != nullptr ||
                         dynamic_cast<corvane::ui::WaveformFeed*>(component) != nullptr ||
                         dynamic_cast<corvane::ui::FaceplateLiveOverlay*>(component) != nullptr;
    // Members of neither kind, such as the tooltip window, are left out.
    if (control || display) dumpComponentTexts(out, name, *component);
  }
  return out;
}

std::vector<std::string> EditorHarness::dumpState() {
  std::vector<std::string> out;
  // Unlike dumpTexts(), this does not ask whether a member has been added to the editor, so one
  // that was built but never added is still listed.
  for (const auto& [name, component] : EditorTestAccess::members(editor())) {
    if (component == nullptr) continue;
    const auto line = [&out, &name](const std::string& key, const std::string& value) {
      out.push_back(name + "." + key + "=" + value);
    };
    line("visible", component->isVisible() ? "true" : "false");
    if (auto* button = dynamic_cast<juce::Button*>(component)) {
      line("toggleState", button->getToggleState() ? "true" : "false");
      if (button->getProperties().contains("threeWayPosition"))
        line("threeWayPosition", varText(button->getProperties()["threeWayPosition"]));
    }
    if (auto* combo = dynamic_cast<juce::ComboBox*>(component)) {
      // An id of 0 means that no item is selected; the shown text is listed beside it because the
      // box can then still display something.
      line("selectedId", std::to_string(combo->getSelectedId()));
      line("shownText", text(combo->getText()));
    }
    if (auto* label = dynamic_cast<juce::Label*>(component)) line("text", text(label->getText()));
  }
  return out;
}

juce::Image EditorHarness::snapshot() {
  auto& e = editor();
  return e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f);
}

void EditorHarness::pumpMessages(int milliseconds) {
  // Runs for the whole time given even when nothing is pending, and running timers may fire during
  // it, so state driven by a timer can move on during a pump.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool writePng(const juce::Image& image, const juce::File& file) {
  // A FileOutputStream on an existing file starts writing at its end, so an old image is deleted
  // first; otherwise the new PNG would be appended to it.
  file.deleteFile();
  juce::FileOutputStream stream(file);
  if (!stream.openedOk()) return false;
  juce::PNGImageFormat png;
  return png.writeImageToStream(image, stream);
}

std::string formatBounds(const juce::Rectangle<int>& r) {
  return std::to_string(r.getX()) + "," + std::to_string(r.getY()) + "," + std::to_string(r.getWidth()) + "," +
         std::to_string(r.getHeight());
}

}  // namespace corvane::test
