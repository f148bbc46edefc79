#pragma once
// The widget gallery: each widget family contributes pages (one file each under gallery/, each
// registering itself), and `ui_probe gallery DIR` draws every page into DIR as a PNG for people to
// look at.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace corvane::probe {

struct GalleryPage {
  const char* name;       // the PNG's file name without extension
  juce::Image (*draw)();  // the whole page, drawn offscreen
};

void registerGalleryPage(const GalleryPage& page);
[[nodiscard]] const std::vector<GalleryPage>& galleryPages();

struct GalleryRegistrar {
  explicit GalleryRegistrar(const GalleryPage& page) { registerGalleryPage(page); }
};

/** A component drawn alone into an ARGB image of its own size, over `background`. */
[[nodiscard]] juce::Image snapshot(juce::Component& component, juce::Colour background);

/** Draws `text` as a small caption at (x, y) in the page's light ink, for labelling exhibits. */
void caption(juce::Graphics& g, const juce::String& text, int x, int y, int width = 200);

}  // namespace corvane::probe
