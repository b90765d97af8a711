// The chunked upload: chunk sizes and members, the two ways an upload stops,
// and a whole profile load into the simulated gateway.

#include "profile/chunked_transfer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "profile/language_table.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "sim/gateway_model.h"
#include "support/examples.h"

namespace nivar {
namespace {

// Drives LoadProfileSep with made-up tables and checks what goes out and when it stops. A scripted
// FakeGateway takes the place of the link and keeps each request as text, so a test can count the
// requests, parse their arguments and join the decoded data back into the table. Table fills its
// bytes from a fixed formula in which neighbours differ, so a lost or misplaced chunk shows in the
// joined bytes. The last test sends tables compiled from workbooks to the simulated gateway
// instead, which puts the chunks together itself.
Bytes Table(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

/// Records every request and answers from a script of replies (the last one
/// repeats).
struct FakeGateway {
  std::vector<std::string> requests;
  std::vector<std::string> replies = {R"({"cmd": 38, "response": 0})"};

  // The returned function holds a pointer to this object, so the FakeGateway must outlive the
  // upload it is passed to.
  SendFunction send() {
    return [this](std::string_view message) {
      requests.emplace_back(message);
      // The request is stored first, so the count is at least 1 here. With two replies, requests
      // 1, 2 and 3 get replies 0, 1 and 1. An empty script would make the index wrap, so replies
      // needs at least one entry.
      return replies[std::min(requests.size(), replies.size()) - 1];
    };
  }
  Json arg(std::size_t i) const { return Json::parse(requests.at(i))["arg"]; }
};

TEST(ChunkedTransfer, ChunkCountsAndSizes) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> data_chars;
  };
  // A full chunk carries 600 table bytes, which Base64 turns into 800 characters. 1300 bytes split
  // into 600, 600 and 100, and the last 100 need 34 groups of four characters, which is 136.
  const Case cases[] = {
      {200, {268}},
      {600, {800}},
      {601, {800, 4}},
      {1300, {800, 800, 136}},
      {12126, std::vector<std::size_t>(20, 800)},  // plus a last chunk of 126 bytes
  };
  for (const auto& c : cases) {
    const Bytes table = Table(c.size);
    FakeGateway gw;
    std::string err;
    ASSERT_TRUE(
        LoadProfileSep(6, CompiledTable{table, "/srv/boiler.xlsx"}, kDestProfile, gw.send(), &err))
        << err;
    EXPECT_EQ(gw.requests.size(), ChunkCount(c.size));
    Bytes joined;
    for (std::size_t i = 0; i < gw.requests.size(); ++i) {
      const Json a = gw.arg(i);
      EXPECT_EQ(a["chunk_num"], gw.requests.size());
      EXPECT_EQ(a["chunk_index"], i + 1);
      // The checksum is that of the whole table, not of the chunk, so it is the same in each
      // request of one upload.
      EXPECT_EQ(a["checksum"], TableChecksum(table));
      const std::string data = a["data"];
      // The 12126 case lists only its 20 full chunks. The guard skips the length check for the
      // 21st, which the joined bytes below still cover.
      if (i < c.data_chars.size()) {
        EXPECT_EQ(data.size(), c.data_chars[i]) << c.size << "/" << i;
      }
      const auto bytes = Base64Decode(data);
      ASSERT_TRUE(bytes);
      joined.insert(joined.end(), bytes->begin(), bytes->end());
    }
    EXPECT_EQ(joined, table) << c.size;
  }
  EXPECT_EQ(ChunkCount(12126), 21u);
  EXPECT_EQ(ChunkCount(0), 0u);
}

TEST(ChunkedTransfer, RequestInItsExactForm) {
  const Bytes table = Table(601);
  FakeGateway gw;
  std::string err;
  ASSERT_TRUE(LoadProfileSep(6, CompiledTable{table, "C:\\Profili\\boiler.xlsx"}, kDestLanguage,
                             gw.send(), &err));
  const std::string checksum = TableChecksum(table);
  // 44 characters closed by one padding sign is what 32 bytes of digest give in Base64.
  EXPECT_EQ(checksum.size(), 44u);
  EXPECT_EQ(checksum.back(), '=');
  const Bytes last(table.end() - 1, table.end());
  // Compared as text and not as parsed JSON, so the order of the members and the blanks after
  // colons and commas are pinned too. The Windows path must be cut to its file name.
  EXPECT_EQ(gw.requests.at(1),
            R"({"cmd": 38, "arg": {"chunk_num": 2, "chunk_index": 2, "Dest": "Language", )"
            R"("name": "boiler.xlsx", "device_addr": 6, "data": ")" +
                Base64Encode(last) + R"(", "checksum": ")" + checksum + R"("}})");
  EXPECT_EQ(Base64Encode(last).substr(2), "==");
  EXPECT_EQ(FileNameOf("/home/u/profili/boiler.xlsx"), "boiler.xlsx");
  EXPECT_EQ(FileNameOf("C:\\Profili\\boiler.xlsx"), "boiler.xlsx");
  EXPECT_EQ(FileNameOf("boiler.xlsx"), "boiler.xlsx");
}

