// The display well's views as the editor shows them, fed by a real processor: the spectrum view in
// both modes over a 1 kHz tone in pink noise, the pitch display with a note, key and tempo, and the
// waveform feed live and with a stereo file's thumbnail.
#include <cmath>
#include <memory>
#include <random>

#include "tools/ui_probe/Gallery.h"
#include "ui/AnalysisFeedSource.h"
#include "ui/CorvaneLookAndFeel.h"
#include "ui/PitchDisplay.h"
#include "ui/SpectrumAnalyzerView.h"
#include "ui/WaveformFeed.h"

namespace corvane::probe {
namespace {

const juce::Colour kPage{0xff20251c};

/** Pink noise by Paul Kellet's economy filter: within 0.5 dB of -3 dB/octave above 40 Hz at 48 kHz. */
class PinkNoise {
 public:
  float next() {
    const float white = noise(random);
    b0 = 0.99765f * b0 + white * 0.0990460f;
    b1 = 0.96300f * b1 + white * 0.2965164f;
    b2 = 0.57000f * b2 + white * 1.0526913f;
    return 0.25f * (b0 + b1 + b2 + white * 0.1848f);
  }

 private:
  std::mt19937 random{2024};
  std::uniform_real_distribution<float> noise{-1.0f, 1.0f};
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};

/** A processor at 48 kHz that has rendered `seconds` of a 1 kHz tone at -12 dBFS over pink noise. */
std::unique_ptr<CorvaneMelodrixAudioProcessor> processorWithTone(double seconds) {
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  processor->setPlayConfigDetails(2, 2, 48000.0, 512);
  processor->prepareToPlay(48000.0, 512);
  juce::AudioBuffer<float> block(2, 512);
  juce::MidiBuffer midi;
  PinkNoise pink;
  std::int64_t sample = 0;
  for (int b = 0; b < static_cast<int>(seconds * 48000.0 / 512.0); ++b) {
    for (int i = 0; i < 512; ++i, ++sample) {
      const float tone = 0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                             static_cast<double>(sample) / 48000.0));
      const float noise = 0.2f * pink.next();
      block.setSample(0, i, tone + noise);
      block.setSample(1, i, tone + 0.8f * noise);
    }
    processor->processBlock(block, midi);
  }
  return processor;
}

void drawSnapshot(juce::Graphics& g, juce::Component& component, int x, int y) {
  g.drawImageAt(snapshot(component, kPage), x, y);
}

juce::Image drawSpectrum() {
  auto processor = processorWithTone(1.0);
  ui::AnalysisFeedSource feed(*processor);
  ui::CorvaneLookAndFeel lookAndFeel;  // the editor's, which draws the "SPAN" toggle
  juce::Image image(juce::Image::ARGB, 840, 584, true);
  juce::Graphics g(image);
  g.fillAll(kPage);
  int y = 8;
  for (const auto size : {juce::Point<int>(506, 46), juce::Point<int>(800, 120)}) {
    for (const bool spectrum : {false, true}) {
      ui::SpectrumAnalyzerView view(feed);
      view.setLookAndFeel(&lookAndFeel);
      view.setSize(size.x, size.y);
      view.modeToggle.setToggleState(spectrum, juce::sendNotificationSync);
      view.refreshFromSource();
      caption(g,
              juce::String(size.x) + " x " + juce::String(size.y) + (spectrum ? "  spectrum" : "  waveform") +
                  "  (1 kHz at -12 dBFS over pink noise, through the chain)",
              8, y, 600);
      drawSnapshot(g, view, 8, y + 16);
      y += size.y + 26;
      view.setLookAndFeel(nullptr);
    }
  }

  // The editor (at 1024 x 623) takes the toggle out of the view and puts it, 46 x 16, over the
  // view's lower-left corner.
  caption(g, "506 x 46 in the editor: the toggle moved over the lower-left corner, both modes", 8, y, 600);
  for (const bool spectrum : {false, true}) {
    juce::Component well;
    well.setLookAndFeel(&lookAndFeel);
    well.setSize(506, 46);
    ui::SpectrumAnalyzerView view(feed);
    well.addAndMakeVisible(view);
    view.setBounds(well.getLocalBounds());
    view.modeToggle.setToggleState(spectrum, juce::sendNotificationSync);
    well.addAndMakeVisible(view.modeToggle);
    view.modeToggle.setBounds(4, 27, 46, 16);
    view.refreshFromSource();
    drawSnapshot(g, well, 8, y + 16);
    y += 56;
    well.removeAllChildren();
    well.setLookAndFeel(nullptr);
  }
  return image;
}

