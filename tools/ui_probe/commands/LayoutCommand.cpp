// ui_probe layout W H [standalone|plugin] [toneair] [spacefx] [noinmeter] [nooutmeter]: where the
// editor's layout puts every child and area at that size, as `name=x,y,w,h` lines, with
// `name.visible=` for the children whose visibility the layout sets. With settings=file|audio|advanced
// also the settings panel's controls on that page, as `settings.name=x,y,w,h` in editor coordinates.
#include <optional>
#include <string>

#include "editor/EditorLayout.h"
#include "editor/SettingsPanelLayout.h"
#include "tests/support/EditorHarness.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {
namespace {

// Turns the arguments into a layout input, computes the editor layout without opening an editor,
// and prints the result. The options are all parsed before the computation, so a bad one ends the
// run with no layout lines. The settings page is a second step that depends on the first: its
// controls are laid out inside the panel rectangle the editor layout has just produced.
extern const Command kLayout;

int runLayout(const Arguments& args) {
  using editor::EditorLayout;
  long long width = 0;
  long long height = 0;
  // The range is checked while the numbers are still long long, so the casts to int below cannot
  // overflow. Zero is accepted for both.
  if (args.size() < 2 || !parseInt(args[0], width) || !parseInt(args[1], height) || width < 0 || height < 0 ||
      width > 100000 || height > 100000)
    return usageError(kLayout, "A width and a height in pixels are needed.");

  EditorLayout::Input input;
  input.width = static_cast<int>(width);
  input.height = static_cast<int>(height);
  input.isStandalone = true;
  std::optional<editor::SettingsPage> settingsPage;
  // Options may come in any order, and for conflicting ones the last wins: "plugin standalone"
  // lays out the standalone editor.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto& option = args[i];
    if (option == "settings=file")
      settingsPage = editor::SettingsPage::file;
    else if (option == "settings=audio")
      settingsPage = editor::SettingsPage::audio;
    else if (option == "settings=advanced")
      settingsPage = editor::SettingsPage::advanced;
    else if (option == "standalone")
      input.isStandalone = true;
    else if (option == "plugin")
      input.isStandalone = false;
    else if (option == "toneair")
      input.toneAirOpen = true;
    else if (option == "spacefx")
      input.spaceFxOpen = true;
    else if (option == "noinmeter")
      input.showInputMeter = false;
    else if (option == "nooutmeter")
      input.showOutputMeter = false;
    else
      return usageError(kLayout, "Unknown option \"" + option + "\".");
  }

  const auto layout = EditorLayout::compute(input);
  for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
    const auto child = static_cast<EditorLayout::Child>(i);
    const auto name = std::string(EditorLayout::nameOf(child));
    const auto& placement = layout[child];
    // Bounds and visibility are separate optionals, so a child may print both lines, one or none.
    // A missing line means the layout leaves that property unset, which differs from an empty
    // rectangle or a false.
    if (placement.bounds) print(name, test::formatBounds(*placement.bounds));
    if (placement.visible) print(name + ".visible", *placement.visible);
  }
  // The table pairs each name with a pointer to a member of the areas, so an area added to it is
  // printed without a change here.
  for (const auto& [name, member] : EditorLayout::kAreaNames) print(name, test::formatBounds(layout.areas.*member));
  std::string front;
  // The names are joined by commas in the order of the list, with no comma before the first.
  for (const auto child : EditorLayout::kBroughtToFront)
    front += (front.empty() ? "" : ",") + std::string(EditorLayout::nameOf(child));
  print("front", front);

  if (settingsPage) {
    using editor::SettingsPanelLayout;
    // A panel without bounds counts as an empty rectangle at the origin, so the controls are then
    // computed for a size of 0 x 0.
    const auto panel = layout[EditorLayout::Child::settingsPanel].bounds.value_or(juce::Rectangle<int>());
    const auto controls =
        SettingsPanelLayout::compute(panel.getWidth(), panel.getHeight(), input.isStandalone, *settingsPage);
    for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i) {
      const auto& bounds = controls.bounds[i];
      // Controls with an empty rectangle are left out. The others are relative to the panel, so
      // its position is added: a control at 10,20 in a panel at 100,50 prints as 110,70.
      if (!bounds.isEmpty())
        print(std::string("settings.") + SettingsPanelLayout::nameOf(static_cast<SettingsPanelLayout::Control>(i)),
              test::formatBounds(bounds + panel.getPosition()));
    }
  }
  return 0;
}

const Command kLayout{
    "layout", "W H [standalone|plugin] [toneair] [spacefx] [noinmeter] [nooutmeter] [settings=file|audio|advanced]",
    "every child's and area's rectangle of the editor layout at that size (standalone by default)", runLayout};
const Registrar registrar{kLayout};

}  // namespace
}  // namespace corvane::probe
