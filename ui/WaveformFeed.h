#pragma once
// The waveform view: the envelope of the processed output from the processor's waveform columns,
// over the thumbnail of the imported file with its playhead when a file is loaded. The editor timer
// copies the columns and the playhead into it and repaints it only when its content hash changes.
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <cstdint>

#include "processor/PluginProcessor.h"

namespace corvane::ui {

class WaveformFeed : public juce::Component, public juce::ChangeListener {
 public:
  static constexpr int kColumns = CorvaneMelodrixAudioProcessor::kWaveformColumns;

  /** The processor must outlive the feed. */
  explicit WaveformFeed(CorvaneMelodrixAudioProcessor& processor);
  ~WaveformFeed() override;

  void paint(juce::Graphics& g) override;
  /** The thumbnail loaded more: repaint. */
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;

  /** The column rule: the processor's columns, oldest first (starting at its column index), each
      clamped to -1 ... +1 with low and high put in order. The values are read one by one without a
      lock, so one copy may join columns from two moments. */
  static void applyColumnRule(const CorvaneMelodrixAudioProcessor& processor, std::array<float, kColumns>& low,
                              std::array<float, kColumns>& high) noexcept;

  /** Applies the column rule to this view's columns and marks them valid. */
  void copyColumnsFromProcessor() noexcept;

  /** FNV-1a over what the view shows: the columns, the file flag, the thumbnail's length and the
      playhead. The timer repaints when it differs from `contentHash`. */
  [[nodiscard]] std::uint64_t computeContentHash() const;

  CorvaneMelodrixAudioProcessor& processor;
  juce::AudioFormatManager formatManager;
  juce::AudioThumbnailCache thumbnailCache{4};
  juce::AudioThumbnail thumbnail{512, formatManager, thumbnailCache};
  bool hasFile = false;
  double playheadPosition = 0.0;  // seconds
  double playheadLength = 0.0;    // seconds
  std::array<float, kColumns> columnLow{};
  std::array<float, kColumns> columnHigh{};
  bool columnsValid = false;
  std::uint64_t contentHash = 0;

 private:
  juce::Path envelope;  // kept between paints so that its storage is reused

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformFeed)
};

}  // namespace corvane::ui
