/*
 * Checks that refersToSameFile recognises the source under whatever path leads to it, be it
 * another letter case, a linked folder, a parent step or a link, and that another file or a name
 * not yet taken is not mistaken for it.
 */
#include "io/SameFileCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/io/ExportTestFolder.h"

namespace {

using corvane::io::refersToSameFile;
using corvane::test::ExportTestFolder;

TEST(SameFileCheck, ANameThatReachesTheSourceAnyWayIsTheSource) {
  ExportTestFolder folder;
  const juce::File source = folder.file("take.wav");
  ASSERT_TRUE(source.replaceWithText("audio"));
  folder.file("real").createDirectory();
  const juce::File inner = folder.file("real").getChildFile("inner.wav");
  ASSERT_TRUE(inner.replaceWithText("other audio"));
  const auto path = [&folder](const char* name) { return folder.file(name).getFullPathName(); };
  // This link points back at the scratch folder itself, so linked/take.wav reaches take.wav.
  ASSERT_EQ(::symlink(folder.file("").getFullPathName().toRawUTF8(), path("linked").toRawUTF8()), 0);
  ASSERT_EQ(::symlink(source.getFullPathName().toRawUTF8(), path("alias.wav").toRawUTF8()), 0);
  // A hard link is a second directory entry for the same inode, so resolving its path never leads
  // to take.wav; only the file's identity shows the match.
  ASSERT_EQ(::link(source.getFullPathName().toRawUTF8(), path("hard.wav").toRawUTF8()), 0);

  struct Row {
    juce::File target;
    bool same;
  };
  const Row rows[] = {
      {source, true},
      {folder.file("TAKE.WAV"), true},  // the same name in another case, even where case matters
      {folder.file("linked").getChildFile("take.wav"), true},
      {folder.file("real").getChildFile("..").getChildFile("take.wav"), true},
      {folder.file("alias.wav"), true},
      {folder.file("hard.wav"), true},
      {folder.file("linked").getChildFile("new.wav"), false},
      {folder.file("new.wav"), false},
      {inner, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(refersToSameFile(source, row.target), row.same) << row.target.getFullPathName();
}

}  // namespace
