// The session log: masked, bounded, oldest dropped first, safe from any
// thread.

#include "record/session_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "record/mask.h"

namespace nivar {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Counts milliseconds from the Unix epoch; negative values lie before 1970.
system_clock::time_point At(long long ms) { return system_clock::time_point(milliseconds(ms)); }

// Splits on raw newlines, so a newline inside a logged text has to be escaped or the entry would
// fall apart. A line that is not valid JSON makes parse throw, which fails the test.
std::vector<nlohmann::json> Lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(SessionLog, MasksAndWritesOneLinePerEntry) {
  SessionLog log;
  log.AddAt(At(1797362084123), "usb", "request",
            R"({"cmd": 33, "arg": {"login_name": "a", "login_password": "nivar123"}})");
  log.AddAt(At(1797362084999), "network", "reply", "line\n\"two\"\tCaf\xC3\xA9");
  // One millisecond before the epoch must read 23:59:59.999 on the day before. Rounding toward
  // zero when splitting off the seconds would give second 0 and a negative fraction.
  log.AddAt(At(-1), "usb", "note", "");

  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 3u);
  // The stored entry is masked already, so a caller of Entries() doesn't see the password either.
  EXPECT_EQ(entries[0].text.find("nivar123"), std::string::npos);
  EXPECT_NE(entries[0].text.find(R"("login_password": "********")"), std::string::npos);

  const std::string text = log.ToJsonLines();
  EXPECT_EQ(text.find("nivar123"), std::string::npos);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["time"], "2026-12-15T19:14:44.123Z");
  EXPECT_EQ(lines[0]["link"], "usb");
  EXPECT_EQ(lines[0]["direction"], "request");
  EXPECT_EQ(lines[0]["text"], entries[0].text);
  EXPECT_EQ(lines[1]["time"], "2026-12-15T19:14:44.999Z");
  EXPECT_EQ(lines[1]["text"], "line\n\"two\"\tCaf\xC3\xA9");
  EXPECT_EQ(lines[2]["time"], "1969-12-31T23:59:59.999Z");
  // Member order as documented, so a support reader can grep it.
  EXPECT_EQ(text.substr(text.rfind('{')),
            R"({"time":"1969-12-31T23:59:59.999Z","link":"usb","direction":"note","text":""})"
            "\n");
}

TEST(SessionLog, PastTheLimitKeepsTheStartAndDropsTheOldestAfterIt) {
  // 100 entries of 1000 bytes (each counting 64 more) in a 10,640-byte log
  // and no polls: the start (half the log, five entries) and the newest
  // five stay.
  SessionLog log(10 * 1064);
  for (int i = 0; i < 100; ++i) {
    std::string text = std::to_string(i);
    text.resize(1000, '.');
    log.AddAt(At(i), "usb", "reply", text);
  }
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(log.dropped(), 90u);
  EXPECT_EQ(log.polls_dropped(), 0u);
  EXPECT_EQ(entries.front().text.substr(0, 2), "0.");
  EXPECT_EQ(entries[4].text.substr(0, 2), "4.");
  EXPECT_EQ(entries[5].text.substr(0, 3), "95.");
  EXPECT_EQ(entries.back().text.substr(0, 3), "99.");
  const auto lines = Lines(log.ToJsonLines());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0]["dropped"], 90);
  EXPECT_EQ(lines[0]["others_dropped"], 90);
  EXPECT_EQ(lines[0]["note"],
            "90 entries were left out to keep this log within 10640 bytes: 90 other entries, the "
            "oldest after the start of the session. The start of the session (up to half that) "
            "is kept whole.");
  EXPECT_EQ(lines[1]["text"], entries.front().text);

  // A flood of empty notes is bounded as well.
  for (int i = 0; i < 100000; ++i) log.AddAt(At(i), "usb", "note", "");
  EXPECT_LE(log.Entries().size(), 10 * 1064 / 64u);
  EXPECT_EQ(log.Entries().front().text.substr(0, 2), "0.");
}

TEST(SessionLog, OneTextLargerThanTheLogKeepsItsBeginning) {
  SessionLog log(4096);
  log.AddAt(At(0), "usb", "reply", "first");
  const std::string big = R"({"psk":"k","data":")" + std::string(100000, 'x') + "\"}";
  log.AddAt(At(1), "usb", "reply", big);
  const auto entries = log.Entries();
  // The start stays; the big text is cut to half the log.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "first");
  EXPECT_EQ(entries[1].text.rfind(R"({"psk":"********","data":"xxx)", 0), 0u);
  const auto masked_size = big.size() - 1 + kMasked.size();
  EXPECT_NE(entries[1].text.find("[cut: " + std::to_string(masked_size) + " bytes in all]"),
            std::string::npos);
  EXPECT_LE(entries[1].text.size() + 64, 4096u / 2);
}

// One exchange as the links hand it to the log.
void Exchange(SessionLog& log, long long& ms, const std::string& request,
              const std::string& reply) {
  log.AddAt(At(++ms), "network", "request", request);
  log.AddAt(At(++ms), "network", "reply", reply);
}

