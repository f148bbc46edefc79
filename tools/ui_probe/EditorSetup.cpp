#include "tools/ui_probe/EditorSetup.h"

#include <iostream>

namespace corvane::probe {

bool EditorSetup::parse(const Arguments& args, std::size_t first, std::string& error) {
  if (args.size() <= first || !test::parseHost(args[first], host)) {
    error = "A host is needed: standalone or plugin.";
    return false;
  }
  std::size_t i = first + 1;
  long long width = 0;
  long long height = 0;
  if (i + 1 < args.size() && parseInt(args[i], width) && parseInt(args[i + 1], height)) {
    if (width < 1 || height < 1 || width > 10000 || height > 10000) {
      error = "The size must lie between 1 and 10000 pixels each way.";
      return false;
    }
    size = std::make_pair(static_cast<int>(width), static_cast<int>(height));
    i += 2;
  }
  for (; i < args.size(); ++i) {
    const auto& option = args[i];
    const auto equals = option.find('=');
    double value = 0.0;
    if (option == "toneair")
      toneAir = true;
    else if (option == "spacefx")
      spaceFx = true;
    else if (option == "noinmeter")
      inputMeter = false;
    else if (option == "nooutmeter")
      outputMeter = false;
    else if (equals != std::string::npos && equals > 0 && parseDouble(option.substr(equals + 1), value))
      parameters.emplace_back(option.substr(0, equals), static_cast<float>(value));
    else {
      error = "Unknown option \"" + option + "\".";
      return false;
    }
  }
  return true;
}

bool EditorSetup::apply(test::EditorHarness& harness, bool constrained, std::string& error) const {
  for (const auto& [id, value] : parameters) {
    if (harness.processor().parameterState.getParameter(id) == nullptr) {
      error = "No parameter \"" + id + "\".";
      return false;
    }
    harness.setParameter(id.c_str(), value);
  }
  auto& editor = harness.open();
  if (size) {
    if (constrained)
      harness.requestSize(size->first, size->second);
    else
      harness.setSize(size->first, size->second);
  }
  if (!inputMeter || !outputMeter) EditorTestAccess::showMeters(editor, inputMeter, outputMeter);
  if (toneAir) harness.click("toneAirButton");
  if (spaceFx) harness.click("spaceFxButton");
  harness.tick();
  return true;
}

void printLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::cout << line << '\n';
}

}  // namespace corvane::probe
