// The preview the apply page shows before anything is written: a change on
// every page, nothing changed, "Back", the address change on the network
// way, and the checks across pages reaching the window.

#include <string>

#include "support/apply_fixture.h"

namespace nivar::testing {
namespace {

class Page6Preview : public ApplyFixture {
 protected:
  /// The Tk variable an option menu shows.
  std::string MenuVar(const std::string& option) { return Cget(option, "-textvariable"); }
  bool Shows(const std::string& text) { return PreviewText().find(text) != std::string::npos; }
};

TEST_F(Page6Preview, ShowsEachPagesChangeOldToNew) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string line;
  };
  const std::string to = " \u2192 ";
  const Case cases[] = {
      {"controller name", [&] { Type(Set(1, 1).name, "Cold room 2"); },
       "Cold room 2: name: Cold room" + to + "Cold room 2"},
      {"serial code", [&] { Type(Set(2, 0).serial_number, "BL-9"); },
       "Boiler: serial code: BL-2001" + to + "BL-9"},
      {"custom assignment",
       [&] {
         ui_->SetVar(Set(4, 0).customenab, "1");
         ui_->SetVar(Set(4, 0).add_text, "12");
       },
       "Extractor fan: custom assignment: Com 2, address 9" + to + "Com 2, address 12"},
      {"emulation", [&] { ui_->SetVar(Set(4, 2).virt, "1"); },
       "Virtual blast chiller: emulation: off" + to + "on"},
      {"time zone", [&] { ui_->SetVar(p2_->zone_var(), "UTC+02:00"); },
       "Time zone: UTC+01:00" + to + "UTC+02:00"},
      {"IP address", [&] { Type(p4_->ip_entry(), "192.168.1.60"); },
       "IP address: 192.168.1.50" + to + "192.168.1.60"},
      {"Modbus parity", [&] { ui_->SetVar(MenuVar(p5_->parity_option()), "Odd"); },
       "RTU parity: None" + to + "Odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case from the gateway's records and the pages as read.
    p2_->show();
    p2_->hide();
    p3_->foo();
    p4_->show();
    ASSERT_TRUE(p4_->hide());
    c.change();
    OpenPreview();
    EXPECT_TRUE(Shows(c.line)) << PreviewText();
    EXPECT_FALSE(Shows("Nothing has changed."));
    BackFromPreview();
    // Put the page back as read.
    ui_->SetVar(p2_->zone_var(), "UTC+01:00");
    Type(p4_->ip_entry(), "192.168.1.50");
    ui_->SetVar(MenuVar(p5_->parity_option()), "None");
    ui_->SetVar(Set(4, 0).customenab, "0");
    ui_->SetVar(Set(4, 2).virt, "0");
    Type(Set(1, 1).name, "");
    Type(Set(2, 0).serial_number, "");
  }
  EXPECT_TRUE(SentCommands().empty());  // the controller list's reads only
}

TEST_F(Page6Preview, NothingChangedStillOffersTheWrite) {
  OpenPreview();
  EXPECT_TRUE(Shows("Nothing has changed."));
  EXPECT_TRUE(Shows("11 controllers"));
  // What the sequence sends, in its order.
  const std::string text = PreviewText();
  const auto at = [&](const char* s) { return text.find(s); };
  ASSERT_NE(at("Command 12"), std::string::npos);
  EXPECT_LT(at("Command 12"), at("Command 37"));
  EXPECT_LT(at("Command 37"), at("Command 14"));
  EXPECT_LT(at("Command 14"), at("Command 22"));
  EXPECT_LT(at("Command 22"), at("Command 31"));
  EXPECT_TRUE(host_->TakeRequests().empty());  // nothing sent while it is shown

  WriteFromPreview();
  FinishWrite();
  EXPECT_EQ(model_->restarts(), 1);
}

TEST_F(Page6Preview, BackSendsNothingAndLeavesTheGatewaysRecords) {
  Type(Set(1, 1).name, "Cold room 2");
  OpenPreview();
  BackFromPreview();
  EXPECT_FALSE(Exists(Preview()));
  EXPECT_TRUE(host_->TakeRequests().empty());
  EXPECT_FALSE(p6_->writing());
  EXPECT_TRUE(IsEnabled(*ui_, p6_->configure_button()));
  // The list is the gateway's again: the same change shows again.
  EXPECT_EQ(host_->snap().Jcmd11Full.get()->records[2]["unit_name"], "Cold room");
  OpenPreview();
  EXPECT_TRUE(Shows("name: Cold room \u2192 Cold room 2"));
  // The window manager's close is "Back".
  Call({Call({"wm", "protocol", Preview(), "WM_DELETE_WINDOW"})});
  EXPECT_FALSE(Exists(Preview()));
  EXPECT_TRUE(host_->TakeRequests().empty());
}

TEST_F(Page6Preview, ChecksAcrossPagesAreWarnedInRed) {
  // The fan's custom assignment onto Com 1 address 1, where the café
  // counter is; a gateway outside the static IP's subnet.
  ui_->SetVar(Set(4, 0).customenab, "1");
  ui_->SetVar(Set(4, 0).add_text, "1");
  ui_->SetVar(Set(4, 0).port_text, "1");
  Type(p4_->gateway_entry(), "10.0.0.1");
  OpenPreview();
  const std::string flagged = FlaggedText();
  EXPECT_NE(flagged.find("Com 1: the custom assignment of Extractor fan uses Modbus address 1"),
            std::string::npos)
      << flagged;
  EXPECT_NE(flagged.find("The gateway 10.0.0.1 is outside the subnet of 192.168.1.50"),
            std::string::npos)
      << flagged;
  // Warnings never stop the installer.
  EXPECT_TRUE(IsEnabled(*ui_, Preview() + ".buttons.write"));
  BackFromPreview();
}

class Page6PreviewNetwork : public ApplyFixture {
 protected:
  void SetUp() override {
    ApplyFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_->network_way = true;
  }
};

TEST_F(Page6PreviewNetwork, AnAddressChangeIsFlaggedAndNotReadBack) {
  Type(p4_->ip_entry(), "192.168.1.60");
  OpenPreview();
  EXPECT_NE(FlaggedText().find("The gateway's IP address changes"), std::string::npos);
  WriteFromPreview();
  WaitForReadBack();
  EXPECT_NE(
      ReadBackText().find("The settings could not be read back: the gateway's address changed to "
                          "192.168.1.60."),
      std::string::npos)
      << ReadBackText();
  FinishWrite();
  // After the network settings straight to the restart: nothing read back at
  // the old address.
  std::vector<int> after22;
  bool seen22 = false;
  for (const auto& r : host_->TakeRequests()) {
    const int cmd = sim::PeekCommand(r).value_or(-1);
    if (seen22) after22.push_back(cmd);
    seen22 = seen22 || cmd == 22;
  }
  EXPECT_EQ(after22, std::vector<int>{31});
}

TEST_F(Page6PreviewNetwork, TheSameAddressIsNoChange) {
  OpenPreview();
  EXPECT_EQ(FlaggedText().find("IP address changes"), std::string::npos);
  BackFromPreview();
}

}  // namespace
}  // namespace nivar::testing
