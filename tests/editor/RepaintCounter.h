#pragma once
// Counts a component's own repaint requests. Installed as the component's cached image, it sees
// every `repaint` of the component (and nothing of its parent's), then lets the request go on as
// usual and paints the component as it would paint itself.
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

class RepaintCounter final : public juce::CachedComponentImage {
 public:
  explicit RepaintCounter(juce::Component& owner) : component(owner) {}

  void paint(juce::Graphics& g) override { component.paintEntireComponent(g, false); }
  bool invalidateAll() override {
    ++requests;
    return true;
  }
  bool invalidate(const juce::Rectangle<int>&) override {
    ++requests;
    return true;
  }
  void releaseResources() override {}

  int requests = 0;

 private:
  juce::Component& component;
};

/** Counters on a set of named components, read as the number of ticks in which each asked for a
    repaint (a tick that sets a label's text and three colours counts once). */
class RepaintCensus {
 public:
  void watch(const std::string& name, juce::Component& component) {
    auto* counter = new RepaintCounter(component);
    component.setCachedComponentImage(counter);  // the component owns it from here
    counter->requests = 0;                       // installing it repaints
    counters.emplace_back(name, counter);
  }

  /** Call after each tick. */
  void endTick() {
    for (auto& [name, counter] : counters) {
      if (counter->requests > 0) ++ticksWithRepaint[name];
      counter->requests = 0;
    }
  }

  /** Name → ticks with a repaint, for the components that asked at all. */
  std::map<std::string, int> ticksWithRepaint;

 private:
  std::vector<std::pair<std::string, RepaintCounter*>> counters;
};

}  // namespace corvane::test
