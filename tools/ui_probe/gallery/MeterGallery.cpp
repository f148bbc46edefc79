// Level meters: the segment meter at four levels under three meter types, narrow and held-peak
// cases; the peak strip at several levels, with and without its name plate.
#include <memory>
#include <vector>

#include "tools/ui_probe/Gallery.h"
#include "ui/MeterComponent.h"
#include "ui/PeakMeterStrip.h"

namespace corvane::probe {
namespace {

juce::Image drawMeters() {
  constexpr int kWidth = 65, kHeight = 199, kColumn = 82, kRow = 232;
  const int types[] = {0, 4, 5};
  const float levels[] = {-60.0f, -20.0f, -3.0f, 3.0f};
  juce::Component page;
  page.setSize(24 + 6 * kColumn, 36 + 3 * kRow);
  std::vector<std::unique_ptr<ui::MeterComponent>> meters;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      auto meter = std::make_unique<ui::MeterComponent>(column % 2 == 0 ? "IN" : "OUT");
      meter->setMeterType(types[row], ui::meterTypeShortNames[static_cast<std::size_t>(types[row])]);
      meter->setLevelDb(levels[column]);
      meter->setBounds(16 + column * kColumn, 40 + row * kRow, kWidth, kHeight);
      page.addAndMakeVisible(*meter);
      meters.push_back(std::move(meter));
    }
  }
  // A held peak above a falling level, and a meter too narrow for its scale.
  auto held = std::make_unique<ui::MeterComponent>("OUT");
  held->setLevelDb(-1.0f);
  for (int i = 0; i < 12; ++i) held->setLevelDb(-30.0f);
  held->setBounds(16 + 4 * kColumn, 40, kWidth, kHeight);
  auto narrow = std::make_unique<ui::MeterComponent>("IN");
  narrow->setLevelDb(-9.0f);
  narrow->setBounds(16 + 5 * kColumn, 40, 40, kHeight);
  auto tall = std::make_unique<ui::MeterComponent>("OUT");
  tall->setMeterType(6, ui::meterTypeShortNames[6]);
  tall->setLevelDb(-14.0f);
  tall->setBounds(16 + 4 * kColumn, 40 + kRow, 90, 2 * kRow - 30);
  for (auto* extra : {held.get(), narrow.get(), tall.get()}) page.addAndMakeVisible(*extra);

  auto image = snapshot(page, juce::Colour(0xff20251c));
  juce::Graphics g(image);
  caption(g, "Segment meters: -60 / -20 / -3 / +3 dB; rows PEAK, K-14, K-20", 16, 6, 460);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      caption(g, (levels[column] > 0.0f ? "+" : "") + juce::String(levels[column], 0) + " dB", 16 + column * kColumn,
              40 + row * kRow + kHeight + 2, 70);
  caption(g, "held peak", 16 + 4 * kColumn, 40 + kHeight + 2, 80);
  caption(g, "40 px", 16 + 5 * kColumn, 40 + kHeight + 2, 60);
  caption(g, "90 px, TRUE PK", 16 + 4 * kColumn, 40 + 3 * kRow - 18, 120);
  return image;
}

juce::Image drawPeakStrips() {
  struct Strip {
    const char* name;
    int width, height;
    float level;
    float peak;  // a louder earlier reading, held above the level for 20 updates
  };
  const Strip strips[] = {
      {"IN", 34, 220, -60.0f, -60.0f}, {"IN", 34, 220, -20.0f, -6.0f},  {"OUT", 34, 220, -3.0f, -3.0f},
      {"OUT", 34, 220, 3.0f, 3.0f},    {"IN", 22, 220, -12.0f, -2.0f},  {"OUT", 14, 220, -8.0f, -8.0f},
      {"IN", 40, 60, -10.0f, -10.0f},  {"OUT", 40, 44, -10.0f, -10.0f},
  };
  juce::Component page;
  page.setSize(560, 310);
  std::vector<std::unique_ptr<ui::PeakMeterStrip>> meters;
  int x = 16;
  for (const auto& strip : strips) {
    auto meter = std::make_unique<ui::PeakMeterStrip>(strip.name);
    meter->setLevelDb(strip.peak);
    for (int i = 0; i < 20; ++i) meter->setLevelDb(strip.level);
    meter->setBounds(x, 40, strip.width, strip.height);
    page.addAndMakeVisible(*meter);
    meters.push_back(std::move(meter));
    x += std::max(strip.width, 50) + 16;
  }
  auto image = snapshot(page, juce::Colour(0xff20251c));
  juce::Graphics g(image);
  caption(g, "Peak strips (size, level / held peak): name plate from a 23 x 44 px track", 16, 6, 500);
  x = 16;
  for (std::size_t i = 0; i < meters.size(); ++i) {
    const auto& strip = strips[i];
    caption(g, juce::String(strip.width) + " x " + juce::String(strip.height), x, 40 + strip.height + 2, 64);
    caption(g, juce::String(meters[i]->getLevelDb(), 1) + " / " + juce::String(meters[i]->getPeakDb(), 1), x,
            40 + strip.height + 16, 64);
    x += std::max(strip.width, 50) + 16;
  }
  return image;
}

const GalleryRegistrar meters{{"meters", drawMeters}};
const GalleryRegistrar strips{{"peak-strips", drawPeakStrips}};

}  // namespace
}  // namespace corvane::probe
