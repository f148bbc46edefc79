/*
 * Builds the main window around the editor host, places it on a display and stores its position
 * when it is destroyed. The constructor links the constrainer to the window and host, lets the
 * content set the window's size, then places and shows it. From then on the constrainer answers
 * from the hosted editor's own limits plus the current frame. The placement arithmetic is a static
 * function of plain rectangles, apart from the desktop query that feeds it.
 */
#include "app/ShellWindow.h"

#include <algorithm>

#include "app/EditorHostComponent.h"

namespace {

constexpr auto kTitle = "Corvane Audio Melodrix";
constexpr juce::uint32 kBackground = 0xff20251c;
// The close button and the minimise button; a maximise button would fight the editor's aspect ratio.
constexpr int kTitleBarButtons = juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton;

}  // namespace

juce::ComponentBoundsConstrainer* ShellWindow::ShellConstrainer::getWrappedConstrainer() const {
  if (host == nullptr) return nullptr;
  auto* editor = host->getEditor();
  return editor != nullptr ? editor->getConstrainer() : nullptr;
}

juce::BorderSize<int> ShellWindow::ShellConstrainer::getAdditionalBorder() const {
  // The constrainer is installed before its owner and host are set, so both getters must cope with
  // null.
  if (owner == nullptr) return {};

  juce::BorderSize<int> frame;
  // The peer exists only once the window is on the desktop, and may not know its frame size yet;
  // the frame then counts as zero.
  if (auto* peer = owner->getTopLevelComponent()->getPeer())
    if (const auto size = peer->getFrameSizeIfPresent()) frame = *size;

  const auto content = owner->getContentComponentBorder();
  return {frame.getTop() + content.getTop(), frame.getLeft() + content.getLeft(),
          frame.getBottom() + content.getBottom(), frame.getRight() + content.getRight()};
}

ShellWindow::ShellWindow(juce::StandalonePluginHolder& holderToShow, juce::PropertySet* userSettings)
    : juce::DocumentWindow(kTitle, juce::Colour(kBackground), kTitleBarButtons, true),
      holder(&holderToShow),
      settings(userSettings) {
  setUsingNativeTitleBar(true);
  setTitleBarButtonsRequired(kTitleBarButtons, false);
  setConstrainer(&constrainer);

  auto* host = new EditorHostComponent(*holder->processor);
  constrainer.owner = this;
  constrainer.host = host;
  // The window owns the host from here on. Passing true fits the window to the content, so
  // placeAtStart() reads the final size.
  setContentOwned(host, true);

  auto* editor = host->getEditor();
  setResizable(editor != nullptr && editor->isResizable(), false);

  placeAtStart();
  setVisible(true);
}

ShellWindow::~ShellWindow() {
  if (settings != nullptr) {
    settings->setValue("windowX", getX());
    settings->setValue("windowY", getY());
  }
  // Deletes the host and its editor while the constrainer member still exists; the base class
  // destructor would run after it is gone.
  clearContentComponent();
}

void ShellWindow::closeButtonPressed() {
  // No check for open dialogs: the close button always ends the application.
  juce::JUCEApplicationBase::quit();
}

juce::Rectangle<int> ShellWindow::initialBounds(const std::vector<DisplayArea>& displays, std::size_t primary,
                                                int savedX, int savedY, int w, int h) {
  // One unset coordinate is enough to centre: a width of 800 in a user area of 0..1920 gives x =
  // 960 - 400 = 560.
  if (savedX == kUnsetPosition || savedY == kUnsetPosition) {
    const auto area = displays[std::min(primary, displays.size() - 1)].user;
    return {area.getX() + area.getWidth() / 2 - w / 2, area.getY() + area.getHeight() / 2 - h / 2, w, h};
  }

  const juce::Rectangle<int> wanted(savedX, savedY, w, h);
  std::size_t best = 0;
  // Starting below zero lets a display without overlap be chosen. With displays at 0..1920 and
  // 1920..3840 and a saved x of 5000, both overlaps are 0, the second wins, and a window 800 wide
  // is moved to x = 3040.
  long long bestOverlap = -1;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto meet = displays[i].total.getIntersection(wanted);
    const auto overlap = static_cast<long long>(meet.getWidth()) * meet.getHeight();
    if (overlap >= bestOverlap) {  // the later display wins a tie
      bestOverlap = overlap;
      best = i;
    }
  }

  const auto area = displays[best].user;
  const auto clampAxis = [](int value, int start, int length, int size) {
    if (value < start) return start;
    // A window larger than the area starts at the area's edge, so its top left corner stays in
    // view.
    return std::min(value, std::max(start, start + length - size));
  };
  return {clampAxis(savedX, area.getX(), area.getWidth(), w), clampAxis(savedY, area.getY(), area.getHeight(), h), w,
          h};
}

void ShellWindow::placeAtStart() {
  const auto& list = juce::Desktop::getInstance().getDisplays().displays;
  std::vector<DisplayArea> displays;
  std::size_t primary = 0;
  for (const auto& display : list) {
    // Taken before the push, the size is the index this display is about to get.
    if (display.isMain) primary = displays.size();
    displays.push_back({display.totalArea, display.userArea});
  }

  auto bounds = getBounds();
  if (!displays.empty()) {
    int x = kUnsetPosition;
    int y = kUnsetPosition;
    if (settings != nullptr) {
      x = settings->getIntValue("windowX", kUnsetPosition);
      y = settings->getIntValue("windowY", kUnsetPosition);
    }
    bounds = initialBounds(displays, primary, x, y, getWidth(), getHeight());
  }
  // Goes through the constrainer so that the editor's limits also apply to the opening bounds; no
  // edge is flagged, as nothing is being dragged.
  constrainer.setBoundsForComponent(this, bounds, false, false, false, false);
}
