// ui_probe snapshot HOST W H FILE [toneair] [spacefx] [noinmeter] [nooutmeter] [ID=VALUE]...: the
// live editor at exactly W x H drawn with all its children into FILE as a PNG.
#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/ui_probe/EditorSetup.h"

namespace corvane::probe {
namespace {

extern const Command kSnapshot;

int runSnapshot(const Arguments& args) {
  // The file name comes fourth: take it out and parse the rest as an editor set-up.
  if (args.size() < 4) return usageError(kSnapshot, "A host, a size and a file name are needed.");
  Arguments rest(args);
  const auto path = rest[3];
  rest.erase(rest.begin() + 3);
  EditorSetup setup;
  std::string error;
  if (!setup.parse(rest, 0, error)) return usageError(kSnapshot, error);
  if (!setup.size) return usageError(kSnapshot, "A size is needed.");
  test::EditorHarness harness(setup.host);
  if (!setup.apply(harness, false, error)) return usageError(kSnapshot, error);
  const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
  const auto image = harness.snapshot();
  if (!test::writePng(image, file)) return usageError(kSnapshot, "The file could not be written.");
  print("file", file.getFullPathName().toStdString());
  print("width", image.getWidth());
  print("height", image.getHeight());
  return 0;
}

const Command kSnapshot{"snapshot", "standalone|plugin W H FILE [toneair] [spacefx] [ID=VALUE]...",
                        "the live editor at W x H drawn into a PNG", runSnapshot};
const Registrar registrar{kSnapshot};

}  // namespace
}  // namespace corvane::probe
