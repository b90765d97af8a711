// What the apply page hands over: the commissioning report behind its link
// (after a write, and on demand without one) and the session log saved
// where the installer says.

#include <filesystem>

#include "record/session_log.h"
#include "support/apply_fixture.h"

namespace nivar::testing {
namespace {

class Page6Records : public ApplyFixture {
 protected:
  void ClickReport() {
    Call({"update"});
    Call({"event", "generate", p6_->report_link(), "<Button-1>"});
  }
};

TEST_F(Page6Records, TheReportLinkOpensTheLastWritesReport) {
  EXPECT_EQ(Cget(p6_->report_link(), "-style"), "B.TLabel");
  EXPECT_EQ(Cget(p6_->report_link(), "-cursor"), "hand2");
  Configure();
  const auto folder = host_->session().last_backup();
  ASSERT_TRUE(folder);
  ClickReport();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], (*folder / "report.html").string());
  const std::string html = ReadFile(*folder / "report.html");
  EXPECT_NE(html.find("Café Central"), std::string::npos);
  EXPECT_EQ(html.find("nivar123"), std::string::npos);  // never the plant password

  // The same content as JSON: the gateway as it reported itself after the
  // write, what was written and the read-back.
  const Json report = Json::parse(ReadFile(*folder / "report.json"));
  EXPECT_EQ(report["plant_name"], "Café Central");
  EXPECT_EQ(report["controllers"].size(), host_->snap().Jcmd11Full.get()->records.size());
  EXPECT_FALSE(report["written"].empty());
  EXPECT_EQ(report["readback_done"], true);
  EXPECT_EQ(report["modbus_present"], true);
  const Json parity = {{"label", "RTU parity"}, {"value", "None"}};
  EXPECT_NE(std::find(report["modbus"].begin(), report["modbus"].end(), parity),
            report["modbus"].end())
      << report["modbus"].dump();
  EXPECT_EQ(report["backup_folder"], folder->string());
}

TEST_F(Page6Records, WithoutAWriteTheLinkMakesAReportOfTheGatewayAsRead) {
  ClickReport();
  ASSERT_EQ(opened_.size(), 1u);
  const std::filesystem::path report = opened_[0];
  EXPECT_TRUE(std::filesystem::is_regular_file(report));
  EXPECT_TRUE(std::filesystem::is_regular_file(report.parent_path() / "report.json"));
  // Beside the backups, in a folder of its own named for the plant.
  const auto reports = (host_->session().backups_root() / ".." / "reports").lexically_normal();
  EXPECT_EQ(report.parent_path().parent_path(), reports);
  EXPECT_EQ(report.parent_path().filename().string().rfind("Caf_Central-", 0), 0u)
      << report.parent_path().filename();
  const auto console = host_->console();
  EXPECT_NE(std::find(console.begin(), console.end(), "report: " + report.string()), console.end());
  EXPECT_TRUE(SentCommands().empty());
}

TEST_F(Page6Records, SavesTheSessionLogWhereTheInstallerSays) {
  host_->session().log().Add(
      "network", "request",
      R"({"cmd": 33, "arg": {"login_name": "x", "login_password": "s3cret"}})");
  const std::filesystem::path file = host_->session().backups_root().parent_path() / "log.jsonl";
  Answer(file.string());
  Invoke(p6_->save_log_button());
  ASSERT_EQ(Dialogs().size(), 1u);
  const Words dialog = Dialogs()[0];
  EXPECT_EQ(dialog[0], "tk_getSaveFile");
  EXPECT_EQ(Option(dialog, "-title"), "Save session log");
  EXPECT_EQ(Option(dialog, "-defaultextension"), ".jsonl");
  const std::string initial = Option(dialog, "-initialfile");
  EXPECT_EQ(initial.rfind("nivar-session-", 0), 0u) << initial;
  EXPECT_EQ(initial.substr(initial.size() - 6), ".jsonl");
  const std::string saved = ReadFile(file);
  EXPECT_EQ(saved, host_->session().log().ToJsonLines());
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);

  // Cancelled: nothing; a folder that does not exist: the reason.
  ClearDialogs();
  Invoke(p6_->save_log_button());
  EXPECT_TRUE(Messages().empty());
  Answer((file.parent_path() / "no-such-folder" / "log.jsonl").string());
  Invoke(p6_->save_log_button());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("The session log could not be saved: ", 0), 0u) << Messages()[0];
}

}  // namespace
}  // namespace nivar::testing
