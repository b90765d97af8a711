// A draft of the right form whose values no menu offers: each is named in
// the offer as not restored, stays out of its page, and the write carries
// what the gateway reported instead.

#include <algorithm>
#include <string>
#include <vector>

#include "pages/draft_keeper.h"
#include "pages/page2.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "record/draft.h"
#include "record/draft_store.h"
#include "sim/gateway_model.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

// The simulated gateway's identity and its own values (sim/examples/small.json).
const DraftIdentity kGateway{"NV-GW-000123", "00:1A:2B:3C:4D:5E"};
// The number the write carries in operation_mode when the menu shows "Cloud".
constexpr std::int64_t kCloudMode = 2;
constexpr std::int64_t kGatewayBaud = 9600;
// Goes with the menu's "UTC+01:00": one hour, as 60 minutes.
constexpr std::int64_t kGatewayZone = 60;
constexpr const char* kOffer = DraftKeeper::kOfferWindow;

class DraftValues : public AppFixture {
 protected:
  // The tests call Start() themselves, because the draft has to be in the store before the
  // application starts and looks for one.
  bool AutoStart() const override { return false; }

  // Stores a draft with one good value among three bad ones. Each field holds its key, its label,
  // the drafted value and the gateway's value, so listen_port shows in the offer as 502 → 5020.
  void PutDraft() {
    Draft d;
    d.identity = kGateway;
    d.saved = 1797362084;
    d.pages.push_back({"Date and time", {{"zone", "Time zone", "UTC+99:99", "UTC+01:00"}}});
    d.pages.push_back({"Modbus",
                       {{"operation", "Operation mode", "Hack", "Cloud"},
                        {"baud", "Baud rate", "123", "9600"},
                        {"listen_port", "Listening port", "5020", "502"}}});
    std::string err;
    ASSERT_TRUE(DraftStore(options_.drafts_root).Save(d, &err)) << err;
  }

  // The text a menu shows, read from the Tcl variable it is bound to; a variable that isn't set
  // reads as empty.
  std::string Menu(const std::string& option) {
    return ui_->GetVar(Call({option, "cget", "-textvariable"})).value_or("");
  }
};