TEST(ChunkedTransfer, StopsAtTheFirstRefusalOrSilence) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::size_t sent;
    std::string_view message;
  };
  const std::string ok = R"({"cmd": 38, "response": 0})";
  // The table of 1300 bytes needs three chunks. A response member that is there but is not the
  // number 0 counts as a refusal, while a reply without a readable one counts as silence.
  const Case cases[] = {
      {"refused second chunk", {ok, R"({"cmd": 38, "response": -1})"}, 2, kMessageErrorMessage},
      {"response as text", {R"({"response": "0"})"}, 1, kMessageErrorMessage},
      {"timeout", {ok, ""}, 2, kDeviceTimeoutMessage},
      {"not JSON", {"js {\"cmd\": 38"}, 1, kDeviceTimeoutMessage},
      {"no response member", {ok, ok, R"({"cmd": 38, "arg": {}})"}, 3, kDeviceTimeoutMessage},
      {"a JSON array", {"[0]"}, 1, kDeviceTimeoutMessage},
  };
  for (const auto& c : cases) {
    FakeGateway gw;
    gw.replies = c.replies;
    std::string err;
    EXPECT_FALSE(
        LoadProfileSep(1, CompiledTable{Table(1300), "p.xlsx"}, kDestProfile, gw.send(), &err))
        << c.what;
    EXPECT_EQ(gw.requests.size(), c.sent) << c.what;
    EXPECT_EQ(err, c.message) << c.what;
  }

  // A network exchange that fails outright ends the upload like silence.
  int calls = 0;
  std::string err;
  EXPECT_FALSE(LoadProfileSep(
      1, CompiledTable{Table(1300), "p.xlsx"}, kDestProfile,
      [&](std::string_view) -> std::string {
        ++calls;
        throw std::runtime_error("connection refused");
      },
      &err));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(err, kDeviceTimeoutMessage);

  // The link's fatal error is not a timeout: it goes on to the application,
  // which ends with the fatal message, and nothing more is sent.
  calls = 0;
  // Only this exception type may leave LoadProfileSep. The runtime_error above is turned into a
  // false result and the timeout message.
  EXPECT_THROW(LoadProfileSep(
                   1, CompiledTable{Table(1300), "p.xlsx"}, kDestProfile,
                   [&](std::string_view) -> std::string {
                     ++calls;
                     throw FatalError("Fatal Error 1");
                   },
                   &err),
               FatalError);
  EXPECT_EQ(calls, 1);
}

TEST(ChunkedTransfer, NothingToSendSendsNothing) {
  FakeGateway gw;
  // Starts with old text to prove that the upload clears the message even when it has nothing to
  // report itself.
  std::string err = "stale";
  EXPECT_FALSE(LoadProfileSep(1, std::nullopt, kDestProfile, gw.send(), &err));  // cancelled
  EXPECT_TRUE(err.empty());
  EXPECT_FALSE(LoadProfileSep(1, CompiledTable{}, kDestProfile, gw.send(), &err));  // reported
  EXPECT_TRUE(err.empty());
  EXPECT_TRUE(gw.requests.empty());
}

TEST(ChunkedTransfer, AProfileLoadArrivesWholeAtTheSimulatedGateway) {
  std::string err;
  auto gateway = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  ASSERT_TRUE(gateway) << err;
  const SendFunction send = [&](std::string_view m) { return gateway->Handle(m); };

  for (const char* workbook : {"boiler.ods", "boiler.xlsx"}) {
    const std::string path = testing::WorkbookPath(workbook);
    LoadMyProfile compiler({[&] { return path; }, nullptr});
    // LoadLanguage takes no path of its own and works from the workbook that Load chose, so Load
    // has to run first on the same object.
    const auto profile = compiler.Load();
    ASSERT_TRUE(profile && !profile->table.empty());
    ASSERT_TRUE(LoadProfileSep(1, profile, kDestProfile, send, &err)) << err;
    const auto language = compiler.LoadLanguage();
    ASSERT_TRUE(language && !language->table.empty());
    ASSERT_TRUE(LoadProfileSep(1, language, kDestLanguage, send, &err)) << err;

    const auto uploads = gateway->uploads();
    ASSERT_GE(uploads.size(), 2u);
    // The gateway keeps its uploads across both workbooks, so the pair just sent is found by
    // counting from the end.
    const auto& p = uploads[uploads.size() - 2];
    const auto& l = uploads.back();
    EXPECT_EQ(p.dest, "Profile");
    EXPECT_EQ(p.name, workbook);
    EXPECT_EQ(p.device_addr, 1);
    EXPECT_EQ(p.data, profile->table);
    EXPECT_EQ(l.dest, "Language");
    EXPECT_EQ(l.name, workbook);
    EXPECT_EQ(l.data, language->table);
    // 726 bytes are one full chunk of 600 and a rest of 126.
    EXPECT_EQ(l.data.size(), 726u);  // two chunks
  }

  // A controller position the gateway does not have: refused at once.
  LoadMyProfile compiler;
  Bytes table;
  std::string message;
  ASSERT_TRUE(compiler.Compile(testing::WorkbookPath("dashes.xlsx"), &table, &message));
  const std::size_t before = gateway->uploads().size();
  EXPECT_FALSE(LoadProfileSep(999, CompiledTable{table, "dashes.xlsx"}, kDestProfile, send, &err));
  EXPECT_EQ(err, kMessageErrorMessage);
  // The refused upload must leave no partial entry behind.
  EXPECT_EQ(gateway->uploads().size(), before);
}

}  // namespace
}  // namespace nivar
