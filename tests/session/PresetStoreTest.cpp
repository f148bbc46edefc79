/*
 * Checks the preset store on real files: where the user folder is, which entries it lists and in
 * what order, how presets are read and written, and what a failed save reports. The fixture pairs
 * a home folder of its own with a store opened on it, and the tests fill that folder with ordinary
 * files, links, FIFOs and folders. Listing and reading are tied together: an entry that is listed
 * must also load. Writing is judged by the result it returns and by what remains on disk.
 */
#include "session/PresetStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "tests/support/ScopedHome.h"

namespace corvane::session {
namespace {

// The terminating zero is left out, so "state" gives 5 bytes, the same as the file content that
// addFile writes.
juce::MemoryBlock bytesOf(const char* text) { return juce::MemoryBlock(text, std::strlen(text)); }

class PresetStoreTest : public ::testing::Test {
 protected:
  // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
  // that returns a file cannot do.
  juce::File addFile(const juce::String& name, const char* content = "x") {
    auto file = store.folder().getChildFile(name);
    EXPECT_TRUE(file.replaceWithText(content));
    return file;
  }

  // Must stay declared before the store: members are built in this order, so the home is in place
  // when userStore() runs, and it is torn down after the store.
  test::ScopedHome home;
  PresetStore store = PresetStore::userStore();
};

TEST_F(PresetStoreTest, TheUserFolderIsUnderTheConfigFolderAndIsCreatedOnLookUp) {
  // Has to come before the first call of store.folder(), since that call creates the folder.
  EXPECT_FALSE(home.presetFolder().exists());
  EXPECT_EQ(store.folder(), home.presetFolder());
  EXPECT_TRUE(home.presetFolder().isDirectory());
  EXPECT_TRUE(store.list().isEmpty());
}

// The prefix counts only when it is complete and at the very start, with the space, hyphen and
// space after it. "QRV -Bright" and " QRV - Bright" therefore belong, while "QRV - " with nothing
// after it does not. An unknown prefix such as "Pwx - " is treated as part of an ordinary name.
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
  // A folder that carries the preset extension, with a preset inside it: neither may be listed, so
  // the list must skip folders and must not descend into them.
  ASSERT_TRUE(store.folder().getChildFile("Folder.cvpreset").createDirectory());
  ASSERT_TRUE(store.folder().getChildFile("Folder.cvpreset/Inner.cvpreset").replaceWithText("x"));

