// The wizard on the network way (see network_wizard_fixture.h): the gateway
// chosen from the list or typed, the login page when the gateway refuses the
// empty name, the way back to the selection, and the failures it reports.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "network_wizard_fixture.h"
#include "pages/draft_keeper.h"
#include "pages/page1.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "sim/ws_server.h"

namespace nivar::testing {
namespace {

TEST_F(NetworkWizardTest, NextWithNothingSelectedWarnsAndStays) {
  EXPECT_FALSE(Enabled(app_->b2));
  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(app_->IPselected, "");
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");
  EXPECT_TRUE(Mapped(app_->pS->path()));
  // The browse goes on: the gateway still turns up.
  SelectGateway();
}

TEST_F(OpenGatewayWizardTest, AcceptedLoginGoesStraightToThePlantPageAndPrevBackToSelection) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Mapped(app_->pS->path()));
  EXPECT_TRUE(Enabled(app_->b2));
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_NE(Text(app_->p1->device_entry()), "");

  // Prev from the plant page: past the login page to a fresh selection page.
  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Mapped(app_->p1->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(Text(app_->p1->device_entry()), "");
  EXPECT_TRUE(ListEntries().empty());
  SelectGateway();
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_NE(Text(app_->p1->device_entry()), "");
}

// Going back to the gateway choice empties the plant page; what was typed
// there is kept for this gateway and offered when it is chosen again.
TEST_F(OpenGatewayWizardTest, EditsLeftOnTheWayBackAreOfferedAtTheNextLogin) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, 1);
  Type(app_->p1->device_entry(), "Drafted device");
  Prev();
  ASSERT_EQ(app_->visible, 0);
  EXPECT_EQ(Text(app_->p1->device_entry()), "");
  EXPECT_FALSE(std::filesystem::is_empty(options_.drafts_root));

  SelectGateway();
  Next();
  ASSERT_TRUE(app_->drafts->offering());
  EXPECT_FALSE(Mapped(app_->p1->path()));
  Invoke(std::string(DraftKeeper::kOfferWindow) + ".buttons.restore");
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_EQ(Text(app_->p1->device_entry()), "Drafted device");
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(NetworkWizardTest, RefusedLoginShowsTheLoginPageAndPrevGoesBackToAnEmptyList) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);
  EXPECT_TRUE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Mapped(app_->pS->path()));
  EXPECT_TRUE(Enabled(app_->b2));
  EXPECT_TRUE(Dialogs().empty());

  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_TRUE(ListEntries().empty());
  SelectGateway();  // refilled by a new browse
}

TEST_F(NetworkWizardTest, NextOnTheLoginPageLogsInWithTheTypedTexts) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);

  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "wrong");
  Next();
  EXPECT_EQ(app_->visible, -1);
  EXPECT_TRUE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Dialogs().empty());

  Type(app_->plog->password_entry(), "nivar123");
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");

  // On to the controllers page, whose list comes over the network, and back.
  Next();
  ASSERT_EQ(app_->visible, 2);
  Next();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_FALSE(AllControllerListsEmpty());
  Prev();
  Prev();
  ASSERT_EQ(app_->visible, 1);

  // Prev from the plant page: the selection page, the plant page's entries
  // emptied and the controller lists cleaned; the login texts stay.
  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(Text(app_->p1->name_entry()), "");
  EXPECT_TRUE(AllControllerListsEmpty());
  EXPECT_EQ(Text(app_->plog->password_entry()), "nivar123");

  // The same gateway again: the typed texts log in at once.
  SelectGateway();
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");
}

TEST_F(NetworkWizardTest, TheSavedSessionLogHoldsTheLoginWithItsPasswordMasked) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);
  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "nivar123");
  Next();
  ASSERT_EQ(app_->visible, 1);
  for (int page = 2; page <= 6; ++page) Next();
  ASSERT_EQ(app_->visible, 6);

  const std::filesystem::path file = data_ / "session.jsonl";
  Answer(file.string());
  Invoke(app_->p6->save_log_button());
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  // The login went out and the plant's reply came back, both in the log;
  // the password is in neither.
  EXPECT_NE(log.find(R"(\"cmd\": 33)"), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("\"link\":\"network\""), std::string::npos);
  EXPECT_NE(log.find("plant_password"), std::string::npos);
  EXPECT_EQ(log.find("nivar123"), std::string::npos);
}

TEST_F(NetworkWizardTest, UnreachableGatewayIsReportedAndTheSelectionStays) {
  SelectGateway();
  const std::string address = ws_server_->host();
  ws_server_->Stop();

  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(app_->IPselected, address);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), PageLogin::UnreachableText(address));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});
  EXPECT_EQ(Selection(), "0");
  // The search resumes, so the page's words stay true; the gateway it hears
  // again is not listed twice.
  ASSERT_TRUE(PumpUntil([&] {
    return Cget(app_->pS->lan_note(), "-text").rfind("Searching the local network on ", 0) == 0;
  }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});

  // Next again tries the same gateway.
  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(Dialogs().size(), 2u);
  EXPECT_FALSE(app_->closing());
}

TEST_F(OpenGatewayWizardTest, TypedAddressLogsInWhenTheGatewayIsNotListed) {
  Type(app_->pS->address_entry(), ws_server_->host());
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
}

TEST_F(NetworkWizardTest, TheSelectionPageSaysWhatIsGoingOn) {
  EXPECT_EQ(Cget(app_->pS->usb_note(), "-text"), "No gateway on USB.");
  ASSERT_TRUE(PumpUntil([&] {
    return Cget(app_->pS->lan_note(), "-text").rfind("Searching the local network on ", 0) == 0;
  }));
  SelectGateway();
  EXPECT_FALSE(Mapped(app_->pS->hint()));
}

TEST_F(NetworkWizardTest, NextWithAnInvalidTypedAddressSaysItIsNotAnAddress) {
  Type(app_->pS->address_entry(), "192.168.1.300");
  Next();
  EXPECT_EQ(app_->visible, 0);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"),
            "\"192.168.1.300\" is not a valid address. Type an IPv4 address such as "
            "192.168.1.20, or 192.168.1.20:8080.");
  EXPECT_TRUE(Mapped(app_->pS->path()));
}

TEST_F(NetworkWizardTest, AGatewayThatSendsWhatTheWizardCannotUseIsReportedAndTheSelectionStays) {
  SelectGateway();
  sim::WsFaults f;
  f.chunk_num = std::int64_t{2147483647};
  ws_server_->SetFaults(f);
  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "nivar123");

  Next();
  EXPECT_EQ(app_->visible, 0);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(
      Option(Dialogs()[0], "-message"),
      PageLogin::UnusableText(ws_server_->host(), "it announced 2147483647 controller messages"));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_EQ(Selection(), "0");
  EXPECT_FALSE(app_->closing());
}

}  // namespace
}  // namespace nivar::testing
