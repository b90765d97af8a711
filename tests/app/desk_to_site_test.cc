// A site prepared at the desk: the wizard runs against a simulated gateway
// started from a backup of the site's gateway, the installer edits several
// pages and writes, the demo keeps that as a plan, and on site "Restore
// backup..." with the plan writes the edits to the real gateway, though its
// settings (and serial code) differ from the backup's.

#include <ctime>
#include <filesystem>
#include <iterator>

#include "apply/restore_sequence.h"
#include "sim/desk_plan.h"
#include "sim/state_from_backup.h"
#include "support/apply_fixture.h"
#include "support/examples.h"
#include "support/temp_folder.h"
#include "support/wizard_backup.h"

namespace nivar::testing {
namespace {

// What the apply sequence writes, as the gateway keeps it: each
// controller's names, custom assignment and emulation switch, the network
// (from the restart on), the Modbus settings and the clock's rules.
Json Written(const Json& state) {
  Json out;
  for (const Json& c : state["controllers"]) {
    Json s = {{"unit_name", c["unit_name"]},
              {"serial_number", c.value("serial_number", "")},
              {"custom", c.value("custom", Json())}};
    if (c["emulated"] == true) s["online"] = c["online"];
    out["controllers"].push_back(std::move(s));
  }
  out["network"] = state.contains("network_pending") ? state["network_pending"] : state["network"];
  out["modbus"] = state["modbus"];
  for (const char* key : {"rtc_dst", "time_zone", "sync_clock_with_cloud"})
    out["clock"][key] = state["clock"][key];
  return out;
}

class DeskToSite : public ApplyFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(data_.empty());
    // The site's gateway as the last visit found it, and the wizard's backup
    // of it.
    std::string err;
    auto site = sim::GatewayModel::FromFile(ExamplePath("small.json"), &err);
    ASSERT_TRUE(site) << err;
    const auto backup = WizardBackup(*site, data_ / "backups", std::time(nullptr));
    ASSERT_FALSE(backup.empty());
    const auto contents = ReadBackup(backup, &err);
    ASSERT_TRUE(contents) << err;
    const auto desk = sim::StateFromBackup(*contents, &err);
    ASSERT_TRUE(desk) << err;
    gateway_ = desk->state;
    ApplyFixture::SetUp();
  }
  void TearDown() override {
    keeper_.reset();
    ApplyFixture::TearDown();
  }
  // The pages' gateway is the one in gateway_.
  void EditState(Json& state) override { state = gateway_; }

  /// Closes the pages and opens them again on a gateway in `state`, read
  /// afresh, as the wizard does on site.
  void Reconnect(const Json& state) {
    keeper_.reset();
    ApplyFixture::TearDown();
    gateway_ = state;
    ApplyFixture::SetUp();
  }

  Json gateway_;
  TempFolder temp_;
  const std::filesystem::path data_ = temp_.path();
  std::unique_ptr<sim::PlanKeeper> keeper_;
};

TEST_F(DeskToSite, EditsMadeAtTheDeskAreWrittenOnSiteFromThePlan) {
  // At the desk: the plan keeper watches the simulated gateway, as the demo
  // runs it.
  std::vector<std::string> said;
  keeper_ = std::make_unique<sim::PlanKeeper>(
      *model_, data_ / "plans", [] { return std::time(nullptr); },
      [&](const std::string& line) { said.push_back(line); });
  const Json as_backed_up = Written(model_->state());
  Type(Set(1, 1).name, "Cold room 2");
  Type(Set(2, 0).name, "Boiler (new)");
  ui_->SetVar(Set(4, 2).virt, "1");
  Type(p4_->ip_entry(), "192.168.1.60");
  Type(p4_->gateway_entry(), "192.168.1.254");
  ui_->SetVar(Cget(p5_->parity_option(), "-textvariable"), "Odd");
  ui_->SetVar(p2_->dst_var(), "USA");
  ui_->SetVar(p2_->zone_var(), "UTC+02:00");
  Configure();
  const Json edited = Written(model_->state());
  ASSERT_NE(edited, as_backed_up);
  EXPECT_EQ(edited["network"]["ip_addr"], "192.168.1.60");
  EXPECT_EQ(edited["clock"]["time_zone"], 120);

  // The write ended with the restart: the plan is on disk, the one written
  // at the network settings replaced.
  keeper_->Finish();
  const auto plan = keeper_->plan();
  ASSERT_TRUE(plan);
  EXPECT_EQ(said.back(), "plan written to " + plan->string());
  EXPECT_EQ(plan->parent_path(), data_ / "plans");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_ / "plans"),
                          std::filesystem::directory_iterator()),
            1);
  std::string err;
  const auto contents = ReadBackup(*plan, &err);
  ASSERT_TRUE(contents) << err;
  ASSERT_TRUE(MakeRestoreSequence(contents->startup, std::time(nullptr), &err)) << err;

  // On site: the gateway holds other settings and has another serial code.
  std::string why;
  auto site = sim::GatewayModel::FromFile(ExamplePath("small.json"), &why);
  ASSERT_TRUE(site) << why;
  Json other = site->state();
  other["plant"]["plant_part_num"] = "NV-GW-000999";
  other["controllers"][2]["unit_name"] = "Cold room B";
  other["controllers"][5]["unit_name"] = "Boiler B";
  other["network"]["ip_addr"] = "10.0.0.5";
  other["modbus"]["modbus_rtu"]["parity"] = 2;
  other["clock"]["rtc_dst"] = 0;
  other["clock"]["time_zone"] = -60;
  ASSERT_NO_FATAL_FAILURE(Reconnect(other));
  ASSERT_NE(Written(model_->state()), edited);

  Answer(plan->string());
  Invoke(p6_->restore_button());
  ASSERT_TRUE(PumpUntil([&] { return Exists(Preview()); }));
  const std::string text = PreviewText();
  const std::string to = " \u2192 ";
  for (const std::string& line :
       {"name: Cold room B" + to + "Cold room 2", "IP address: 10.0.0.5" + to + "192.168.1.60",
        "RTU parity: Even" + to + "Odd", "Time zone: UTC-01:00" + to + "UTC+02:00"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(text.find("NV-GW-000123"), std::string::npos) << text;  // whose backup it is
  WriteFromPreview();
  FinishWrite();
  CloseReadBack();

  EXPECT_EQ(Written(model_->state()), edited);
  EXPECT_EQ(model_->state()["network"]["ip_addr"], "192.168.1.60");  // after the restart
}

}  // namespace
}  // namespace nivar::testing
