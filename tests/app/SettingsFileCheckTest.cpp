/*
 * Creates one file-system entry of each kind in a temporary folder and compares the reason for
 * refusing it with the exact text, an empty reason meaning that the file may be read. The entries
 * share the folder and are made in table order, so a later row can use what an earlier one left
 * there. A separate test fixes the wording of the notice built around a reason.
 */
#include "app/SettingsFileCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// A settings file that is a FIFO blocked the start for good, and one of 300,000 keys held it for
// minutes: only a readable regular file of at most 1 MiB is read; everything else is named.
TEST(SettingsFileCheck, ReadsOnlyARegularFileOfSettingsSize) {
  // Cleans up in its destructor, because a failing ASSERT returns from the test early.
  struct Folder {
    juce::File file = juce::File::createTempFile("settings-check");
    ~Folder() {
      (void)::chmod(file.getChildFile("locked.settings").getFullPathName().toRawUTF8(), 0600);
      (void)file.deleteRecursively();
    }
  } scratch;
  const auto folder = scratch.file;
  // createTempFile only picks an unused name, so the folder still has to be made.
  ASSERT_TRUE(folder.createDirectory());
  const auto at = [&folder](const char* name) { return folder.getChildFile(name); };
  const auto sized = [&at](const char* name, juce::int64 bytes) {
    juce::MemoryBlock block(static_cast<std::size_t>(bytes));
    EXPECT_TRUE(at(name).replaceWithData(block.getData(), block.getSize()));
    return at(name);
  };
  // The target is stored as written and resolved from the link's own folder, so "small.settings"
  // reaches the file of the earlier row. It need not exist, which lets the dangling link and the
  // loop be made.
  const auto link = [&at](const char* target, const char* name) {
    EXPECT_EQ(::symlink(target, at(name).getFullPathName().toRawUTF8()), 0);
    return at(name);
  };
  struct Row {
    const char* what;
    std::function<juce::File()> make;
    const char* refusal;  // empty: read
  };
  // The limit is inclusive: 1,048,576 bytes are read and 1,048,577 are refused.
  const Row rows[] = {
      {"missing", [&] { return at("missing.settings"); }, ""},
      {"small", [&] { return sized("small.settings", 200); }, ""},
      {"exactly 1 MiB", [&] { return sized("limit.settings", SettingsFileCheck::kMaxBytes); }, ""},
      {"a link to a small file", [&] { return link("small.settings", "linked.settings"); }, ""},
      {"1 MiB and a byte", [&] { return sized("big.settings", SettingsFileCheck::kMaxBytes + 1); },
       "it holds 1048577 bytes, more than the 1 MiB a settings file may have"},
      {"a FIFO",
       [&] {
         // Nothing opens the writing end, so a check that opened this for reading in blocking mode
         // would hang the test.
         EXPECT_EQ(::mkfifo(at("fifo.settings").getFullPathName().toRawUTF8(), 0600), 0);
         return at("fifo.settings");
       },
       "it is a FIFO, not a regular file"},
      {"a folder",
       [&] {
         EXPECT_TRUE(at("folder.settings").createDirectory());
         return at("folder.settings");
       },
       "it is a folder, not a regular file"},
      {"a link to a device", [&] { return link("/dev/zero", "zero.settings"); }, "it is a device, not a regular file"},
      {"a link loop", [&] { return link("loop.settings", "loop.settings"); }, "it is a link loop"},
      {"a dangling link", [&] { return link("gone.settings", "dangling.settings"); }, "it is a link to nothing"},
      {"unreadable",
       [&] {
         // Written before its mode is cleared, and only 10 bytes long, so size cannot be the
         // reason for the refusal.
         const auto file = sized("locked.settings", 10);
         EXPECT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0), 0);
         return file;
       },
       "it is not readable"},
  };
  for (const auto& row : rows) {
    const auto file = row.make();
    if (juce::String(row.what) == "unreadable" && ::geteuid() == 0) {
      std::printf("skipped \"%s\": running as root, which reads a file whatever its mode says\n", row.what);
      continue;
    }
    EXPECT_EQ(SettingsFileCheck::refusal(file), row.refusal) << row.what;
  }
}

TEST(SettingsFileCheck, NoticeNamesTheFileAndWhy) {
  EXPECT_EQ(SettingsFileCheck::notice(juce::File("/home/u/.Corvane Audio Melodrix/Corvane Audio Melodrix.settings"),
                                      "it is a FIFO, not a regular file"),
            "not reading the settings file \"/home/u/.Corvane Audio Melodrix/Corvane Audio Melodrix.settings\": it is "
            "a FIFO, not a regular file; starting with default settings and leaving the file as it is");
}

}  // namespace
