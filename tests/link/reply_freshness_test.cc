// Which replies the wizard's own writes make stale, and when a reply read
// again is fresh.

#include "link/reply_freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivar {
namespace {

const std::vector<int> kReads = {19, 11, 21, 13, 36};

TEST(ReplyFreshness, EachWriteMakesTheReadOfItsPartStale) {
  struct Case {
    std::string message;
    std::vector<int> stale;
  };
  const Case cases[] = {
      {R"({"cmd": 12, "arg": {"chunk_num": 2}})", {11}},
      {R"({"cmd": 14, "arg": {}})", {13}},
      {R"({"cmd": 20, "arg": {}})", {19}},
      {R"({"cmd": 27, "arg": {}})", {19}},
      {R"({"cmd": 22, "arg": {}})", {21}},
      {R"({"cmd": 37, "arg": {}})", {36}},
      {R"({"cmd":11})", {}},  // reads change nothing
      {R"({"cmd":35})", {}},
      {R"({"cmd": 31})", {}},
      {"not a message", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ReplyFreshness f;
    EXPECT_TRUE(f.Stale(kReads).empty());  // right after connecting
    f.Sent(c.message);
    EXPECT_EQ(f.Stale(kReads), c.stale);
  }
}

TEST(ReplyFreshness, AReplyReadAfterTheLastWriteIsFreshAndKept) {
  ReplyFreshness f;
  f.Sent(R"({"cmd": 22, "arg": {}})");
  f.Keep(21, "after one");
  EXPECT_TRUE(f.Stale({21}).empty());
  EXPECT_EQ(f.Kept(), (ReplyTexts{{21, "after one"}}));
  // A later write makes even the reply read again stale.
  f.Sent(R"({"cmd": 22, "arg": {}})");
  EXPECT_EQ(f.Stale({21}), std::vector<int>{21});
  f.Keep(21, "after two");
  EXPECT_TRUE(f.Stale({21}).empty());
  EXPECT_EQ(f.Kept().at(21), "after two");
  // A new connection reads everything afresh.
  f.Sent(R"({"cmd": 14, "arg": {}})");
  f.Reset();
  EXPECT_TRUE(f.Stale(kReads).empty());
  EXPECT_TRUE(f.Kept().empty());
}

}  // namespace
}  // namespace nivar
