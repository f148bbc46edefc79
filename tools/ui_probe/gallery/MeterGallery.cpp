// Level meters: the segment meter at four levels under three meter types, a held peak, a meter too
// narrow for its scale and a tall one; the peak strip at several levels and sizes, with and without
// its name plate.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/MeterComponent.h"
#include "ui/PeakMeterStrip.h"

namespace corvane::probe {
namespace {

// Feeds level readings to meter components and draws the result, one page for segment meters and
// one for peak strips. Held peaks come from the order of the readings: a loud one first, then a
// run of quieter ones. Captions share one number format with one decimal and a plus sign only
// above zero, so 3 becomes "+3.0" and 0 stays "0.0".
juce::String decibels(float db) { return (db > 0.0f ? "+" : "") + juce::String(db, 1); }

juce::Image drawMeters() {
  constexpr int kWidth = 65, kHeight = 199, kColumn = 82, kRow = 226;
  const int types[] = {0, 4, 5};
  const float levels[] = {-60.0f, -20.0f, -3.0f, 3.0f};
  auto page = exhibitPage(24 + 6 * kColumn, 34 + 3 * kRow,
                          "Segment meters at -60 / -20 / -3 / +3 dB; rows PEAK, K-14, K-20 (65 x 199)");
  juce::Graphics g(page);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      // A new meter for each cell, so no peak carries over from the cell before.
      ui::MeterComponent meter(column % 2 == 0 ? "IN" : "OUT");
      meter.setSize(kWidth, kHeight);
      // The type number also indexes the name table, so the two have to stay in step.
      meter.setMeterType(types[row], ui::meterTypeShortNames[static_cast<std::size_t>(types[row])]);
      meter.setLevelDb(levels[column]);
      exhibit(g, meter, 12 + column * kColumn, 28 + row * kRow, decibels(levels[column]) + " dB");
    }
  }

  ui::MeterComponent held("OUT");
  held.setSize(kWidth, kHeight);
  held.setLevelDb(-1.0f);
  // The quieter readings pull the level away from the earlier -1 dB, leaving the peak mark on its
  // own.
  for (int i = 0; i < 12; ++i) held.setLevelDb(-30.0f);
  exhibit(g, held, 12 + 4 * kColumn, 28, "peak -1 held");

  ui::MeterComponent narrow("IN");
  narrow.setSize(40, kHeight);
  narrow.setLevelDb(-9.0f);
  exhibit(g, narrow, 12 + 5 * kColumn, 28, "40 px: no scale");

  ui::MeterComponent tall("OUT");
  // Two rows less a 24 px gap, 428 px: it runs from y 254 to 682 on a 712 px page. Its 90 px width
  // spills into the next column, which is empty in these rows.
  tall.setSize(90, 2 * kRow - 24);
  tall.setMeterType(6, ui::meterTypeShortNames[6]);
  tall.setLevelDb(-14.0f);
  exhibit(g, tall, 12 + 4 * kColumn, 28 + kRow, "90 px, TRUE PK");
  return page;
}

juce::Image drawPeakStrips() {
  struct Strip {
    const char* name;
    int width, height;
    float level;
    float earlier;  // a louder reading 20 updates before, whose peak is still held
  };
  const Strip strips[] = {
      {"IN", 34, 220, -60.0f, -60.0f}, {"IN", 34, 220, -20.0f, -6.0f},  {"OUT", 34, 220, -3.0f, -3.0f},
      {"OUT", 34, 220, 3.0f, 3.0f},    {"IN", 22, 220, -12.0f, -2.0f},  {"OUT", 14, 220, -8.0f, -8.0f},
      {"IN", 40, 60, -10.0f, -10.0f},  {"OUT", 40, 44, -10.0f, -10.0f},
  };
  auto page = exhibitPage(600, 300, "Peak strips (size, level / held peak): a name plate from a 23 x 44 px track");
  juce::Graphics g(page);
  int x = 12;
  for (const auto& strip : strips) {
    ui::PeakMeterStrip meter(strip.name);
    meter.setSize(strip.width, strip.height);
    meter.setLevelDb(strip.earlier);
    for (int i = 0; i < 20; ++i) meter.setLevelDb(strip.level);
    exhibit(g, meter, x, 28, juce::String(strip.width) + "x" + juce::String(strip.height));
    // Reads both numbers back from the meter, so the caption shows what it holds and not what the
    // table asked for.
    caption(g, decibels(meter.getLevelDb()) + " / " + decibels(meter.getPeakDb()), x, 28 + strip.height + 17, 66);
    // Narrow strips still advance 72 px, which leaves room for the 66 px caption. Eight of them
    // end at 12 + 8 * 72 = 588 on a 600 px page.
    x += std::max(strip.width, 56) + 16;
  }
  return page;
}

const GalleryRegistrar meters{{"meters", drawMeters}};
const GalleryRegistrar strips{{"peak-strips", drawPeakStrips}};

}  // namespace
}  // namespace corvane::probe
