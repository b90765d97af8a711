// "Restore backup...": a backup written before a write brings the gateway
// back to where it was, through the same preview, backup and write; and the
// folders that cannot be restored.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/apply_fixture.h"
#include "support/examples.h"
#include "support/temp_folder.h"
#include "support/wizard_backup.h"

namespace nivar::testing {
namespace {

class Page6Restore : public ApplyFixture {
 protected:
  /// What the controllers page lets the installer set, per controller.
  static Json Settable(const Json& state) {
    Json out = Json::array();
    for (const Json& c : state["controllers"]) {
      Json s = {{"unit_name", c["unit_name"]},
                {"serial_number", c.value("serial_number", "")},
                {"custom", c.value("custom", Json())}};
      if (c["emulated"] == true) s["online"] = c["online"];
      out.push_back(std::move(s));
    }
    return out;
  }
  void ChooseFolder(const std::string& folder) {
    Answer(folder);
    Invoke(p6_->restore_button());
  }
};

TEST_F(Page6Restore, BringsTheGatewayBackToTheBackup) {
  const Json at_backup = model_->state();
  // Settings changed on every page the write covers, written with a backup
  // before them.
  Type(Set(1, 1).name, "Cold room 2");
  ui_->SetVar(Set(4, 2).virt, "1");
  ui_->SetVar(Cget(p5_->parity_option(), "-textvariable"), "Odd");
  Type(p4_->ip_entry(), "192.168.1.60");
  Configure();
  const auto backup = host_->session().last_backup();
  ASSERT_TRUE(backup);
  const Json changed = model_->state();
  ASSERT_NE(Settable(changed), Settable(at_backup));
  ASSERT_NE(changed["network"], at_backup["network"]);
  ASSERT_NE(changed["modbus"], at_backup["modbus"]);

  host_->ForgetClose();
  host_->TakeRequests();
  ClearDialogs();
  ChooseFolder(backup->string());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Choose a backup folder");
  EXPECT_EQ(Option(Dialogs()[0], "-initialdir"), host_->session().backups_root().string());
  // The gateway as it is now is read first, off the UI thread.
  ASSERT_TRUE(PumpUntil([&] { return Exists(Preview()); }));
  const std::string text = PreviewText();
  for (const char* line :
       {"Cold room: name: Cold room 2 \u2192 Cold room",
        "IP address: 192.168.1.60 \u2192 192.168.1.50", "RTU parity: Odd \u2192 None"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  WriteFromPreview();
  FinishWrite();

  const Json restored = model_->state();
  EXPECT_EQ(Settable(restored), Settable(at_backup));
  EXPECT_EQ(restored["network"], at_backup["network"]);
  EXPECT_EQ(restored["modbus"], at_backup["modbus"]);
  EXPECT_EQ(model_->restarts(), 2);
  // A backup of the gateway as it was before the restore came first.
  ASSERT_TRUE(host_->session().last_backup());
  EXPECT_NE(*host_->session().last_backup(), *backup);
  EXPECT_NE(ReadFile(*host_->session().last_backup() / "startup" / "21.json").find("192.168.1.60"),
            std::string::npos);
  // Its report says it was a restore, and of which backup.
  const Json report = Json::parse(ReadFile(*host_->session().last_backup() / "report.json"));
  EXPECT_EQ(report["restore_of"], backup->string());
  EXPECT_FALSE(report["restore_created"].get<std::string>().empty());
  // The pages still hold what the installer typed.
  EXPECT_EQ(Text(p4_->ip_entry()), "192.168.1.60");
  EXPECT_EQ(Text(Set(1, 1).name), "Cold room 2");
}

TEST_F(Page6Restore, AFolderThatIsNoBackupIsRefusedWithItsReason) {
  ChooseFolder("");  // the chooser cancelled
  EXPECT_EQ(Dialogs().size(), 1u);
  EXPECT_FALSE(Exists(Preview()));

  const std::filesystem::path empty = host_->session().backups_root() / ".." / "not-a-backup";
  std::filesystem::create_directories(empty);
  ClearDialogs();
  ChooseFolder(empty.string());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("This folder cannot be restored: ", 0), 0u) << Messages()[0];
  EXPECT_FALSE(Exists(Preview()));
  EXPECT_TRUE(SentCommands().empty());
  EXPECT_TRUE(IsEnabled(*ui_, p6_->restore_button()));
}

// A gateway of three controllers, and backups of plans it can and cannot
// take whole.
class Page6RestoreWhole : public Page6Restore {
 protected:
  void EditState(Json& state) override { Cut(state, 3); }
  static void Cut(Json& state, std::size_t n) {
    Json& list = state["controllers"];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  }
  /// A backup folder of the example plant cut to `n` controllers.
  std::filesystem::path BackupOf(std::size_t n, bool modbus) {
    std::string err;
    auto file = sim::GatewayModel::FromFile(ExamplePath("small.json"), &err);
    EXPECT_TRUE(file) << err;
    if (!file) return {};
    Json state = file->state();
    Cut(state, n);
    if (!modbus) state.erase("modbus");
    auto plant = sim::GatewayModel::FromJson(state, &err);
    EXPECT_TRUE(plant) << err;
    if (!plant) return {};
    return WizardBackup(*plant, folders_.path() / std::to_string(n), host_->Now());
  }
  TempFolder folders_;
};

// A plan whose controller count is not the gateway's would stop part way:
// it is refused with the counts and what to do, before anything is written
// and before any backup; the plan of the gateway's own count is written.
TEST_F(Page6RestoreWhole, RefusesAPlanTheGatewayCannotTakeWhole) {
  struct Case {
    std::size_t controllers;
    bool modbus;
    const char* refusal;  // null: written
  };
  const Case cases[] = {
      {2, true, "The gateway reports 3 controllers, the plan 2"},
      {3, true, nullptr},
      {4, true, "The gateway reports 3 controllers, the plan 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controllers);
    const auto folder = BackupOf(c.controllers, c.modbus);
    ASSERT_FALSE(folder.empty());
    host_->TakeRequests();
    ClearDialogs();
    const auto last_backup = host_->session().last_backup();
    ChooseFolder(folder.string());
    if (!c.refusal) {
      ASSERT_TRUE(PumpUntil([&] { return Exists(Preview()); }));
      WriteFromPreview();
      FinishWrite();
      EXPECT_NE(host_->session().last_backup(), last_backup);
      const std::vector<int> sent = SentCommands();
      EXPECT_EQ(std::count(sent.begin(), sent.end(), 12), 3);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return !Messages().empty(); }));
    EXPECT_NE(Messages()[0].find(c.refusal), std::string::npos) << Messages()[0];
    EXPECT_FALSE(Exists(Preview()));
    for (int cmd : SentCommands()) EXPECT_TRUE(cmd == 21 || cmd == 13 || cmd == 36) << cmd;
    EXPECT_EQ(host_->session().last_backup(), last_backup);
    EXPECT_TRUE(IsEnabled(*ui_, p6_->restore_button()));
  }
}

}  // namespace
}  // namespace nivar::testing
