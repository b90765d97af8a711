// The login page against the simulated gateway on the network (see
// network_pages_fixture.h): an accepted login that never shows the page, a
// refused one, and a gateway that cannot be reached or answers unusably.

#include "pages/page_login.h"

#include <string>

#include "network_pages_fixture.h"
#include "pages/widgets.h"
#include "sim/ws_server.h"
#include "tk/ui.h"

namespace nivar::testing {
namespace {

// --- Login ------------------------------------------------------------------------

TEST_F(NetworkPagesTest, LoginAcceptedWithEmptyTextsNeverShowsTheLoginPage) {
  StartGateway({{"plant_name", ""}, {"plant_password", ""}, {"unit_name", "Bar Roma"}});
  MakePages();
  host_->address = server_->host();
  host_->prev_enabled = false;

  EXPECT_EQ(plog_->show(), 1);
  EXPECT_FALSE(Mapped(plog_->path()));
  EXPECT_TRUE(host_->prev_enabled);
  ASSERT_TRUE(host_->snap().Jcmd19.is_object());
  EXPECT_EQ(host_->snap().Jcmd19.value("unit_name", ""), "Bar Roma");
  EXPECT_EQ(host_->ws.globaluri(), "ws://" + server_->host() + "/websocket/setup_connect.cgi");
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(NetworkPagesTest, RefusedLoginShowsThePageAndTheTypedTextsLogIn) {
  StartGateway();
  MakePages();
  host_->address = server_->host();

  EXPECT_EQ(plog_->show(), -1);
  EXPECT_TRUE(Mapped(plog_->path()));
  EXPECT_TRUE(host_->prev_enabled);
  EXPECT_EQ(ui_->Call({plog_->password_entry(), "cget", "-show"}), "*");

  // A wrong password: the page stays, without a message.
  SetEntryText(*ui_, plog_->name_entry(), "Café Central");
  SetEntryText(*ui_, plog_->password_entry(), "wrong");
  EXPECT_FALSE(plog_->hide());
  EXPECT_TRUE(Mapped(plog_->path()));

  SetEntryText(*ui_, plog_->password_entry(), "nivar123");
  EXPECT_TRUE(plog_->hide());
  EXPECT_FALSE(Mapped(plog_->path()));
  EXPECT_EQ(host_->snap().Jcmd19.value("plant_name", ""), "Café Central");
  EXPECT_TRUE(Dialogs().empty());

  // Neither entry is ever cleared.
  plog_->hidenops();
  EXPECT_EQ(EntryText(*ui_, plog_->name_entry()), "Café Central");
  EXPECT_EQ(EntryText(*ui_, plog_->password_entry()), "nivar123");
}

TEST_F(NetworkPagesTest, UnreachableGatewayIsReportedWithTheAddressTried) {
  StartGateway();
  MakePages();
  host_->address = server_->host();
  server_->Stop();  // nobody listens there any more

  EXPECT_EQ(plog_->show(), 0);
  EXPECT_FALSE(Mapped(plog_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), PageLogin::UnreachableText(host_->address));
  EXPECT_NE(Option(Dialogs()[0], "-message").find(host_->address), std::string::npos);
  EXPECT_TRUE(host_->closes().empty());
  ASSERT_FALSE(host_->console().empty());

  // From the login page the same failure keeps the page.
  plog_->hidenops();
  EXPECT_FALSE(plog_->hide());
  EXPECT_EQ(Dialogs().size(), 2u);
}

// A gateway that answers the login but then breaks off or sends what the
// wizard cannot use: the box says which, in a few words, and the wizard
// goes on (back to the selection).
TEST_F(NetworkPagesTest, AFailedLoginSaysWhetherTheGatewayBrokeOffOrAnsweredUnusably) {
  struct Case {
    const char* name;
    sim::WsFaults faults;
    std::string text;  // with the address put in below
  };
  auto faults = [](auto set) {
    sim::WsFaults f;
    set(f);
    return f;
  };
  StartGateway({{"plant_name", ""}, {"plant_password", ""}});
  MakePages();
  host_->address = server_->host();
  const std::string& at = host_->address;
  const Case cases[] = {
      {"absurd chunk_num", faults([](sim::WsFaults& f) { f.chunk_num = std::int64_t{2147483647}; }),
       PageLogin::UnusableText(at, "it announced 2147483647 controller messages")},
      {"garbage controller list", faults([](sim::WsFaults& f) {
         f.commands = {11};
         f.garbage = true;
       }),
       PageLogin::UnusableText(at, "its controller list could not be read")},
      {"garbage login reply", faults([](sim::WsFaults& f) {
         f.commands = {33};
         f.garbage = true;
       }),
       PageLogin::UnusableText(at, "its answer to the login could not be read")},
      {"drops the connection", faults([](sim::WsFaults& f) {
         f.commands = {21};
         f.close_early = true;
       }),
       PageLogin::BrokenOffText(at, "it closed the connection")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetFaults(c.faults);
    const std::size_t before = Dialogs().size();
    EXPECT_EQ(plog_->show(), 0);
    EXPECT_FALSE(Mapped(plog_->path()));
    ASSERT_EQ(Dialogs().size(), before + 1);
    EXPECT_EQ(Option(Dialogs().back(), "-title"), "Error");
    EXPECT_EQ(Option(Dialogs().back(), "-message"), c.text);
    EXPECT_TRUE(host_->closes().empty());
  }
  server_->SetFaults({});
  EXPECT_EQ(plog_->show(), 1);  // the gateway itself is fine again
}

// An accepted login whose initial replies cannot be read ends the wizard with
// its fatal error, and the box says which reply it was.
TEST_F(NetworkPagesTest, AnUnreadableReplyAfterTheLoginEndsWithTheFatalErrorInWords) {
  StartGateway({{"plant_name", ""}, {"plant_password", ""}});
  MakePages();
  host_->address = server_->host();
  sim::WsFaults f;
  f.commands = {13};
  f.garbage = true;
  server_->SetFaults(f);
  EXPECT_THROW(plog_->show(), tk::Closing);
  ASSERT_EQ(host_->closes().size(), 1u);
  EXPECT_EQ(host_->closes()[0],
            "error: Fatal Error 2\n\n" +
                PageLogin::UnreadableReplyText(host_->address, "its clock could not be read"));
}

}  // namespace
}  // namespace nivar::testing
