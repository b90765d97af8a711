// The apply page's write after the preview: the backup that goes first and
// what it holds, a backup that cannot be written, the progress of a long
// write with the window live, and a read-back that finds a difference.

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "pages/apply_texts.h"
#include "pages/text_window.h"
#include "protocol/codec.h"
#include "protocol/startup_reads.h"
#include "record/mask.h"
#include "support/apply_fixture.h"

namespace nivar::testing {
namespace {

bool IsRead(int cmd) { return cmd == 11 || cmd == 21 || cmd == 35 || cmd == 36; }

class Page6Write : public ApplyFixture {
 protected:
  /// The gateway's plant file as command 35 gives it, decoded.
  std::string PlantFile() {
    const auto arg = ReadArg(model_->Handle(kCmd35));
    const auto bytes = Base64Decode(arg.value()["plant_file"].get<std::string>());
    return std::string(bytes->begin(), bytes->end());
  }
};

TEST_F(Page6Write, BacksUpWhatTheGatewayHeldThenRecordsWhatWasSent) {
  const std::string plant_file = PlantFile();
  Configure();
  const auto requests = host_->TakeRequests();
  const std::filesystem::path folder = OnlyBackup();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(host_->session().last_backup(), folder);

  // The replies of the initial reads as read, and the Modbus page's, masked.
  const DeviceSnapshot& snap = host_->snap();
  std::vector<std::pair<int, std::string>> startup;
  for (const StartupRead& read : kUsbStartupReads) startup.emplace_back(read.cmd, snap.*read.reply);
  startup.emplace_back(36, p5_->reply36());
  for (const auto& [cmd, reply] : startup) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(ReadFile(folder / "startup" / (std::to_string(cmd) + ".json")), MaskSecrets(reply));
  }
  EXPECT_NE(snap.Jcmd19Ln.find("nivar123"), std::string::npos);
  EXPECT_EQ(ReadFile(folder / "startup" / "19.json").find("nivar123"), std::string::npos);
  EXPECT_EQ(ReadFile(folder / "plant-file.bin"), plant_file);

  // Every write the gateway received, in its order; the reads around them
  // (the plant file, the read-back) are no part of the write.
  ASSERT_EQ(sim::PeekCommand(requests.front()), 35);
  std::string writes;
  for (const std::string& r : requests)
    if (!IsRead(sim::PeekCommand(r).value_or(0))) writes += MaskSecrets(r) + "\n";
  // Then the job's outcome: every step accepted.
  std::string outcome =
      R"({"outcome":{"accepted":["Command 12: 11 of 11 controllers","Command 37: Modbus settings",)"
      R"("Command 14: clock set to the PC's time","Command 22: network settings",)"
      R"("Command 31: restart"],"failed":[],"failure":"","not_sent":[],"controllers":[)";
  for (std::size_t i = 0; i < snap.Jcmd11Full.get()->records.size(); ++i)
    outcome += i ? R"(,"Written")" : R"("Written")";
  outcome += "]}}";
  EXPECT_EQ(ReadFile(folder / "sent.jsonl"), writes + outcome + "\n");

  // An untouched write reads back as written, and the job's record is kept.
  const Json readback = Json::parse(ReadFile(folder / "readback.json"));
  EXPECT_EQ(readback["as_written"], true) << readback.dump();
  for (const char* file : {"report.html", "report.json", "session-log.jsonl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
  EXPECT_EQ(p6_->last_report(), folder / "report.html");
}

TEST_F(Page6Write, ARefusedBackupAsksFirst) {
  // Where the backups go is a file: no folder can be made there.
  { std::ofstream(host_->session().backups_root()) << "not a folder"; }
  Answer("cancel");
  OpenPreview();
  WriteFromPreview();
  FinishWrite();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("Write to the gateway without a backup?"), std::string::npos);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Nivar");
  EXPECT_EQ(SentCommands(), std::vector<int>{35});  // the plant file read, nothing written
  EXPECT_TRUE(IsEnabled(*ui_, p6_->configure_button()));
  EXPECT_TRUE(host_->prev_enabled);

  ClearDialogs();
  Answer("ok");
  OpenPreview();
  WriteFromPreview();
  FinishWrite();
  std::vector<int> expected{35};
  expected.insert(expected.end(), 11, 12);
  expected.insert(expected.end(), {37, 14, 22, 21, 36, 31});
  EXPECT_EQ(SentCommands(), expected);
  EXPECT_EQ(model_->restarts(), 1);
  // The job's report in a folder of its own beside the backups.
  ASSERT_TRUE(p6_->last_report());
  EXPECT_EQ(p6_->last_report()->parent_path().parent_path(),
            (host_->session().backups_root() / ".." / "reports").lexically_normal());
}

TEST_F(Page6Write, AWindowCloseDuringTheBackupSendsNothing) {
  // The plant file's read is held until the close has been asked.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  host_->SetFault([&](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) != 35) return std::nullopt;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return std::nullopt;
  });
  OpenPreview();
  WriteFromPreview();
  EXPECT_TRUE(p6_->writing());
  int closed = 0;
  Answer("ok");
  p6_->CloseDuringWrite([&] { ++closed; });
  EXPECT_EQ(closed, 0);  // not before the backup's exchange has ended
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  FinishWrite();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(Messages().back(), "The write was stopped before anything was sent.");
  EXPECT_EQ(SentCommands(), std::vector<int>{35});
}

