// corvane_plugin_host paint BUNDLE OUT.png: opens the plug-in's editor in a window, as a host built
// on GTK or Qt does, with the system's HarfBuzz loaded into the process first, lets it paint, and
// saves what the window shows.
#include <dlfcn.h>

#include <algorithm>
#include <set>

#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/plugin_host/HostedPlugin.h"

// Xlib's macros (None, Bool, Status) after every header that might use those names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace corvane::probe {
namespace {

extern const Command kPaint;

constexpr int kPaintMs = 2000;

/** What the window shows on the screen, the plug-in's own embedded window included. */
juce::Image grabWindow(juce::ComponentPeer& peer) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(peer.getNativeHandle()));
  XWindowAttributes attributes{};
  juce::Image image;
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    if (XImage* pixels = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      image = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false);
      for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
          const auto pixel = XGetPixel(pixels, x, y);
          image.setPixelAt(
              x, y,
              juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                           static_cast<juce::uint8>((pixel >> 8) & 0xff), static_cast<juce::uint8>(pixel & 0xff)));
        }
      XDestroyImage(pixels);
    }
  }
  XCloseDisplay(display);
  return image;
}

int runPaint(const Arguments& args) {
  if (args.size() != 2) return usageError(kPaint, "expected the bundle's path and an output PNG");
  // GTK and Qt hosts have the system's HarfBuzz loaded, its symbols global, before any plug-in.
  if (dlopen("libharfbuzz.so.0", RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    print("error", dlerror());
    return 1;
  }
  // As GTK and Qt do, the host keeps X errors from ending the process (a window manager's atom
  // missing under a bare X server is one).
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  host::HostedPlugin hosted;
  juce::String error;
  if (!hosted.load(args[0], 48000.0, 512, error)) return usageError(kPaint, error.toStdString());
  hosted.instance().prepareToPlay(48000.0, 512);
  std::unique_ptr<juce::AudioProcessorEditor> editor(hosted.instance().createEditorIfNeeded());
  if (editor == nullptr) {
    print("error", "the plug-in made no editor");
    return 1;
  }
  juce::Component window;
  window.setOpaque(true);
  window.addAndMakeVisible(*editor);
  window.setSize(editor->getWidth(), editor->getHeight());
  window.addToDesktop(0);
  window.setVisible(true);
  juce::MessageManager::getInstance()->runDispatchLoopUntil(kPaintMs);
  window.setSize(editor->getWidth(), editor->getHeight());
  juce::MessageManager::getInstance()->runDispatchLoopUntil(kPaintMs / 4);

  const auto image = window.getPeer() != nullptr ? grabWindow(*window.getPeer()) : juce::Image();
  if (!image.isValid()) {
    print("error", "the window could not be read back");
    return 1;
  }
  // Lit: any channel above a dark grey. The window's own background and an editor that never
  // painted are black.
  std::int64_t lit = 0;
  std::set<juce::uint32> colours;
  for (int y = 0; y < image.getHeight(); ++y)
    for (int x = 0; x < image.getWidth(); ++x) {
      const auto colour = image.getPixelAt(x, y);
      if (std::max({colour.getRed(), colour.getGreen(), colour.getBlue()}) > 40) ++lit;
      colours.insert(colour.getARGB());
    }
  juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(args[1])));
  out.deleteFile();
  juce::FileOutputStream stream(out);
  juce::PNGImageFormat png;
  if (!stream.openedOk() || !png.writeImageToStream(image, stream)) {
    print("error", "the PNG could not be written");
    return 1;
  }
  print("editor_width", editor->getWidth());
  print("editor_height", editor->getHeight());
  print("lit_fraction", static_cast<double>(lit) / (image.getWidth() * image.getHeight()));
  print("colours", colours.size());
  window.removeChildComponent(editor.get());
  editor.reset();
  hosted.instance().releaseResources();
  return 0;
}

const Command kPaint{"paint", "BUNDLE OUT.png",
                     "opens the editor next to the system's HarfBuzz and saves what its window shows", runPaint};
const Registrar registrar{kPaint};

}  // namespace
}  // namespace corvane::probe
