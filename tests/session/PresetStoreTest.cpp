#include "session/PresetStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/ScopedHome.h"

namespace corvane::session {
namespace {

juce::MemoryBlock bytesOf(const char* text) { return juce::MemoryBlock(text, std::strlen(text)); }

class PresetStoreTest : public ::testing::Test {
 protected:
  juce::File addFile(const juce::String& name, const char* content = "x") {
    auto file = store.folder().getChildFile(name);
    EXPECT_TRUE(file.replaceWithText(content));
    return file;
  }

  test::ScopedHome home;
  PresetStore store = PresetStore::userStore();
};

TEST_F(PresetStoreTest, TheUserFolderIsUnderTheConfigFolderAndIsCreatedOnLookUp) {
  EXPECT_FALSE(home.presetFolder().exists());
  EXPECT_EQ(store.folder(), home.presetFolder());
  EXPECT_TRUE(home.presetFolder().isDirectory());
  EXPECT_TRUE(store.list().isEmpty());
}

TEST(PresetStore, EditionFilterDecidesByTheFirstCaseSensitiveUnitPrefix) {
  const struct {
    const char* name;
    bool belongs;
  } cases[] = {
      {"QRV - Bright", false},
      {"ZK - Bright", false},
      {"YOTA - Bright", false},
      {"PWX - Bright", true},
      {"qrv - Bright", true},
      {"Bright", true},
      {"", true},
      {"QRV -Bright", true},
      {"PWX - ", true},
      {"QRV - ", false},
      {" QRV - Bright", true},
      {"Pwx - Bright", true},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetStore::belongsToThisUnit(c.name), c.belongs) << c.name;
}

TEST_F(PresetStoreTest, ListsOnlyThisEditionsPresetFilesOfTheFolderByPathIgnoringCase) {
  // "_" sorts between upper- and lower-case letters: a case-blind order (the framework's, which
  // folds to upper case) puts it after every letter, a case-sensitive one between "PWX" and "alpha".
  for (const char* name : {"b.cvpreset", "Ax.cvpreset", "_x.cvpreset", "alpha.cvpreset", "QRV - Bright.cvpreset",
                           "PWX - Bright.cvpreset", "qrv - Bright.cvpreset", "notes.txt", "Take.cvpreset.bak"})
    addFile(name);
  ASSERT_TRUE(store.folder().getChildFile("Folder.cvpreset").createDirectory());
  ASSERT_TRUE(store.folder().getChildFile("Folder.cvpreset/Inner.cvpreset").replaceWithText("x"));

  juce::StringArray names;
  for (const auto& file : store.list()) names.add(file.getFileName());
  EXPECT_EQ(names.joinIntoString("|"),
            "alpha.cvpreset|Ax.cvpreset|b.cvpreset|PWX - Bright.cvpreset|qrv - Bright.cvpreset|_x.cvpreset");
}

TEST_F(PresetStoreTest, ReadsARegularFileWholeUpToOneMebibyte) {
  juce::MemoryBlock big(PresetStore::kMaxPresetBytes);
  big.fillWith(0x5a);
  const auto limit = store.folder().getChildFile("limit.cvpreset");
  ASSERT_TRUE(limit.replaceWithData(big.getData(), big.getSize()));
  juce::MemoryBlock read;
  ASSERT_TRUE(PresetStore::read(limit, read));
  EXPECT_EQ(read, big);

  ASSERT_TRUE(PresetStore::read(addFile("small.cvpreset", "state"), read));
  EXPECT_EQ(read, bytesOf("state"));
}

TEST_F(PresetStoreTest, ReadFailsAtOnceForAnythingButASmallRegularFile) {
  const auto fifo = store.folder().getChildFile("fifo.cvpreset");
  ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
  juce::MemoryBlock oversized(PresetStore::kMaxPresetBytes + 1);
  const auto huge = store.folder().getChildFile("huge.cvpreset");
  ASSERT_TRUE(huge.replaceWithData(oversized.getData(), oversized.getSize()));
  const auto folder = store.folder().getChildFile("folder.cvpreset");
  ASSERT_TRUE(folder.createDirectory());
  const auto dangling = store.folder().getChildFile("dangling.cvpreset");
  ASSERT_TRUE(store.folder().getChildFile("gone").createSymbolicLink(dangling, true));

  // A FIFO without a writer would block a plain open for good; the test would hang, not fail.
  for (const auto& file : {fifo, huge, folder, dangling, store.folder().getChildFile("missing.cvpreset")}) {
    juce::MemoryBlock bytes = bytesOf("before");
    EXPECT_FALSE(PresetStore::read(file, bytes)) << file.getFileName();
    EXPECT_EQ(bytes, bytesOf("before")) << file.getFileName();
  }
}

TEST_F(PresetStoreTest, WriteReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  const auto file = addFile("Lead.cvpreset", "old state that is longer");
  ASSERT_TRUE(PresetStore::write(file, bytesOf("new")));
  juce::MemoryBlock read;
  ASSERT_TRUE(PresetStore::read(file, read));
  EXPECT_EQ(read, bytesOf("new"));
  EXPECT_EQ(store.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
            1);
  EXPECT_EQ(store.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(PresetStoreTest, EmptyStateIsAFailedSaveThatKeepsTheUsersPreset) {
  const auto file = addFile("Lead.cvpreset", "the user's preset");
  EXPECT_FALSE(PresetStore::write(file, {}));
  EXPECT_EQ(file.loadFileAsString(), "the user's preset");

  const auto fresh = store.folder().getChildFile("Fresh.cvpreset");
  EXPECT_FALSE(PresetStore::write(fresh, {}));
  EXPECT_FALSE(fresh.exists());
}

TEST_F(PresetStoreTest, WriteFailsIntoAMissingFolderOrOverAFolder) {
  EXPECT_FALSE(PresetStore::write(store.folder().getChildFile("missing/Lead.cvpreset"), bytesOf("s")));
  const auto folder = store.folder().getChildFile("Folder.cvpreset");
  ASSERT_TRUE(folder.createDirectory());
  EXPECT_FALSE(PresetStore::write(folder, bytesOf("s")));
  EXPECT_TRUE(folder.isDirectory());
}

TEST_F(PresetStoreTest, SaveAsProposalsAndTheChosenNamesExtension) {
  const auto other = home.folder().getChildFile("elsewhere");
  EXPECT_EQ(store.proposedSaveAsFile(other.getChildFile("Lead.cvpreset")), other.getChildFile("Lead Copy.cvpreset"));
  EXPECT_EQ(store.proposedSaveAsFile({}), home.presetFolder().getChildFile("My Preset.cvpreset"));

  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {{"Take.wav", "Take.cvpreset"},
               {"Take", "Take.cvpreset"},
               {"Take.cvpreset", "Take.cvpreset"},
               {"Take.CVPRESET", "Take.cvpreset"},
               {"Take.mix.wav", "Take.mix.cvpreset"}};
  for (const auto& c : cases)
    EXPECT_EQ(PresetStore::withPresetExtension(other.getChildFile(c.chosen)), other.getChildFile(c.saved)) << c.chosen;
}

}  // namespace
}  // namespace corvane::session
