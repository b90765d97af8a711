// The device selection page against the simulated gateway on the network
// (see network_pages_fixture.h): the gateways listed as found, the choice
// between a listed one and a typed address, the web link, and what the page
// says about its search.

#include "pages/page_select.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network_pages_fixture.h"
#include "pages/select_status.h"
#include "pages/widgets.h"

namespace nivar::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(NetworkPagesTest, ListsGatewaysByNameLiterallyWithTheirAddresses) {
  StartGateway();
  const std::string hostile = "NIVAR-[exec touch /tmp/nivar-pwned] {$x} \"q\" \\";
  Announce("NIVAR-Office");
  Announce(hostile);
  MakePages();

  EXPECT_EQ(pS_->show(), 0);
  EXPECT_FALSE(host_->prev_enabled);
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_TRUE(PumpUntil([&] { return pS_->listadd().size() >= 2; }));

  Words names = ListEntries();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(pS_->listadd().size(), names.size());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Words{"NIVAR-Office", hostile}));
  for (const std::string& address : pS_->listadd()) EXPECT_EQ(address, server_->host());
  EXPECT_NE(access("/tmp/nivar-pwned", F_OK), 0);

  // The list allows one selected entry at a time.
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-selectmode"}), "browse");
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-width"}), "40");
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-height"}), "20");
  EXPECT_EQ(ui_->Call({pS_->weblink(), "cget", "-cursor"}), "hand2");
  EXPECT_EQ(ui_->Call({pS_->weblink(), "cget", "-style"}), "B.TLabel");
}

TEST_F(NetworkPagesTest, HideGivesTheSelectedAddressAndAFreshShowStartsEmpty) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));

  // Nothing selected: the warning, the page stays and the browse goes on.
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");

  Select(0);
  EXPECT_EQ(pS_->hide(), server_->host());
  EXPECT_FALSE(Mapped(pS_->path()));

  // Shown again: the old entries are gone and the new browse lists the
  // gateway again, once.
  pS_->show();
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_TRUE(pS_->listadd().empty());
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Office"});
}

TEST_F(NetworkPagesTest, TypedAddressServesWhenNothingIsSelected) {
  StartGateway();
  MakePages();
  pS_->show();

  // Not an address: said so, not "Select a device!", and marked.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.300");
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "R.TLabel");
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), InvalidAddressText("192.168.1.300"));

  // Emptied again: nothing chosen at all.
  SetEntryText(*ui_, pS_->address_entry(), "  ");
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "TEntry");
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Option(Dialogs()[1], "-message"), "Select a device!");

  SetEntryText(*ui_, pS_->address_entry(), server_->host());
  EXPECT_EQ(pS_->hide(), server_->host());
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "TEntry");
  EXPECT_FALSE(Mapped(pS_->path()));
  EXPECT_EQ(Dialogs().size(), 2u);
}

TEST_F(NetworkPagesTest, ASelectedEntryGoesBeforeATypedAddress) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));
  SetEntryText(*ui_, pS_->address_entry(), "10.1.2.3");
  Select(0);
  EXPECT_EQ(pS_->hide(), server_->host());
}

TEST_F(NetworkPagesTest, WebLinkOpensTheChosenGatewaysPage) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));

  // Nothing chosen: the warning, and no browser.
  ClickWebLink();
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");
  EXPECT_TRUE(opened_.empty());

  Select(0);
  ClickWebLink();
  EXPECT_EQ(opened_, std::vector<std::string>{"http://" + server_->host()});

  ui_->Call({pS_->list(), "selection", "clear", "0", "end"});
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10");
  ClickWebLink();
  EXPECT_EQ(opened_.back(), "http://192.168.1.10");

  // An address that is not one opens nothing and says so.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10:0");
  ClickWebLink();
  EXPECT_EQ(opened_.size(), 2u);
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Option(Dialogs()[1], "-message"), InvalidAddressText("192.168.1.10:0"));

  // A browser that cannot be started: nothing further.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10");
  browser_works_ = false;
  ClickWebLink();
  EXPECT_EQ(Dialogs().size(), 2u);
  EXPECT_TRUE(Mapped(pS_->path()));
}

// --- What the selection page says ---------------------------------------------

TEST_F(NetworkPagesTest, SaysThereIsNoGatewayOnUsbOrWhyItsPortWasRefused) {
  StandInBrowses browses;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_TRUE(Mapped(pS_->usb_note()));
  EXPECT_EQ(Text(pS_->usb_note()), "No gateway on USB.");

  host_->problem = "The gateway's port /dev/ttyACM0 is in use by another program.";
  pS_->show();
  EXPECT_TRUE(Mapped(pS_->usb_note()));
  EXPECT_EQ(Text(pS_->usb_note()), host_->problem);
}