  juce::StringArray names;
  for (const auto& file : store.list()) names.add(file.getFileName());
  // Six of the nine files remain. The two without the right final extension and the one with
  // another edition's prefix drop out, while "qrv - Bright" stays because the prefix check
  // respects case. "alpha" precedes "Ax" because l sorts before x once case is ignored.
  EXPECT_EQ(names.joinIntoString("|"),
            "alpha.cvpreset|Ax.cvpreset|b.cvpreset|PWX - Bright.cvpreset|qrv - Bright.cvpreset|_x.cvpreset");
}

// A FIFO, a link to a device and a link loop named "*.cvpreset" were offered in the list, and
// choosing one could only fail: the list offers what the loader accepts and nothing else.
TEST_F(PresetStoreTest, ListOffersNoEntryThatCanNeverLoad) {
  const auto folder = store.folder();
  const auto path = [&folder](const char* name) { return folder.getChildFile(name).getFullPathName(); };
  addFile("Lead.cvpreset", "state");
  // Only the size matters, so the content is not set. A file of exactly the limit must be listed,
  // and one that is a single byte larger must not.
  juce::MemoryBlock limit(PresetStore::kMaxPresetBytes);
  ASSERT_TRUE(folder.getChildFile("Limit.cvpreset").replaceWithData(limit.getData(), limit.getSize()));
  juce::MemoryBlock oversized(PresetStore::kMaxPresetBytes + 1);
  ASSERT_TRUE(folder.getChildFile("Huge.cvpreset").replaceWithData(oversized.getData(), oversized.getSize()));
  ASSERT_EQ(::mkfifo(path("Fifo.cvpreset").toRawUTF8(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", path("Zero.cvpreset").toRawUTF8()), 0);
  // The link targets are relative, so the system resolves them against the folder that holds the
  // link. This one points to itself, and the next two point to each other.
  ASSERT_EQ(::symlink("Self.cvpreset", path("Self.cvpreset").toRawUTF8()), 0);
  ASSERT_EQ(::symlink("LoopB.cvpreset", path("LoopA.cvpreset").toRawUTF8()), 0);
  ASSERT_EQ(::symlink("LoopA.cvpreset", path("LoopB.cvpreset").toRawUTF8()), 0);
  ASSERT_EQ(::symlink("Gone.cvpreset", path("Dangling.cvpreset").toRawUTF8()), 0);
  // The size limit has to be applied to the file behind a link, not to the link, which is tiny
  // itself. The link to Lead below shows that a link to a good preset is still offered.
  ASSERT_EQ(::symlink("Huge.cvpreset", path("ToHuge.cvpreset").toRawUTF8()), 0);
  ASSERT_EQ(::symlink("Lead.cvpreset", path("ToLead.cvpreset").toRawUTF8()), 0);

  juce::StringArray names;
  for (const auto& file : store.list()) {
    names.add(file.getFileName());
    juce::MemoryBlock bytes;
    EXPECT_TRUE(PresetStore::read(file, bytes)) << file.getFileName();  // every listed entry loads
  }
  EXPECT_EQ(names.joinIntoString("|"), "Lead.cvpreset|Limit.cvpreset|ToLead.cvpreset");
}

TEST(PresetStore, SaveFailedMessageNamesTheCause) {
  using Failure = PresetStore::SaveFailure;
  // Several system errors share one cause, for example a full disk and a used-up quota. Zero and
  // codes without a cause of their own fall to other.
  const struct {
    int systemError;
    Failure failure;
  } errors[] = {{EACCES, Failure::folderReadOnly},
                {EPERM, Failure::folderReadOnly},
                {EROFS, Failure::folderReadOnly},
                {ENOENT, Failure::folderMissing},
                {ENOTDIR, Failure::folderNotAFolder},
                {EISDIR, Failure::targetIsFolder},
                {ENOSPC, Failure::diskFull},
                {EDQUOT, Failure::diskFull},
                {EIO, Failure::other},
                {0, Failure::other}};
  for (const auto& e : errors) EXPECT_EQ(PresetStore::failureFor(e.systemError), e.failure) << e.systemError;

  // Only the file name appears in the messages, not the folder it is in.
  const juce::File file("/presets/Lead.cvpreset");
  // Only the failure other quotes the system's own text for the error code. The failure none gives
  // the bare sentence without a cause, the form that the failed-save test below rules out.
  const struct {
    Failure failure;
    int systemError;
    const char* message;
  } texts[] = {
      {Failure::noState, 0, "Could not write \"Lead.cvpreset\": there is no state to save."},
      {Failure::targetIsFolder, 0, "Could not write \"Lead.cvpreset\": it is a folder."},
      {Failure::folderMissing, ENOENT, "Could not write \"Lead.cvpreset\": the preset folder does not exist."},
      {Failure::folderNotAFolder, ENOTDIR, "Could not write \"Lead.cvpreset\": the preset folder is not a folder."},
      {Failure::folderReadOnly, EACCES, "Could not write \"Lead.cvpreset\": the preset folder is read-only."},
      {Failure::diskFull, ENOSPC, "Could not write \"Lead.cvpreset\": the disk is full."},
      {Failure::other, EIO, "Could not write \"Lead.cvpreset\": the system reported \"Input/output error\"."},
      {Failure::none, 0, "Could not write \"Lead.cvpreset\"."},
  };
  for (const auto& t : texts)
    EXPECT_EQ(PresetStore::saveFailedMessage(file, {t.failure, t.systemError}), t.message) << t.message;
}

// A failed save said only "Could not write": each way the folder can refuse the file is told apart,
// the file is left as it was and no temporary file stays behind.
TEST_F(PresetStoreTest, FailedSaveSaysWhyAndLeavesEverythingAsItWas) {
  using Failure = PresetStore::SaveFailure;
  const auto base = home.folder().getChildFile("saves");
  ASSERT_TRUE(base.createDirectory());
  // The set-up is a function so that it runs when its row's turn comes, just before the entries
  // are counted, and not while the table is built.
  struct Row {
    const char* what;
    std::function<juce::File()> arrange;  // returns the target
    juce::MemoryBlock bytes;
    Failure failure;
  };
  const Row rows[] = {
      {"empty state", [&] { return base.getChildFile("Empty.cvpreset"); }, {}, Failure::noState},
      {"a folder of the preset's name",
       [&] {
         // The target is itself a folder, so its parent is a normal writable folder and the
         // refusal can only come from the target.
         const auto target = base.getChildFile("Folder.cvpreset");
         EXPECT_TRUE(target.createDirectory());
         return target;
       },
       bytesOf("s"), Failure::targetIsFolder},
      {"no folder", [&] { return base.getChildFile("missing/Lead.cvpreset"); }, bytesOf("s"), Failure::folderMissing},
      {"a file where the folder should be",
       [&] {
         EXPECT_TRUE(base.getChildFile("Presets").replaceWithText("not a folder"));
         return base.getChildFile("Presets/Lead.cvpreset");
       },
       bytesOf("s"), Failure::folderNotAFolder},
      {"a read-only folder",
       [&] {
         const auto folder = base.getChildFile("ReadOnly");
         EXPECT_TRUE(folder.createDirectory());
         // The file must be written before the mode changes, because mode 0555 lets nobody but
         // root create entries in the folder.
         EXPECT_TRUE(folder.getChildFile("Lead.cvpreset").replaceWithText("kept"));
         EXPECT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
         return folder.getChildFile("Lead.cvpreset");
       },
       bytesOf("s"), Failure::folderReadOnly},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Runs even for the row that is skipped under root, so the folder whose mode is restored after
    // the loop exists in either case.
    const auto target = row.arrange();
    if (row.failure == Failure::folderReadOnly && ::geteuid() == 0) {
      // Root writes into a folder whatever its mode says; the errors' table covers the mapping.
      std::printf("skipped \"%s\": running as root, which ignores the folder's mode\n", row.what);
      continue;
    }
    const auto folder = target.getParentDirectory();
    // Counted after the set-up and before the write, so that a temporary file left by the failed
    // save shows up as one entry more. Where the parent is missing or is a file there is nothing
    // to count, and the later comparison is skipped.
    const int entriesBefore =
        folder.isDirectory() ? folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) : 0;
    const auto contentBefore = target.existsAsFile() ? target.loadFileAsString() : juce::String();
    const auto result = PresetStore::write(target, row.bytes);
    EXPECT_EQ(result.failure, row.failure);
    // A message that ends right after the quoted file name is the one without a cause, so this
    // demands that some reason follows it.
    EXPECT_FALSE(PresetStore::saveFailedMessage(target, result).endsWith("\"" + target.getFileName() + "\"."));
    if (folder.isDirectory()) {
      EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), entriesBefore);
    }
    // Only the read-only row has an existing file as its target; its text "kept" must survive the
    // refused save.
    if (target.existsAsFile()) {
      EXPECT_EQ(target.loadFileAsString(), contentBefore);
    }
  }
  (void)::chmod(base.getChildFile("ReadOnly").getFullPathName().toRawUTF8(), 0755);
}

TEST_F(PresetStoreTest, ReadsARegularFileWholeUpToOneMebibyte) {
  juce::MemoryBlock big(PresetStore::kMaxPresetBytes);
  // A known fill byte gives the comparison after the read something definite to match over the
  // whole length.
  big.fillWith(0x5a);
  const auto limit = store.folder().getChildFile("limit.cvpreset");
  ASSERT_TRUE(limit.replaceWithData(big.getData(), big.getSize()));
  juce::MemoryBlock read;
  ASSERT_TRUE(PresetStore::read(limit, read));
  EXPECT_EQ(read, big);

  // Reads into the block that still holds the large file, so the result must be replaced and
  // shrunk to 5 bytes, not merely overwritten at its start.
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
  // The link is made to a file that was never created, so the link exists but leads nowhere.
  ASSERT_TRUE(store.folder().getChildFile("gone").createSymbolicLink(dangling, true));

  // A FIFO without a writer would block a plain open for good; the test would hang, not fail.
  for (const auto& file : {fifo, huge, folder, dangling, store.folder().getChildFile("missing.cvpreset")}) {
    // Filled beforehand to show that a failed read leaves the caller's block as it was, neither
    // emptied nor partly written.
    juce::MemoryBlock bytes = bytesOf("before");
    EXPECT_FALSE(PresetStore::read(file, bytes)) << file.getFileName();
    EXPECT_EQ(bytes, bytesOf("before")) << file.getFileName();
  }
}

TEST_F(PresetStoreTest, WriteReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  // The old content is longer than the new, so a write over the old bytes without cutting the file
  // would leave a tail behind and fail the comparison.
  const auto file = addFile("Lead.cvpreset", "old state that is longer");
  ASSERT_TRUE(PresetStore::write(file, bytesOf("new")).saved());
  juce::MemoryBlock read;
  ASSERT_TRUE(PresetStore::read(file, read));
  EXPECT_EQ(read, bytesOf("new"));
  EXPECT_EQ(store.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
            1);
  // The count above leaves hidden files out and this one includes them, so a temporary file with a
  // leading dot would be noticed here.
  EXPECT_EQ(store.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(PresetStoreTest, EmptyStateIsAFailedSaveThatKeepsTheUsersPreset) {
  const auto file = addFile("Lead.cvpreset", "the user's preset");
  // An empty block is refused before it can replace anything; otherwise a failed state export
  // would wipe a good preset.
  EXPECT_FALSE(PresetStore::write(file, {}).saved());
  EXPECT_EQ(file.loadFileAsString(), "the user's preset");

  // The same refusal without an earlier file: no empty preset may appear in the folder.
  const auto fresh = store.folder().getChildFile("Fresh.cvpreset");
  EXPECT_FALSE(PresetStore::write(fresh, {}).saved());
  EXPECT_FALSE(fresh.exists());
}

TEST_F(PresetStoreTest, WriteFailsIntoAMissingFolderOrOverAFolder) {
  // The missing parent is not created by the save; the write simply fails.
  EXPECT_FALSE(PresetStore::write(store.folder().getChildFile("missing/Lead.cvpreset"), bytesOf("s")).saved());
  const auto folder = store.folder().getChildFile("Folder.cvpreset");
  ASSERT_TRUE(folder.createDirectory());
  EXPECT_FALSE(PresetStore::write(folder, bytesOf("s")).saved());
  EXPECT_TRUE(folder.isDirectory());
}

TEST_F(PresetStoreTest, SaveAsProposalsAndTheChosenNamesExtension) {
  // This folder is never created, as proposals and extension changes only work on paths.
  const auto other = home.folder().getChildFile("elsewhere");
  // With a current preset, the proposal stays in that preset's folder and adds " Copy" to its
  // name. With none, it falls back to a default name in the user's preset folder.
  EXPECT_EQ(store.proposedSaveAsFile(other.getChildFile("Lead.cvpreset")), other.getChildFile("Lead Copy.cvpreset"));
  EXPECT_EQ(store.proposedSaveAsFile({}), home.presetFolder().getChildFile("My Preset.cvpreset"));

  // Only the last extension is replaced, so "Take.mix.wav" keeps its "mix", and a name without an
  // extension gains one. An upper-case extension is brought to the lower-case form.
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
