// A plug-in loaded by a process without a display names none while it is loaded, so that the
// framework does not fall back to ":0.0"; a process with a display keeps its own.
#include "app/HeadlessHostDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> display() {
  const char* value = std::getenv("DISPLAY");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void setDisplay(const std::optional<std::string>& value) {
  if (value)
    setenv("DISPLAY", value->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST(HeadlessHostDisplay, NamesNoDisplayWhileLoadedIntoAProcessWithoutOne) {
  const auto outside = display();
  const struct {
    std::optional<std::string> before;
    std::string whileLoaded;
  } cases[] = {{std::nullopt, HeadlessHostDisplay::kNoDisplay}, {"", HeadlessHostDisplay::kNoDisplay}, {":7", ":7"}};
  for (const auto& c : cases) {
    setDisplay(c.before);
    {
      const HeadlessHostDisplay guard;
      EXPECT_EQ(display(), c.whileLoaded) << c.before.value_or("(unset)");
    }
    EXPECT_EQ(display(), c.before) << c.before.value_or("(unset)");
  }
  setDisplay(outside);
}

}  // namespace