TEST_F(DraftValues, UnofferedValuesAreNamedAndTheGatewaysOwnAreWritten) {
  // A fatal ASSERT inside PutDraft only returns from that helper, so this check is what stops the
  // test when the draft could not be saved.
  ASSERT_NO_FATAL_FAILURE(PutDraft());
  ASSERT_TRUE(app_->Start());
  ASSERT_TRUE(app_->drafts->offering());
  const std::string offer = Call({std::string(kOffer) + ".text", "get", "1.0", "end"});
  for (const char* line :
       {"Listening port: 502 \u2192 5020", "Not restored",
        "Operation mode (Modbus) \"Hack\": not restored: the menu offers Raw bridge, Cloud.",
        "Baud rate (Modbus) \"123\": not restored: the menu offers 1200, 2400, 4800, 9600, "
        "19200, 38400.",
        "Time zone (Date and time) \"UTC+99:99\": not restored: it is not one of the menu's "
        "time zones."})
    EXPECT_NE(offer.find(line), std::string::npos) << line << "\n" << offer;
  // The arrow marks a value that would be restored. Refused values may appear in the offer, but
  // not after an arrow.
  for (const char* change : {"\u2192 Hack", "\u2192 123", "\u2192 UTC+99:99"})
    EXPECT_EQ(offer.find(change), std::string::npos) << change << "\n" << offer;

  Invoke(std::string(kOffer) + ".buttons.restore");
  ASSERT_EQ(app_->visible, 1);
  Next();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_EQ(ui_->GetVar(app_->p2->zone_var()), "UTC+01:00");
  // Three steps, from page 2 to page 5.
  for (int page = 3; page <= 5; ++page) Next();
  ASSERT_EQ(app_->visible, 5);
  EXPECT_EQ(Menu(app_->p5->operation_option()), "Cloud");
  EXPECT_EQ(Menu(app_->p5->baud_option()), "9600");
  EXPECT_EQ(Text(app_->p5->listen_port_entry()), "5020");
  Next();
  ASSERT_EQ(app_->visible, 6);

  Invoke(app_->p6->configure_button());
  const std::string preview = Call({app_->p6->preview_window() + ".text", "get", "1.0", "end"});
  EXPECT_NE(preview.find("5020"), std::string::npos) << preview;
  // This searches the whole preview text, so "123" would fail the test even as part of a longer
  // number.
  for (const char* value : {"Raw bridge", "123", "99:99"})
    EXPECT_EQ(preview.find(value), std::string::npos) << value << "\n" << preview;

  // Drops the requests made so far, so that the counts below cover the write alone.
  TakeRequests();
  Invoke(app_->p6->preview_window() + ".buttons.write");
  // The write ends with the main window closing, but the read-back window may come first and wait
  // for its OK, so it is answered while events are pumped. The main window is checked before the
  // widget lookup, which needs a living interpreter window.
  ASSERT_TRUE(PumpUntil([&] {
    if (ui_->MainWindowExists() && Exists(app_->p6->readback_window()))
      Invoke(app_->p6->readback_window() + ".buttons.ok");
    return !ui_->MainWindowExists();
  }));
  const std::vector<std::string> sent = TakeRequests();
  std::vector<Json> modbus, clock;
  for (const std::string& r : sent) {
    // Command 37 carries the Modbus settings and command 14 the clock.
    if (sim::PeekCommand(r) == 37) modbus.push_back(Json::parse(r)["arg"]);
    if (sim::PeekCommand(r) == 14) clock.push_back(Json::parse(r)["arg"]);
  }
  // Exactly one write of each kind; the fatal check also guards the [0] below.
  ASSERT_EQ(modbus.size(), 1u);
  EXPECT_EQ(modbus[0]["operation_mode"], kCloudMode);
  EXPECT_EQ(modbus[0]["modbus_rtu"]["baud_rate"], kGatewayBaud);
  // The one drafted value that was restored, sent beside the gateway's own mode and baud rate.
  EXPECT_EQ(modbus[0]["modbus_tcp"]["port"], 5020);
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[0]["time_zone"], kGatewayZone);
}

// The RTU port menu comes with the Modbus page's first reading: a port of
// the menu's form is offered, then kept out of the page when the gateway's
// menu lacks it, and the installer is told so when the page shows it.
TEST_F(DraftValues, APortTheGatewayLacksStaysOutOfThePage) {
  // Built by hand rather than with PutDraft, so that the port is the only drafted value.
  Draft d;
  d.identity = kGateway;
  d.saved = 1797362084;
  d.pages.push_back({"Modbus", {{"port", "Port", "com4", "com1"}}});
  std::string err;
  ASSERT_TRUE(DraftStore(options_.drafts_root).Save(d, &err)) << err;
  ASSERT_TRUE(app_->Start());
  ASSERT_TRUE(app_->drafts->offering());
  Invoke(std::string(kOffer) + ".buttons.restore");
  for (int page = 2; page <= 5; ++page) Next();
  ASSERT_EQ(app_->visible, 5);
  EXPECT_EQ(Menu(app_->p5->port_option()), "com1");
  const std::string line =
      "draft: Port (Modbus) \"com4\": not restored: the menu offers com1, com2, com3.";
  // Compares the whole console line, not a part of it.
  EXPECT_NE(std::find(console_.begin(), console_.end(), line), console_.end());
  // And the installer reads it, once.
  std::size_t boxes = 0;
  // Each match adds 1, so a repeated message box would make the count 2.
  for (const auto& d : Dialogs())
    boxes += Option(d, "-message").find("\"com4\": not restored") != std::string::npos;
  EXPECT_EQ(boxes, 1u);
}

}  // namespace
}  // namespace nivar::testing
