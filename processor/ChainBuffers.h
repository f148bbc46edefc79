#pragma once
// The chain's buffers as the stages take them: channels as spans, one or two at a time.
#include <span>

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvane::chain {

/** Whether a work buffer holds at least this many channels and samples. */
inline bool holds(const juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept {
  return buffer.getNumChannels() >= channels && buffer.getNumSamples() >= samples;
}

inline std::span<float> channelSpan(juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept {
  return {buffer.getWritePointer(channel), static_cast<std::size_t>(numSamples)};
}

inline std::span<const float> readSpan(const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept {
  return {buffer.getReadPointer(channel), static_cast<std::size_t>(numSamples)};
}

/** The first one or two channels of a buffer: `right` is empty for one. */
struct Channels {
  std::span<float> left, right;
};

inline Channels channelsOf(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept {
  return {channelSpan(buffer, 0, numSamples),
          numChannels > 1 ? channelSpan(buffer, 1, numSamples) : std::span<float>{}};
}

}  // namespace corvane::chain