TEST(SessionLog, PastTheLimitOnlyThePollsAreThinned) {
  // A session as the wizard makes it: login and start-up reads, a status
  // and a controller poll running, two writes among them, and far more
  // polls than the log holds.
  SessionLog log(64 * 1024);
  long long ms = 0;
  Exchange(log, ms, R"({"cmd": 33, "arg": {"login_password": "x"}})", "login ok");
  for (int cmd : {13, 10, 19, 21, 30, 26, 11})
    Exchange(log, ms, "start-up read " + std::to_string(cmd), std::string(500, 'r'));
  const auto poll = [&](const char* kind, int i) {
    const SessionLog::PollScope scope(log, kind);
    Exchange(log, ms, std::string(kind) + " " + std::to_string(i), std::string(300, 'p'));
  };
  for (int i = 0; i < 2000; ++i) {
    poll("status", i);
    if (i % 5 == 0) poll("controllers", i / 5);
    if (i == 700) Exchange(log, ms, "write A", "written A");
    if (i == 1500) Exchange(log, ms, "write B", "written B");
  }
  // Another thread's exchange during a poll is not the poll's.
  {
    const SessionLog::PollScope scope(log, "status");
    std::thread([&] { log.AddAt(At(++ms), "usb", "note", "from elsewhere"); }).join();
  }

  std::vector<std::string> texts;
  for (const auto& e : log.Entries()) texts.push_back(e.text);
  const auto has = [&](const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  ASSERT_GE(texts.size(), 20u);
  EXPECT_EQ(texts[0], R"({"cmd": 33, "arg": {"login_password": "********"}})");
  for (int cmd : {13, 10, 19, 21, 30, 26, 11})
    EXPECT_TRUE(has("start-up read " + std::to_string(cmd))) << cmd;
  for (const char* t : {"write A", "written A", "write B", "written B", "from elsewhere"})
    EXPECT_TRUE(has(t)) << t;
  // The first and the latest of each kind.
  for (const char* t : {"status 0", "status 1999", "controllers 0", "controllers 399"})
    EXPECT_TRUE(has(t)) << t;
  EXPECT_FALSE(has("status 1000"));
  EXPECT_LE(log.Entries().size() * 64, 64u * 1024);

  // Every poll between is counted: 2000 + 400 polls, those kept aside.
  std::size_t polls_kept = 0;
  for (const auto& t : texts)
    polls_kept += t.rfind("status ", 0) == 0 || t.rfind("controllers ", 0) == 0;
  EXPECT_EQ(log.polls_dropped() + polls_kept, 2400u);
  EXPECT_EQ(log.dropped(), 2 * log.polls_dropped());
  const auto lines = Lines(log.ToJsonLines());
  EXPECT_EQ(lines[0]["polls_dropped"], log.polls_dropped());
  EXPECT_EQ(lines[0]["others_dropped"], 0);
  const std::string note = lines[0]["note"];
  EXPECT_NE(note.find(std::to_string(log.polls_dropped()) +
                      " periodic polls between the first and the latest of each kind "
                      "(status, controllers)"),
            std::string::npos)
      << note;
  EXPECT_EQ(lines[1]["text"], texts[0]);
}

TEST(SessionLog, WritesAloneFillingTheLogLoseTheOldestAfterTheStart) {
  // Writes alone past the limit: the start stays, then the newest writes;
  // the polls' first and latest go only once nothing else is left.
  SessionLog log(16 * 1024);
  long long ms = 0;
  Exchange(log, ms, "login", "ok");
  {
    const SessionLog::PollScope scope(log, "status");
    Exchange(log, ms, "status 0", "s");
  }
  for (int i = 0; i < 500; ++i) Exchange(log, ms, "write " + std::to_string(i), "w");
  const auto entries = log.Entries();
  EXPECT_EQ(entries[0].text, "login");
  EXPECT_EQ(entries.back().text, "w");
  EXPECT_EQ(entries[entries.size() - 2].text, "write 499");
  EXPECT_GT(log.dropped(), 0u);
  EXPECT_EQ(Lines(log.ToJsonLines())[0]["dropped"], log.dropped());
}

TEST(SessionLog, ManyThreadsAtOnce) {
  SessionLog log(1 << 16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      // Each masked text is 23 bytes and counts as 87, so about 750 of the 8,000 entries fit and
      // the threads also compete in dropping old ones. Every hundredth round exports the log while
      // the others write.
      for (int i = 0; i < 2000; ++i) {
        log.Add("usb", "request", R"({"password":"p)" + std::to_string(t) + "\"}");
        if (i % 100 == 0) (void)log.ToJsonLines();
      }
    });
  for (auto& th : threads) th.join();
  const auto entries = log.Entries();
  // Kept and dropped entries must add up to 4 x 2,000. The threads are joined first, because
  // Entries() and dropped() are two separate calls and an Add between them would upset the sum.
  EXPECT_EQ(entries.size() + log.dropped(), 8000u);
  for (const auto& e : entries) EXPECT_EQ(e.text, R"({"password":"********"})");
}

}  // namespace
}  // namespace nivar
