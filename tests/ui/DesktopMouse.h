#pragma once
// Real mouse input for interface tests: the component is put on the (private X server's) desktop
// and events enter through its window peer, so they take the framework's own route: hit testing,
// mouse listeners, drags, double-click detection and wheel steps. Event times are given
// explicitly, so double-clicks happen only where a test asks for them.
#include <dlfcn.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::ui::test {

/** Ignores X protocol errors, as the framework does inside an application. A bare X server has no
    window manager, so atoms such as WM_PROTOCOLS do not exist; the framework then sends requests
    naming atom 0, and Xlib's default handler would end the test program over the refusal. */
inline void ignoreXErrors() {
  using Handler = int (*)(void*, void*);
  static const bool installed = [] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
    if (xlib == nullptr) return false;
    auto* setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetErrorHandler"));
    if (setHandler == nullptr) return false;
    setHandler([](void*, void*) { return 0; });
    return true;
  }();
  (void)installed;
}

class DesktopMouse {
 public:
  explicit DesktopMouse(juce::Component& componentToDrive) : component(componentToDrive) {
    ignoreXErrors();
    component.setVisible(true);
    component.addToDesktop(0);
  }
  ~DesktopMouse() { component.removeFromDesktop(); }

  DesktopMouse(const DesktopMouse&) = delete;
  DesktopMouse& operator=(const DesktopMouse&) = delete;

  void press(juce::Point<float> at, int modifiers = 0) {
    send(at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | modifiers), 10);
  }
  void dragTo(juce::Point<float> at) { send(at, juce::ModifierKeys::leftButtonModifier, 10); }
  void release(juce::Point<float> at) { send(at, {}, 10); }

  /** A press and release that no earlier click can pair with into a double-click. */
  void click(juce::Point<float> at, int modifiers = 0) {
    time += 2000;
    press(at, modifiers);
    release(at);
  }
  /** Two clicks in quick succession at one place. */
  void doubleClick(juce::Point<float> at) {
    click(at);
    press(at);
    release(at);
  }
  /** A press at `from`, a drag by `by` in small steps, and the release there. */
  void drag(juce::Point<float> from, juce::Point<float> by) {
    time += 2000;
    press(from);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) dragTo(from + by * (static_cast<float>(i) / kSteps));
    release(from + by);
  }
  /** One wheel step, upwards for a positive `deltaY`. */
  void wheel(juce::Point<float> at, float deltaY) {
    time += 100;
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    peer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, time, details);
  }

 private:
  juce::Component& component;
  juce::int64 time = juce::Time::currentTimeMillis();

  juce::ComponentPeer* peer() const { return component.getPeer(); }

  void send(juce::Point<float> at, juce::ModifierKeys mods, int advanceMs) {
    time += advanceMs;
    peer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
  }
};

/** Counts the repaints a component asks for of itself as a whole (a child's repaint of its own
    area is not counted). The component owns it; it replaces the component's painting. */
class RepaintCounter : public juce::CachedComponentImage {
 public:
  /** Installs a counter on the component, starting from 0. */
  static RepaintCounter& watch(juce::Component& component) {
    auto* counter = new RepaintCounter;
    component.setCachedComponentImage(counter);
    counter->wholeRepaints = 0;  // installing repaints once
    return *counter;
  }

  [[nodiscard]] int count() const noexcept { return wholeRepaints; }

  void paint(juce::Graphics&) override {}
  bool invalidateAll() override {
    ++wholeRepaints;
    return true;
  }
  bool invalidate(const juce::Rectangle<int>&) override { return true; }
  void releaseResources() override {}

 private:
  RepaintCounter() = default;
  int wholeRepaints = 0;
};

}  // namespace corvane::ui::test
