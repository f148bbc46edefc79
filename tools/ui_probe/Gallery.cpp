/*
 * Keeps a registry of gallery pages and offers a command that draws each one into a PNG file.
 * Pages add themselves through registerGalleryPage, and the command reads them back when it runs.
 * snapshot and caption are the drawing helpers the pages share.
 */
#include "tools/ui_probe/Gallery.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "tools/corvane_probe/ProbeCommand.h"
#include "ui/UiFont.h"

namespace corvane::probe {

namespace {
// The list is built on first call, because registrars in other files may run before this file's
// own statics exist.
std::vector<GalleryPage>& pages() {
  static std::vector<GalleryPage> list;
  return list;
}

extern const Command kGallery;

int runGallery(const Arguments& args) {
  if (args.size() != 1) return usageError(kGallery, "An output folder is needed.");
  const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(args[0]));
  if (!dir.createDirectory()) return usageError(kGallery, "The output folder cannot be created.");
  // A copy, so sorting leaves the registry alone. Registration order across files is not fixed by
  // the language; sorting by name makes the output order repeatable.
  auto list = galleryPages();
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& page : list) {
    const auto file = dir.getChildFile(juce::String(page.name) + ".png");
    const auto image = page.draw();
    // JUCE's file stream appends to an existing file, so an old PNG would otherwise stay in front
    // of the new one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out)) {
      std::cerr << "Could not write " << file.getFullPathName() << ".\n";
      return 1;
    }
    print(std::string("page.") + page.name, file.getFullPathName().toStdString());
  }
  print("pages", list.size());
  return 0;
}

const Command kGallery{"gallery", "DIR", "draws every widget gallery page into DIR as PNG files", runGallery};
const Registrar registrar{kGallery};
}  // namespace

void registerGalleryPage(const GalleryPage& page) { pages().push_back(page); }

const std::vector<GalleryPage>& galleryPages() { return pages(); }

juce::Image snapshot(juce::Component& component, juce::Colour background) {
  // A component with no size still gets an image of one pixel, since an empty image could not be
  // drawn on.
  juce::Image image(juce::Image::ARGB, std::max(component.getWidth(), 1), std::max(component.getHeight(), 1), true);
  juce::Graphics g(image);
  g.fillAll(background);
  component.paintEntireComponent(g, false);
  return image;
}

void caption(juce::Graphics& g, const juce::String& text, int x, int y, int width) {
  g.setColour(juce::Colour(0xffd9ddd2));
  g.setFont(ui::uiFont(11.0f, false));
  g.drawText(text, x, y, width, 14, juce::Justification::centredLeft, true);
}

}  // namespace corvane::probe
