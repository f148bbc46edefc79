#pragma once
// The application's main window: a document window with the platform's title bar whose content
// is the editor host. It reopens where it was closed, lets the editor's own limits and aspect
// ratio govern resizing, and quits the application from its close button.
#include <juce_audio_utils/juce_audio_utils.h>

#include <vector>

// The factory first: the framework's standalone holder calls it.
#include "app/PluginFactory.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class EditorHostComponent;

class ShellWindow : public juce::DocumentWindow {
 public:
  /** Checks window sizes against the hosted editor's constrainer, allowing for the window frame. */
  class ShellConstrainer : public juce::BorderedComponentBoundsConstrainer {
   public:
    ~ShellConstrainer() override = default;
    juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override;
    juce::BorderSize<int> getAdditionalBorder() const override;

    ShellWindow* owner = nullptr;
    EditorHostComponent* host = nullptr;
  };

  /** A display as the placement sees it: its whole area and its user area. */
  struct DisplayArea {
    juce::Rectangle<int> total;
    juce::Rectangle<int> user;
  };

  /** The settings value of a position never stored. */
  static constexpr int kUnsetPosition = -100;

  ShellWindow(juce::StandalonePluginHolder& holderToShow, juce::PropertySet* userSettings);
  ~ShellWindow() override;

  void closeButtonPressed() override;

  /** Where a window of size w x h opens: centred on the primary display when the saved position
      is unset, else at the saved position moved into the user area of the display it overlaps
      most (the later display on a tie). `displays` must not be empty. */
  [[nodiscard]] static juce::Rectangle<int> initialBounds(const std::vector<DisplayArea>& displays, std::size_t primary,
                                                          int savedX, int savedY, int w, int h);

 private:
  void placeAtStart();

  juce::StandalonePluginHolder* holder;
  juce::PropertySet* settings;
  ShellConstrainer constrainer;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShellWindow)
};