TEST_F(NetworkPagesTest, SaysWhatTheBrowseSearchesAndIgnoresAnEndedBrowse) {
  StandInBrowses browses;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);

  browses.Status(0, {{"eth0 (192.168.1.5)", "wlan0 (10.0.0.4)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) != kSearchingText; }));
  EXPECT_EQ(Text(pS_->lan_note()),
            "Searching the local network on eth0 (192.168.1.5) and wlan0 (10.0.0.4).");

  // A fresh show starts a fresh browse; what the first one still reports
  // (a status, a gateway) is not this page's any more.
  pS_->show();
  ASSERT_EQ(browses.started(), 2u);
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);
  browses.Status(0, {{}, "No network connection with multicast is up."});
  browses.Found(0, "NIVAR-Old", "10.0.0.9");
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);
  EXPECT_TRUE(ListEntries().empty());

  browses.Status(1, {{"eth0 (192.168.1.5)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) != kSearchingText; }));
  EXPECT_EQ(Text(pS_->lan_note()), "Searching the local network on eth0 (192.168.1.5).");
}

// A site with many gateways: the list scrolls, gateways of one name are
// told apart by their address and each entry goes to its own, and once the
// browse is full the page says so and that a typed address still works.
TEST_F(NetworkPagesTest, AListOfManyGatewaysScrollsAndSaysWhenTheBrowseIsFull) {
  StandInBrowses browses;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_EQ(ui_->Call({"winfo", "class", pS_->scrollbar()}), "TScrollbar");
  EXPECT_TRUE(Mapped(pS_->scrollbar()));
  EXPECT_EQ(ui_->Call({pS_->scrollbar(), "cget", "-orient"}), "vertical");

  browses.Found(0, "NIVAR-LinkOne", "192.168.1.10");
  browses.Found(0, "NIVAR-Office", "192.168.1.11");
  browses.Found(0, "NIVAR-LinkOne", "192.168.2.10");
  for (int i = 0; i < 30; ++i) browses.Found(0, "NIVAR-" + std::to_string(i), "10.0.0.9");
  ASSERT_TRUE(PumpUntil([&] { return pS_->listadd().size() == 33; }));
  const Words entries = ListEntries();
  EXPECT_EQ(entries[0], "NIVAR-LinkOne (192.168.1.10)");
  EXPECT_EQ(entries[1], "NIVAR-Office");
  EXPECT_EQ(entries[2], "NIVAR-LinkOne (192.168.2.10)");
  EXPECT_EQ(entries[32], "NIVAR-29");
  // A repeat of either changes nothing.
  browses.Found(0, "NIVAR-LinkOne", "192.168.2.10");
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(pS_->listadd().size(), 33u);

  // 33 entries in a list of 20 rows: the scrollbar shows part of the range
  // and moves the list.
  ui_->Update();
  const auto view = ui_->SplitList(ui_->Call({pS_->scrollbar(), "get"}));
  ASSERT_TRUE(view && view->size() == 2u);
  EXPECT_EQ(std::stod((*view)[0]), 0.0);
  EXPECT_LT(std::stod((*view)[1]), 1.0);
  ui_->Call({pS_->list(), "yview", "moveto", "1"});
  ui_->Update();
  EXPECT_EQ(std::stod(ui_->SplitList(ui_->Call({pS_->scrollbar(), "get"}))->at(1)), 1.0);

  // Each entry of the shared name goes to its own gateway.
  Select(2);
  EXPECT_EQ(pS_->hide(), "192.168.2.10");
  pS_->Resume();
  Select(0);
  EXPECT_EQ(pS_->hide(), "192.168.1.10");
  pS_->Resume();

  const std::string searching = "Searching the local network on eth0 (192.168.1.5).";
  const std::size_t now = browses.started() - 1;  // Resume has browsed afresh
  browses.Status(now, {{"eth0 (192.168.1.5)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) == searching; }));
  browses.Status(now, {{"eth0 (192.168.1.5)"}, "", true});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) != searching; }));
  EXPECT_EQ(Text(pS_->lan_note()), searching + " " + ListFullText());
  EXPECT_NE(ListFullText().find("Typing its address below still works."), std::string::npos);
}

TEST_F(NetworkPagesTest, TheRealBrowseSaysWhatItSearches) {
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] {
    return Text(pS_->lan_note()).rfind("Searching the local network on ", 0) == 0;
  })) << Text(pS_->lan_note());
}

TEST_F(NetworkPagesTest, NothingFoundForAWhileGivesTheHintUntilAGatewayIsFound) {
  StandInBrowses browses;
  host_->mutable_periods().nothing_found = kNeverThisLong;
  MakePages(browses.Starter());
  pS_->show();
  ASSERT_TRUE(RoundTrip());
  EXPECT_FALSE(Mapped(pS_->hint()));

  // Each show waits afresh, for the host's period.
  host_->mutable_periods().nothing_found = 1ms;
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->hint()), kNothingFoundText);
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);  // the browse goes on

  browses.Found(1, "NIVAR-Office", "10.0.0.9");
  ASSERT_TRUE(PumpUntil([&] { return !Mapped(pS_->hint()); }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Office"});
}

TEST_F(NetworkPagesTest, ALanThatCannotBeSearchedIsSaidInPlainWordsWithTheHint) {
  // The browse refused at its start, as the socket is without a multicast
  // route: the page gives the reason in words and the hint at once.
  StandInBrowses browses;
  browses.refusal = "mDNS socket on port 5353: No such device";
  host_->mutable_periods().nothing_found = kNeverThisLong;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()),
            "The local network cannot be searched: no network connection is up.");
  EXPECT_TRUE(Mapped(pS_->hint()));
  EXPECT_EQ(host_->console().back(), "fail: gateway browse: " + browses.refusal);

  // A browse that starts but finds nothing to search.
  browses.refusal.clear();
  pS_->show();
  EXPECT_FALSE(Mapped(pS_->hint()));
  browses.Status(0, {{}, "No network connection with multicast is up."});
  ASSERT_TRUE(PumpUntil([&] { return Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->lan_note()),
            "The local network cannot be searched: no network connection with multicast is up.");

  // And then an interface comes up.
  browses.Status(0, {{"eth0 (192.168.1.5)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return !Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->lan_note()), "Searching the local network on eth0 (192.168.1.5).");
}

TEST_F(NetworkPagesTest, WithoutABrowseThePageSaysToTypeTheAddress) {
  MakePages(nullptr);
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()), kNotSearchedText);
  EXPECT_FALSE(Mapped(pS_->hint()));
}

}  // namespace
}  // namespace nivar::testing
