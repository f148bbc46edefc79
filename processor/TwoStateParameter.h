#pragma once

// An on/off parameter that reads back only 0 or 1. The framework's switch keeps whatever raw value
// a host sends (0.043 reads as off but stays 0.043), and a state load skips a write whose rounded
// value already matches, so a host that saves, changes and restores raw values read a different
// value back. Reading the switch by its step makes the stored state and the read value one.

#include <juce_audio_processors/juce_audio_processors.h>

class TwoStateParameter : public juce::AudioParameterBool {
 public:
  using juce::AudioParameterBool::AudioParameterBool;

 private:
  float getValue() const override;
};