TEST_F(Page6Write, AReadBackThatDiffersIsShownAndKept) {
  struct Case {
    const char* what;
    int cmd;
    const char* kept;
    std::function<void()> change;
    FieldChange difference;
  };
  const Case cases[] = {
      {"parity",
       37,
       "/modbus/modbus_rtu/parity",
       [&] { ui_->SetVar(Cget(p5_->parity_option(), "-textvariable"), "Odd"); },
       {"Modbus", "RTU parity", "Odd", "None"}},
      {"name",
       12,
       "/controllers/2/unit_name",
       [&] { Type(Set(1, 1).name, "Cold room 2"); },
       {"Controllers", "Cold room 2: name", "Cold room 2", "Cold room"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_->ForgetClose();
    const int restarts = model_->restarts();
    ASSERT_TRUE(model_->KeepOnCommand(c.cmd, c.kept));
    AsFirstWrite();
    c.change();
    OpenPreview();
    WriteFromPreview();
    WaitForReadBack();
    // Shown before the restart, which waits for the installer.
    EXPECT_TRUE(p6_->writing());
    EXPECT_EQ(model_->restarts(), restarts);
    const std::string line =
        c.difference.field + ": " + c.difference.before + " \u2192 " + c.difference.after;
    EXPECT_NE(ReadBackText().find(line), std::string::npos) << ReadBackText();
    EXPECT_NE(ReadBackText().find("1 field other than written"), std::string::npos);
    FinishWrite();
    EXPECT_EQ(model_->restarts(), restarts + 1);
    EXPECT_EQ(host_->closes().back(), "action: Application restart!");

    const auto folder = host_->session().last_backup();
    ASSERT_TRUE(folder);
    const Json readback = Json::parse(ReadFile(*folder / "readback.json"));
    EXPECT_EQ(readback["as_written"], false);
    ASSERT_EQ(readback["differences"].size(), 1u) << readback.dump();
    EXPECT_EQ(readback["differences"][0], Json({{"page", c.difference.page},
                                                {"field", c.difference.field},
                                                {"written", c.difference.before},
                                                {"read", c.difference.after}}));
    model_->KeepOnCommand(0, "");
    ui_->SetVar(Cget(p5_->parity_option(), "-textvariable"), "None");
    p3_->foo();
    Type(Set(1, 1).name, "");
  }
}

TEST_F(Page6Write, TheReadBackWindowShowsEveryLineOfThreeDifferences) {
  // Three pages' headings, each in a larger font with space above it: more
  // rows than the characters count.
  ReadBackResult result;
  result.differences = {{"Controllers", "Cold room 2: name", "Cold room 2", "Cold room"},
                        {"Modbus", "RTU parity", "Odd", "None"},
                        {"IP address", "DNS 2", "8.8.4.4", "8.8.8.8"}};
  std::vector<TextWindow::Line> lines = ReadBackLines(result);
  lines.push_back({TextWindow::Style::kNote, "The gateway restarts when you press Continue."});
  TextWindow window(*ui_, ".readback_lines", "Nivar: read-back", lines, {{"ok", "Continue", [] {}}},
                    [] {});
  Call({"update"});
  // The last line is in view: the window is tall enough for all of them.
  const std::string view = Call({window.text(), "yview"});
  EXPECT_EQ(view.substr(view.find(' ') + 1), "1.0") << view;
}

TEST_F(Page6Write, ANewAddressIsSaidToTakeEffectAtTheRestartNotCalledADifference) {
  // Over USB the read-back still reaches the gateway, which runs on its old
  // address until it restarts.
  Type(p4_->ip_entry(), "192.168.1.60");
  OpenPreview();
  WriteFromPreview();
  WaitForReadBack();
  EXPECT_NE(ReadBackText().find("Everything the gateway reports is as written."), std::string::npos)
      << ReadBackText();
  EXPECT_NE(ReadBackText().find("take effect when the gateway restarts"), std::string::npos);
  FinishWrite();
  const Json readback = Json::parse(ReadFile(*host_->session().last_backup() / "readback.json"));
  EXPECT_EQ(readback["as_written"], true);
  EXPECT_EQ(readback["pending"].size(), 1u);
  // The report lists the setting as pending: the value sent, and the one the
  // gateway still reported.
  const Json pending = {
      {"what", "IP address"}, {"written", "192.168.1.60"}, {"read", "192.168.1.50"}};
  const Json report = Json::parse(ReadFile(*host_->session().last_backup() / "report.json"));
  EXPECT_EQ(report["readback_pending"], Json::array({pending})) << report["readback_pending"];
}

// The 250-controller plant.
class Page6LongWrite : public ApplyFixture {
 protected:
  std::string StateFile() const override { return "large.json"; }
};

TEST_F(Page6LongWrite, ShowsEachStepWhileTheWindowStaysLive) {
  // Each write is held on the line until the window has shown its step and
  // a timer has run on the UI thread after that: the write cannot end
  // unless the window repaints and turns its event loop between exchanges.
  std::mutex mu;
  std::condition_variable cv;
  long long turned = -1;  // the last step after whose showing a timer ran
  long long writes = 0;   // writes that reached the line
  bool failed = false;
  host_->SetFault([&](std::string_view r) -> std::optional<std::string> {
    if (IsRead(sim::PeekCommand(r).value_or(0))) return std::nullopt;
    std::unique_lock lock(mu);
    const long long step = writes++;
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return turned >= step; })) failed = true;
    return std::nullopt;
  });
  const std::string timer = ui_->NewCommand([&](const Words& args) {
    std::lock_guard lock(mu);
    turned = std::stoll(args.at(0));
    cv.notify_all();
  });

  OpenPreview();
  WriteFromPreview();
  EXPECT_TRUE(p6_->writing());
  EXPECT_FALSE(IsEnabled(*ui_, p6_->configure_button()));
  EXPECT_FALSE(IsEnabled(*ui_, p6_->restore_button()));
  EXPECT_FALSE(host_->prev_enabled);
  EXPECT_FALSE(host_->next_enabled);
  EXPECT_TRUE(Gridded(p6_->progress_frame()));

  std::string last;
  std::vector<std::size_t> seen;  // "controller i of 250", as it changed
  std::vector<std::string> steps;
  ASSERT_TRUE(PumpUntil([&] {
    if (!p6_->writing()) return true;
    if (Exists(ReadBack())) Invoke(ReadBack() + ".buttons.ok");
    const std::string step = Cget(p6_->progress_step(), "-text");
    const std::string count = Cget(p6_->progress_count(), "-text");
    if (step + count == last || step == "Backing up the gateway") return false;
    last = step + count;
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    std::size_t i = 0, n = 0;
    if (std::sscanf(count.c_str(), "controller %zu of %zu", &i, &n) == 2) {
      EXPECT_EQ(n, 250u);
      seen.push_back(i);
    }
    const long long value = std::stoll(Cget(p6_->progress_frame() + ".bar", "-value"));
    Call({"after", "0", ui_->MakeList({timer, std::to_string(value)})});
    return false;
  }));
  EXPECT_FALSE(failed);
  std::vector<std::size_t> all(250);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  EXPECT_EQ(seen, all);
  // Every step the page names, in the sequence's order; the read-back's is
  // not held and may pass between two looks.
  std::erase(steps, "Reading back");
  std::erase(steps, "Read back");
  EXPECT_EQ(steps, (std::vector<std::string>{"Writing controllers", "Writing Modbus settings",
                                             "Setting the clock", "Writing network settings",
                                             "Restarting the gateway"}));
  EXPECT_EQ(model_->restarts(), 1);

  EXPECT_FALSE(Gridded(p6_->progress_frame()));
  EXPECT_TRUE(IsEnabled(*ui_, p6_->configure_button()));
  EXPECT_TRUE(IsEnabled(*ui_, p6_->restore_button()));
  EXPECT_TRUE(host_->prev_enabled);
  EXPECT_FALSE(host_->next_enabled);
  ui_->DeleteCommand(timer);
}

}  // namespace
}  // namespace nivar::testing
