// Files and folders written whole or not at all, and what is left when a
// step fails.

#include "record/atomic_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/path_text.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ErrorWords;
using testing::FileError;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Mode;
using testing::Names;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

TEST(WriteFileAtomic, WritesAndReplacesPrivately) {
  TempFolder tmp;
  const auto file = tmp.path() / "readback.json";
  std::string err;
  ASSERT_TRUE(WriteFileAtomic(file, "first", &err)) << err;
  ASSERT_TRUE(WriteFileAtomic(file, std::string("se\0cond", 7), &err)) << err;
  EXPECT_EQ(ReadAll(file), std::string("se\0cond", 7));
  if (testing::KeepsPrivacy()) {
    EXPECT_EQ(Mode(file), 0600u);
  }
  EXPECT_THAT(Names(tmp.path()), ElementsAre("readback.json"));  // no temporary left
}

TEST(WriteFileAtomic, AFailedStepLeavesTheOldFileAndNoTemporary) {
  TempFolder tmp;
  WriteAll(tmp.path() / "plain", "a file, not a folder");
  fs::create_directory(tmp.path() / "taken");
  WriteAll(tmp.path() / "taken" / "inside", "x");
  struct Case {
    const char* what;
    fs::path file;
    FileError reason;
  };
  const Case cases[] = {
      {"parent is a file", tmp.path() / "plain" / "x.json", FileError::kParentIsAFile},
      {"parent is missing", tmp.path() / "missing" / "x.json", FileError::kNoFolder},
      {"name too long", tmp.path() / std::string(300, 'n'), FileError::kNameTooLong},
      {"target is a folder", tmp.path() / "taken", FileError::kTargetIsAFolder},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(c.file, "new", &err)) << c.what;
    EXPECT_THAT(err, HasSubstr(ErrorWords(c.reason))) << c.what;
  }
  EXPECT_THAT(Names(tmp.path()), ElementsAre("plain", "taken"));
  EXPECT_THAT(Names(tmp.path() / "taken"), ElementsAre("inside"));
  EXPECT_EQ(ReadAll(tmp.path() / "plain"), "a file, not a folder");
}

TEST(FolderBuilder, NothingAtTheFinalNameUntilPublished) {
  TempFolder tmp;
  const auto parent = tmp.path() / "data" / "nivar-wizard" / "backups";
  std::string err;
  auto b = FolderBuilder::Begin(parent, "Bar-SN1-20261215T191444Z", &err);
  ASSERT_TRUE(b) << err;
  const bool modes = testing::KeepsPrivacy();  // not under wine
  if (modes) {
    EXPECT_EQ(Mode(tmp.path() / "data"), 0700u);
    EXPECT_EQ(Mode(parent), 0700u);
  }
  ASSERT_TRUE(b->Add("manifest.json", "{}", &err)) << err;
  ASSERT_TRUE(b->Add("startup/11.json", "[]", &err)) << err;
  ASSERT_TRUE(b->Add("startup/21.json", "{}", &err)) << err;
  // Only a hidden temporary so far.
  const auto names = Names(parent);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".Bar-SN1-20261215T191444Z.tmp-", 0), 0u) << names[0];

  const auto published = b->Publish(&err);
  ASSERT_TRUE(published) << err;
  EXPECT_EQ(*published, parent / "Bar-SN1-20261215T191444Z");
  EXPECT_THAT(Names(parent), ElementsAre("Bar-SN1-20261215T191444Z"));
  EXPECT_THAT(Names(*published), ElementsAre("manifest.json", "startup"));
  EXPECT_THAT(Names(*published / "startup"), ElementsAre("11.json", "21.json"));
  EXPECT_EQ(ReadAll(*published / "startup" / "11.json"), "[]");
  if (modes) {
    EXPECT_EQ(Mode(*published), 0700u);
    EXPECT_EQ(Mode(*published / "startup"), 0700u);
    EXPECT_EQ(Mode(*published / "manifest.json"), 0600u);
  }
  // Published means finished.
  EXPECT_FALSE(b->Add("late.json", "{}", &err));
  EXPECT_FALSE(b->Publish(&err));
}

TEST(FolderBuilder, ATakenNameGetsANumber) {
  TempFolder tmp;
  // An empty folder that rename(2) would silently replace counts as taken.
  fs::create_directory(tmp.path() / "job");
  WriteAll(tmp.path() / "job-2", "a file");
  std::string err;
  std::vector<std::string> finals;
  for (int i = 0; i < 2; ++i) {
    auto b = FolderBuilder::Begin(tmp.path(), "job", &err);
    ASSERT_TRUE(b) << err;
    ASSERT_TRUE(b->Add("n", std::to_string(i), &err)) << err;
    const auto published = b->Publish(&err);
    ASSERT_TRUE(published) << err;
    finals.push_back(TextOf(published->filename()));
  }
  EXPECT_THAT(finals, ElementsAre("job-3", "job-4"));
  EXPECT_THAT(Names(tmp.path() / "job"), IsEmpty());
  EXPECT_EQ(ReadAll(tmp.path() / "job-4" / "n"), "1");
}

