// The session log: masked, bounded, oldest dropped first, safe from any
// thread.

#include "record/session_log.h"

#include <gtest/gtest.h>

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

TEST(SessionLog, DropsTheOldestPastTheLimit) {
  // 100 entries of 1000 bytes (each counting 64 more) in a 10,640-byte log:
  // the last ten stay.
  SessionLog log(10 * 1064);
  for (int i = 0; i < 100; ++i) {
    std::string text = std::to_string(i);
    // Padding with dots gives each text the same size and ends the number with a dot, so "90."
    // identifies entry 90.
    text.resize(1000, '.');
    log.AddAt(At(i), "usb", "reply", text);
  }
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(log.dropped(), 90u);
  EXPECT_EQ(entries.front().text.substr(0, 3), "90.");
  EXPECT_EQ(entries.back().text.substr(0, 3), "99.");
  const auto lines = Lines(log.ToJsonLines());
  // The count of dropped entries takes a line of its own ahead of the ten kept, which puts the
  // oldest kept entry at index 1.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], nlohmann::json({{"dropped", 90}}));
  EXPECT_EQ(lines[1]["text"], entries.front().text);

  // A flood of empty notes is bounded as well.
  for (int i = 0; i < 100000; ++i) log.AddAt(At(i), "usb", "note", "");
  // An empty text still counts 64 bytes, so at most 10,640 / 64 = 166 entries fit.
  EXPECT_LE(log.Entries().size(), 10 * 1064 / 64u);
}

TEST(SessionLog, OneTextLargerThanTheLogKeepsItsBeginning) {
  SessionLog log(4096);
  log.AddAt(At(0), "usb", "reply", "first");
  const std::string big = R"({"psk":"k","data":")" + std::string(100000, 'x') + "\"}";
  log.AddAt(At(1), "usb", "reply", big);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text.rfind(R"({"psk":"********","data":"xxx)", 0), 0u);
  // The cut note gives the size after masking: `big` has 100,021 bytes, and the one-letter key
  // gives way to eight asterisks, which makes 100,028.
  const auto masked_size = big.size() - 1 + kMasked.size();
  EXPECT_NE(entries[0].text.find("[cut: " + std::to_string(masked_size) + " bytes in all]"),
            std::string::npos);
  // The limit covers the cut note too: with 64 bytes counted for the entry, the text may take
  // 4,032.
  EXPECT_LE(entries[0].text.size() + 64, 4096u);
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
