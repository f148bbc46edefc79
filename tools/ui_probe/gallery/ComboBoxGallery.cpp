// Combo boxes at the editor's sizes (Capture As, the preset list), idle and active, and one so low
// that its well has no room for the separator.
#include "tools/ui_probe/GalleryExhibits.h"

namespace corvane::probe {
namespace {

// Focus and hover need a window and a pointer; the gallery draws the active body directly.
class ActiveComboBox : public juce::ComboBox {
 public:
  void paint(juce::Graphics& g) override {
    if (auto* corvane = dynamic_cast<ui::CorvaneLookAndFeel*>(&getLookAndFeel()))
      corvane->drawComboBoxBody(g, getWidth(), getHeight(), true);
  }
};

void drawCombo(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, juce::ComboBox& box, int width, int height,
               int selectedId, int x, int y, const juce::String& label) {
  box.setLookAndFeel(&lookAndFeel);
  box.addItemList({"Vocal", "Full Mix", "Bass"}, 1);
  box.setTextWhenNothingSelected("CURRENT");
  box.setSize(width, height);
  box.setSelectedId(selectedId, juce::dontSendNotification);
  exhibit(g, box, x, y, label);
  box.setLookAndFeel(nullptr);
}

juce::Image drawComboBoxes() {
  auto page = exhibitPage(600, 170, "Combo boxes: idle, active; a 10 px box has no separator");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  {
    juce::ComboBox idle;
    drawCombo(g, lookAndFeel, idle, 126, 39, 1, 12, 30, "idle 126x39");
  }
  {
    ActiveComboBox active;
    drawCombo(g, lookAndFeel, active, 126, 39, 1, 160, 30, "active 126x39");
  }
  {
    juce::ComboBox tiny;
    drawCombo(g, lookAndFeel, tiny, 60, 10, 2, 310, 30, "idle 60x10");
  }
  {
    juce::ComboBox idle;
    drawCombo(g, lookAndFeel, idle, 240, 28, 0, 12, 100, "nothing selected, idle 240x28");
  }
  {
    ActiveComboBox active;
    drawCombo(g, lookAndFeel, active, 240, 28, 3, 300, 100, "active 240x28");
  }
  return page;
}

const GalleryRegistrar registrar{{"combo-boxes", drawComboBoxes}};

}  // namespace
}  // namespace corvane::probe