juce::Image drawPitch() {
  juce::Image image(juce::Image::ARGB, 1024, 312, true);
  juce::Graphics g(image);
  g.fillAll(kPage);
  ui::PitchDisplay display;
  display.setSize(437, 104);
  caption(g, "437 x 104  A4 at 440 Hz, -3.2 ct, A minor at 128 BPM", 8, 8, 440);
  display.pitchHz = 440.0f;
  display.pitchConfidence = 0.8f;
  display.correctionCents = -3.2f;
  display.keyText = "A minor";
  display.keyConfidence = 0.6f;
  display.tempoBpm = 128.4f;
  display.tempoConfidence = 0.5f;
  display.phase = 1.3f;
  drawSnapshot(g, display, 8, 24);

  caption(g, "437 x 104  waiting for input", 470, 8, 440);
  ui::PitchDisplay idle;
  idle.setSize(437, 104);
  idle.phase = 4.0f;
  drawSnapshot(g, idle, 470, 24);

  // The editor's narrowest and widest windows (900 and 1440 px) scale the panel by 0.88 and 1.41.
  caption(g, "384 x 91 and 614 x 146, the same readouts", 8, 140, 440);
  display.setSize(384, 91);
  drawSnapshot(g, display, 8, 156);
  display.setSize(614, 146);
  drawSnapshot(g, display, 400, 156);
  return image;
}

/** A stereo file of a plucked chord: the left channel loud and decaying, the right quieter. */
juce::File writeStereoTake(const juce::File& file) {
  const double rate = 48000.0;
  const int frames = static_cast<int>(4.0 * rate);
  juce::AudioBuffer<float> audio(2, frames);
  for (int i = 0; i < frames; ++i) {
    const double t = i / rate;
    const double envelope = std::exp(-3.0 * std::fmod(t, 1.0));
    const double chord = std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t) +
                         0.6 * std::sin(2.0 * juce::MathConstants<double>::pi * 277.2 * t);
    audio.setSample(0, i, static_cast<float>(0.55 * envelope * chord));
    audio.setSample(1, i, static_cast<float>(0.25 * envelope * chord));
  }
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(new juce::FileOutputStream(file), rate, 2, 24, {}, 0));
  if (writer != nullptr) writer->writeFromAudioSampleBuffer(audio, 0, frames);
  return file;
}

juce::Image drawWaveform() {
  auto processor = processorWithTone(2.2);
  juce::Image image(juce::Image::ARGB, 540, 280, true);
  juce::Graphics g(image);
  g.fillAll(kPage);

  ui::WaveformFeed live(*processor);
  live.setSize(506, 100);
  live.copyColumnsFromProcessor();
  caption(g, "506 x 100  live output, no file", 8, 8, 500);
  drawSnapshot(g, live, 8, 24);

  const auto file = writeStereoTake(juce::File::createTempFile(".wav"));
  ui::WaveformFeed withFile(*processor);
  withFile.setSize(506, 100);
  withFile.copyColumnsFromProcessor();
  if (auto* reader = withFile.formatManager.createReaderFor(file)) {
    withFile.thumbnail.setReader(reader, file.hashCode64());
    withFile.hasFile = true;
    for (int wait = 0; wait < 500 && !withFile.thumbnail.isFullyLoaded(); ++wait) juce::Thread::sleep(10);
  }
  withFile.playheadLength = withFile.thumbnail.getTotalLength();
  withFile.playheadPosition = 0.25 * withFile.playheadLength;
  caption(g, "506 x 100  stereo file, playhead at 25 %", 8, 134, 500);
  drawSnapshot(g, withFile, 8, 150);
  file.deleteFile();
  return image;
}

const GalleryRegistrar spectrumPage{{"spectrum", drawSpectrum}};
const GalleryRegistrar pitchPage{{"pitch", drawPitch}};
const GalleryRegistrar waveformPage{{"waveform", drawWaveform}};

}  // namespace
}  // namespace corvane::probe
