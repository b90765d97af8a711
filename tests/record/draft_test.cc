// The draft file: what is written reads back the same, what is not a whole
// draft of this gateway is never taken, and such a file is set aside rather
// than lost.

#include "record/draft.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/path_text.h"
#include "record/draft_store.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/temp_folder.h"

namespace nivar {
namespace {

using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

// Exercises drafts as JSON text, as a file name made from a gateway's identity, and as files in a
// DraftStore folder. Sample supplies the draft that the tests save, compare and damage, and its
// identity is the key the store looks under. The tests for unusable files save first, so that the
// folder exists, then swap what lies under the name and load again. Load takes the current time as
// an argument; passing this fixed instant makes the name of a file set aside predictable.
constexpr std::time_t kNow = 1797362084;  // 2026-12-15T19:14:44Z

// Holds what a round trip could lose: letters beyond ASCII, a quote and a line break that JSON
// must escape, and an empty gateway value.
Draft Sample() {
  Draft d;
  d.identity = {"NV-0042", "a4:cf:12:00:00:01"};
  d.saved = kNow;
  d.pages.push_back({"Plant", {{"name", "Plant Name", "Kühlhaus Süd", "Cold store"}}});
  d.pages.push_back(
      {"IP address",
       {{"mode", "Addressing", "Static", "Dynamic"}, {"ip", "IP address", "192.168.1.50", ""}}});
  d.controllers.push_back(
      {1, 2, 7, "S-77", "Freezer", {{"name", "Freezer: name", "Freezer \"B\"\n", "Freezer"}}});
  return d;
}

TEST(Draft, ReadsBackWhatWasWritten) {
  const Draft d = Sample();
  Draft back;
  std::string err;
  ASSERT_TRUE(ReadDraft(DraftJson(d), &back, &err)) << err;
  EXPECT_EQ(back, d);
  EXPECT_FALSE(back.empty());
  EXPECT_TRUE(Draft{}.empty());
}

// A crash without an atomic rename, or a copy cut short, leaves a prefix.
TEST(Draft, NoCutOffFileIsTaken) {
  const std::string text = DraftJson(Sample());
  // The loop stops before the last closing brace, since a prefix that keeps this brace is still a
  // complete object.
  const std::size_t end = text.rfind('}');
  for (std::size_t n = 0; n < end; ++n) {
    // Made anew for each prefix, so a reason left by an earlier one cannot satisfy the check on
    // err.
    Draft out;
    std::string err;
    EXPECT_FALSE(ReadDraft(text.substr(0, n), &out, &err)) << n;
    EXPECT_FALSE(err.empty()) << n;
  }
}

TEST(Draft, RefusesWhatIsNotADraftOfThisForm) {
  const std::string big_text(kMaxDraftText + 1, 'x');
  std::string many_controllers = R"({"format":"nivar-wizard-draft","version":1,"serial_code":"a",)"
                                 R"("mac":"b","saved_epoch":1,"pages":[],"controllers":[)";
  // The <= makes one controller more than the limit allows.
  for (std::size_t i = 0; i <= kMaxDraftControllers; ++i)
    many_controllers += std::string(i ? "," : "") +
                        R"({"group":0,"slot":0,"position":1,"serial":"","name":"","fields":[]})";
  many_controllers += "]}";

  // Puts a valid head before the members, so that the refusal comes from the part under test and
  // not from format, version or identity.
  const auto with = [](const std::string& members) {
    return R"({"format":"nivar-wizard-draft","version":1,"serial_code":"a","mac":"b",)"
           R"("saved_epoch":1,)" +
           members + "}";
  };
  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // a part of the reason
  };
  // Some rows also fix which fault is named first: the one with version 2 lacks a serial code too,
  // yet the version must be the reason. The last row is all blanks and must be refused for its
  // size, not as cut off.
  const Case cases[] = {
      {"empty", "", "cut off"},
      {"not JSON", "\x01\x02garbage", "cut off"},
      {"an array", "[]", "not a draft"},
      {"another program's", R"({"format":"other","version":1})", "not written by this wizard"},
      {"another version", R"({"format":"nivar-wizard-draft","version":2})", "another version"},
      {"no identity", R"({"format":"nivar-wizard-draft","version":1})", "serial_code"},
      {"no pages", with(R"("controllers":[])"), "pages"},
      {"a field without key",
       with(R"("pages":[{"page":"Plant","fields":[{"key":"","label":"","value":"",)"
            R"("gateway":""}]}],"controllers":[])"),
       "no key"},
      {"a number as value",
       with(R"("pages":[{"page":"Plant","fields":[{"key":"k","label":"","value":5,)"
            R"("gateway":""}]}],"controllers":[])"),
       "\"value\""},
      {"a group out of range",
       with(R"("pages":[],"controllers":[{"group":5,"slot":0,"position":1,"serial":"",)"
            R"("name":"","fields":[]}])"),
       "\"group\""},
      {"a negative slot",
       with(R"("pages":[],"controllers":[{"group":0,"slot":-1,"position":1,"serial":"",)"
            R"("name":"","fields":[]}])"),
       "\"slot\""},
      {"a text too long",
       with(R"("pages":[{"page":")" + big_text + R"(","fields":[]}],"controllers":[])"),
       "too long"},
      {"too many controllers", many_controllers, "too many controllers"},
      {"larger than the cap", std::string(kMaxDraftBytes + 1, ' '), "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    Draft out;
    std::string err;
    EXPECT_FALSE(ReadDraft(c.text, &out, &err)) << c.what;
    // Without this a case could pass because some other check refused it.
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
  }
}

// The name has to be a single path component. Colons, which Windows does not allow in file names,
// become underscores, and the dots and slashes of "../../etc" drop away, so a serial code cannot
// lead out of the folder.
TEST(Draft, FileNameIsSafeAndPerGateway) {
  EXPECT_EQ(DraftFileName({"NV-0042", "a4:cf:12:00:00:01"}), "NV-0042_a4_cf_12_00_00_01.json");
  EXPECT_EQ(DraftFileName({"../../etc", ""}), "etc_no-mac.json");
  EXPECT_NE(DraftFileName({"NV-0042", "a4:cf:12:00:00:01"}),
            DraftFileName({"NV-0042", "a4:cf:12:00:00:02"}));
}

class DraftStoreTest : public ::testing::Test {
 protected:
  // Has to stay above store_: members are initialised in declaration order, and store_ takes its
  // path from this one.
  TempFolder temp_;
  DraftStore store_{temp_.path() / "state" / "drafts"};
  const DraftIdentity id_ = Sample().identity;
};

TEST_F(DraftStoreTest, SavesPrivatelyAndFindsOnlyItsGateway) {
  std::string err;
  ASSERT_TRUE(store_.Save(Sample(), &err)) << err;
  if (testing::KeepsPrivacy()) {  // not under wine
    // The mask 0777 keeps the permission bits only; what remains must give access to the owner
    // alone.
    EXPECT_EQ(testing::Mode(store_.folder()) & 0777, 0700u);
    EXPECT_EQ(testing::Mode(store_.PathOf(id_)) & 0777, 0600u);
  }

  const DraftLookup mine = store_.Load(id_, kNow);
  ASSERT_EQ(mine.found, DraftLookup::Found::kDraft);
  EXPECT_EQ(mine.draft, Sample());
  // Same serial code, another MAC: another gateway, no draft.
  EXPECT_EQ(store_.Load({id_.serial_code, "a4:cf:12:00:00:02"}, kNow).found,
            DraftLookup::Found::kNone);

  ASSERT_TRUE(store_.Remove(id_, &err)) << err;
  EXPECT_EQ(store_.Load(id_, kNow).found, DraftLookup::Found::kNone);
  EXPECT_TRUE(store_.Remove(id_, &err)) << "nothing left to remove is no failure";
}

TEST_F(DraftStoreTest, SetsAsideWhatCannotBeUsed) {
  Draft foreign = Sample();
  // The file is complete and well formed, so only comparing the identity inside it with the one
  // asked for can turn it down.
  foreign.identity.mac = "00:00:00:00:00:00";
  const std::string whole = DraftJson(Sample());
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cut off", whole.substr(0, whole.size() / 2), "cut off"},
      {"garbage", "\xff\xfe not a draft", "cut off"},
      {"another gateway's, under this one's name", DraftJson(foreign), "another gateway"},
  };
  for (const Case& c : cases) {
    std::string err;
    // Needed in each round, because the load in the round before has moved the file away.
    ASSERT_TRUE(store_.Save(Sample(), &err)) << err;
    WriteAll(store_.PathOf(id_), c.bytes);
    const DraftLookup found = store_.Load(id_, kNow);
    EXPECT_EQ(found.found, DraftLookup::Found::kSetAside) << c.what;
    EXPECT_NE(found.reason.find(c.reason), std::string::npos) << c.what << ": " << found.reason;
    EXPECT_FALSE(std::filesystem::exists(store_.PathOf(id_))) << c.what;
    ASSERT_FALSE(found.set_aside.empty()) << c.what;
    EXPECT_EQ(ReadAll(found.set_aside), c.bytes) << c.what;
    // The stamp is the time given to Load, in UTC: 1797362084 becomes 20261215T191444Z.
    EXPECT_NE(TextOf(found.set_aside.filename()).find(".corrupt-20261215T191444Z"),
              std::string::npos)
        << found.set_aside;
  }
  // Three files set aside in the same second keep three names.
  std::size_t aside = 0;
  // The three loads share one stamp, so if a later file had replaced an earlier one the count
  // would fall below 3.
  for (const auto& e : std::filesystem::directory_iterator(store_.folder()))
    aside += TextOf(e.path().filename()).find(".corrupt-") != std::string::npos;
  EXPECT_EQ(aside, 3u);
}

// Opening a FIFO for reading normally waits for a writer, and none comes here, so a load that
// simply opened the name would hang.
TEST_F(DraftStoreTest, AFifoUnderTheNameDoesNotBlock) {
  std::string err;
  ASSERT_TRUE(store_.Save(Sample(), &err)) << err;
  if (!testing::CanMakeFifo()) GTEST_SKIP() << "Windows has no FIFO to put in a folder";
  // True only if a file was there, which also shows that the save used this name.
  ASSERT_TRUE(std::filesystem::remove(store_.PathOf(id_)));
  ASSERT_TRUE(testing::MakeFifo(store_.PathOf(id_)));
  const DraftLookup found = store_.Load(id_, kNow);
  EXPECT_EQ(found.found, DraftLookup::Found::kSetAside);
  EXPECT_NE(found.reason.find("not a file"), std::string::npos) << found.reason;
}

// A user's folder with letters beyond ASCII ("C:\\Users\\Zoë Müller\\..."):
// the draft is saved, found, set aside and removed under that name.
TEST(DraftStore, WorksUnderAFolderNamedBeyondAscii) {
  TempFolder temp;
  // This PathOf turns text into a path, while the store's member of that name maps an identity to
  // its file.
  const std::filesystem::path folder = temp.path() / PathOf("Zoë Müller") / "drafts";
  DraftStore store(folder);
  const DraftIdentity id = Sample().identity;
  std::string err;
  ASSERT_TRUE(store.Save(Sample(), &err)) << err;
  // Compares the whole listing, so a wrongly converted name shows up as different text or as a
  // second folder.
  EXPECT_EQ(testing::Names(temp.path()), std::vector<std::string>{"Zoë Müller"});
  const DraftLookup mine = store.Load(id, kNow);
  ASSERT_EQ(mine.found, DraftLookup::Found::kDraft);
  EXPECT_EQ(mine.draft, Sample());

  WriteAll(store.PathOf(id), "{cut");
  const DraftLookup aside = store.Load(id, kNow);
  ASSERT_EQ(aside.found, DraftLookup::Found::kSetAside);
  EXPECT_EQ(ReadAll(aside.set_aside), "{cut");
  EXPECT_NE(TextOf(aside.set_aside).find("Zoë Müller"), std::string::npos)
      << TextOf(aside.set_aside);
  // The file set aside is still in the folder; it must neither hinder a new save nor be found as a
  // draft after the removal.
  ASSERT_TRUE(store.Save(Sample(), &err)) << err;
  ASSERT_TRUE(store.Remove(id, &err)) << err;
  EXPECT_EQ(store.Load(id, kNow).found, DraftLookup::Found::kNone);
}

// A link (on Windows any reparse point) under a draft's name is no draft.
TEST_F(DraftStoreTest, ALinkUnderTheNameIsSetAside) {
  std::string err;
  ASSERT_TRUE(store_.Save(Sample(), &err)) << err;
  const auto elsewhere = temp_.path() / "elsewhere.json";
  // Moves a valid draft out of the store's folder. Its content would be accepted, so only the link
  // itself can be the reason for refusal.
  std::filesystem::rename(store_.PathOf(id_), elsewhere);
  if (!testing::CanLinkFiles())
    GTEST_SKIP() << "this system makes no link to a file for this user (Windows without "
                    "developer mode, wine)";
  ASSERT_TRUE(testing::MakeLink(elsewhere, store_.PathOf(id_)));
  const DraftLookup found = store_.Load(id_, kNow);
  EXPECT_EQ(found.found, DraftLookup::Found::kSetAside);
  EXPECT_EQ(found.reason, "it is a symbolic link");
  EXPECT_EQ(ReadAll(elsewhere), DraftJson(Sample())) << "what it pointed to is left alone";
}

}  // namespace
}  // namespace nivar