TEST(FolderBuilder, AbandonedOrFailedLeavesNothing) {
  TempFolder tmp;
  std::string err;
  {
    auto b = FolderBuilder::Begin(tmp.path(), "job", &err);
    ASSERT_TRUE(b) << err;
    ASSERT_TRUE(b->Add("a", "x", &err));
    FolderBuilder moved = std::move(*b);  // the moved-from one must not remove it
    // This destroys the moved-from builder. Had the move left it owning the temporary folder, its
    // destructor would delete the files that `moved` still needs.
    b.reset();
    EXPECT_EQ(Names(tmp.path()).size(), 1u);
    // `moved` goes out of scope unpublished.
  }
  EXPECT_THAT(Names(tmp.path()), IsEmpty());

  // The temporary folder vanishes under the builder (another program
  // cleaning up): Publish says so and nothing appears at the final name.
  auto b = FolderBuilder::Begin(tmp.path(), "job", &err);
  ASSERT_TRUE(b) << err;
  // The temporary is the only entry in the folder, so the first name listed is the right one.
  fs::remove_all(tmp.path() / Names(tmp.path()).at(0));
  EXPECT_FALSE(b->Add("a", "x", &err));
  EXPECT_FALSE(b->Publish(&err));
  EXPECT_THAT(err, HasSubstr("No such file or directory"));
  EXPECT_THAT(Names(tmp.path()), IsEmpty());
}

TEST(FolderBuilder, RefusesWhatItCannotMake) {
  TempFolder tmp;
  WriteAll(tmp.path() / "plain", "x");
  std::string err;
  EXPECT_FALSE(FolderBuilder::Begin(tmp.path() / "plain" / "backups", "job", &err));
  EXPECT_THAT(err, HasSubstr("Not a directory"));
  for (const char* name : {"", ".", "..", "a/b", "/abs"})
    EXPECT_FALSE(FolderBuilder::Begin(tmp.path(), name, &err)) << name;
  EXPECT_FALSE(FolderBuilder::Begin(tmp.path(), std::string(250, 'n'), &err));
  EXPECT_THAT(err, HasSubstr(ErrorWords(FileError::kNameTooLong)));

  auto b = FolderBuilder::Begin(tmp.path(), "job", &err);
  ASSERT_TRUE(b) << err;
  for (const char* bad : {"../escape", "/etc/x", "a/../../b", "", "a//b/."})
    EXPECT_FALSE(b->Add(bad, "x", &err)) << bad;
  ASSERT_TRUE(b->Add("a", "x", &err));
  EXPECT_FALSE(b->Add("a", "again", &err));   // one write per file
  EXPECT_THAT(Names(tmp.path()).size(), 2u);  // "plain" and the temporary
}

}  // namespace
}  // namespace nivar

namespace nivar {
namespace {

// A save cut short (the wizard killed, the power gone) leaves the old file
// or the new one, whole: the writer is killed as it starts a write, several
// times over, and each time the file holds one whole version.
TEST(WriteFileAtomic, AKilledSaveLeavesAWholeFile) {
  testing::TempFolder tmp;
  const fs::path file = tmp.path() / PathOf("Zoë Müller") / "draft.json";
  std::string err;
  ASSERT_TRUE(MakeFolders(file.parent_path(), &err)) << err;
  constexpr std::size_t kSize = 4u << 20;  // long enough to be caught mid-write
  ASSERT_TRUE(WriteFileAtomic(file, std::string(kSize, 'A'), &err)) << err;
  for (int round = 0; round < 5; ++round) {
    auto child = testing::StartChild(NIVAR_ATOMIC_WRITER, {TextOf(file), std::to_string(kSize)});
    ASSERT_TRUE(child);
    // Killed just as its (round+1)th write begins.
    for (int started = 0; started <= round; ++started) {
      const auto line = child->ReadLine();
      ASSERT_TRUE(line && line->rfind("writing ", 0) == 0) << line.value_or("(ended)");
    }
    child->Kill();
    const std::string bytes = testing::ReadAll(file);
    ASSERT_EQ(bytes.size(), kSize) << "round " << round;
    EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos) << "round " << round;
  }
}

}  // namespace
}  // namespace nivar
