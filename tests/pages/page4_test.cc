// The IP address page: the address check, the two mode layouts, leaving with
// invalid entries, and command 22.

#include "pages/page4.h"

#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

// Each part is judged by its value, not its length: twenty-two digits that come to 255 pass, as do
// leading zeros.
TEST(Page4ValidateIp, AcceptsDottedQuadsWithOnePartAboveZero) {
  for (const char* good : {"192.168.1.10", "255.255.255.255", "0.0.0.1", "010.001.000.001",
                           "1.0.0.0", "0000000000000000000255.0.0.0"}) {
    EXPECT_TRUE(validate_ip(good)) << good;
  }
  // The refusals cover the limits (all parts zero, 256), a wrong number of parts, empty parts,
  // signs, spaces, trailing letters, and a part too large for a 32-bit integer. The last one ends
  // in a non-ASCII digit, which must not count as a number.
  for (const char* bad : {"0.0.0.0", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2..4", "1.2.3.4.",
                          ".1.2.3", "1.+2.3.4", "+1.2.3.4", "1.2.3.-4", "1.2. 3.4", "1.2.3.4 ", "",
                          "a.b.c.d", "1.2.3.4x", "99999999999.1.1.1", "...", "1.2.3.\xd9\xa3"}) {
    EXPECT_FALSE(validate_ip(bad)) << bad;
  }
}

class Page4Fixture : public AppFixture {
 protected:
  void Enter() {
    Next();
    Next();
    Next();
    ASSERT_EQ(app_->visible, 4);
  }
  Page4& page() { return *app_->p4; }
  // The fallback "?" matches neither mode name, so an unset variable fails the comparison instead
  // of passing for a mode.
  std::string Mode() { return ui_->GetVar(page().mode_var()).value_or("?"); }
  // Tk matches a menu index that is neither a number nor a keyword against the entry labels, so
  // the mode's text picks its entry. Invoking it also runs whatever the entry is bound to, which
  // setting the variable alone might not.
  void Choose(const std::string& mode) { Call({page().mode_menu() + ".menu", "invoke", mode}); }
  // The order is fixed: address, netmask, gateway, first and second DNS server. The lists expected
  // from Texts and Styles depend on it.
  std::vector<std::string> Entries() {
    return {page().ip_entry(), page().netmask_entry(), page().gateway_entry(), page().dns1_entry(),
            page().dns2_entry()};
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const auto& e : Entries()) out.push_back(Text(e));
    return out;
  }
  std::vector<std::string> Styles() {
    std::vector<std::string> out;
    for (const auto& e : Entries()) out.push_back(Style(e));
    return out;
  }
  // This is not the opposite of DynamicShown: a half-swapped layout, with some entries mapped or
  // the label still there, fails both.
  bool StaticShown() {
    for (const auto& e : Entries())
      if (!Mapped(e)) return false;
    return !Mapped(page().dynamic_label());
  }
  bool DynamicShown() {
    for (const auto& e : Entries())
      if (Mapped(e)) return false;
    return Mapped(page().dynamic_label());
  }
};

using V = std::vector<std::string>;

// small.json: static addressing.
using Page4Static = Page4Fixture;

TEST_F(Page4Static, FillsTheStaticLayoutAndRefusesToLeaveWithInvalidEntries) {
  Enter();
  EXPECT_EQ(Mode(), "Static");
  EXPECT_TRUE(StaticShown());
  EXPECT_EQ(Texts(), (V{"192.168.1.50", "255.255.255.0", "192.168.1.1", "192.168.1.1", "8.8.8.8"}));

  // The mode layouts swap; the entries keep their text.
  Type(page().gateway_entry(), "010.000.000.001");
  Choose("Dynamic");
  EXPECT_TRUE(DynamicShown());
  EXPECT_EQ(Cget(page().dynamic_label(), "-text"), "IP address: 192.168.1.50");
  Choose("Static");
  EXPECT_TRUE(StaticShown());
  EXPECT_EQ(Text(page().gateway_entry()), "010.000.000.001");

  // Every entry is checked, for Prev as for Next, and the page stays.
  Type(page().netmask_entry(), "256.255.255.0");
  // Two entries that are not neighbours are made invalid, so a check that stops at the first bad
  // one would leave this one unmarked.
  Type(page().dns1_entry(), "1.2..4");
  Prev();
  EXPECT_EQ(app_->visible, 4);
  EXPECT_TRUE(Mapped(page().path()));
  EXPECT_EQ(Styles(), (V{"TEntry", "R.TLabel", "TEntry", "R.TLabel", "TEntry"}));
  Next();
  EXPECT_EQ(app_->visible, 4);
  EXPECT_EQ(Texts(), (V{"192.168.1.50", "256.255.255.0", "010.000.000.001", "1.2..4", "8.8.8.8"}));
  // The marks are the only sign of a refusal; no message box opens.
  EXPECT_TRUE(Dialogs().empty());

  Type(page().netmask_entry(), "255.255.255.0");
  Type(page().dns1_entry(), "1.1.1.1");
  Prev();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_FALSE(Mapped(page().path()));
  // A successful leave also resets the styles, so the earlier marks on netmask and first DNS
  // server are gone.
  EXPECT_EQ(Styles(), (V{"TEntry", "TEntry", "TEntry", "TEntry", "TEntry"}));
  EXPECT_EQ(page().dhcp(), 0);
  // Sent as typed, leading zeros and all.
  EXPECT_EQ(
      page().ConfigureIP(),
      R"({"cmd": 22, "arg": {"wlan_essid": "", "wlan_bssid": "", "wlan_psk": "", "dhcp_enable": false, )"
      R"("ip_addr": "192.168.1.50", "subnet_mask": "255.255.255.0", "gateway": "010.000.000.001", )"
      R"("dns": ["1.1.1.1", "8.8.8.8"], "name_server_enable": true}})");
}

// no-modbus.json: DHCP on (reported as 1), second DNS server 0.0.0.0.
class Page4Dhcp : public Page4Fixture {
 protected:
  std::string StateFile() const override { return "no-modbus.json"; }
};

TEST_F(Page4Dhcp, OpensDynamicAndStaticNeedsRealAddresses) {
  Enter();
  EXPECT_EQ(Mode(), "Dynamic");
  EXPECT_TRUE(DynamicShown());
  EXPECT_EQ(Cget(page().dynamic_label(), "-text"), "IP address: 10.0.0.23");

  Choose("Static");
  EXPECT_TRUE(StaticShown());
  EXPECT_EQ(Texts(), (V{"0.0.0.0", "255.255.0.0", "10.0.0.1", "10.0.0.1", "0.0.0.0"}));
  Next();
  EXPECT_EQ(app_->visible, 4);
  EXPECT_EQ(Styles(), (V{"R.TLabel", "TEntry", "TEntry", "TEntry", "R.TLabel"}));

  // Dynamic mode checks nothing and leaves the marks as they were.
  Choose("Dynamic");
  Prev();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_EQ(page().dhcp(), 1);
  EXPECT_EQ(Styles(), (V{"R.TLabel", "TEntry", "TEntry", "TEntry", "R.TLabel"}));

  // Each showing returns to the gateway's mode; typed text survives.
  Next();
  ASSERT_EQ(app_->visible, 4);
  EXPECT_EQ(Mode(), "Dynamic");
  Choose("Static");
  Type(page().ip_entry(), "10.0.0.99");
  Type(page().dns2_entry(), "9.9.9.9");
  Prev();
  ASSERT_EQ(app_->visible, 3);
  // The value follows the mode chosen when leaving: 0 here, and 1 again below after leaving in
  // dynamic mode.
  EXPECT_EQ(page().dhcp(), 0);
  EXPECT_EQ(Styles(), (V{"TEntry", "TEntry", "TEntry", "TEntry", "TEntry"}));

  Next();
  ASSERT_EQ(app_->visible, 4);
  EXPECT_EQ(Mode(), "Dynamic");
  EXPECT_EQ(Texts(), (V{"10.0.0.99", "255.255.0.0", "10.0.0.1", "10.0.0.1", "9.9.9.9"}));
  Prev();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_EQ(page().dhcp(), 1);
  // With DHCP on, the command still carries the typed addresses; only dhcp_enable tells the modes
  // apart.
  EXPECT_EQ(
      page().ConfigureIP(),
      R"({"cmd": 22, "arg": {"wlan_essid": "", "wlan_bssid": "", "wlan_psk": "", "dhcp_enable": true, )"
      R"("ip_addr": "10.0.0.99", "subnet_mask": "255.255.0.0", "gateway": "10.0.0.1", )"
      R"("dns": ["10.0.0.1", "9.9.9.9"], "name_server_enable": true}})");
}

// Dynamic mode before the static layout was ever placed: only the IP address
// entry holds anything.
TEST_F(Page4Dhcp, DynamicWithoutStaticSendsEmptySettings) {
  Enter();
  Prev();
  ASSERT_EQ(app_->visible, 3);
  // The netmask, gateway and DNS texts are empty because those entries are filled when the static
  // layout is first placed.
  EXPECT_EQ(
      page().ConfigureIP(),
      R"({"cmd": 22, "arg": {"wlan_essid": "", "wlan_bssid": "", "wlan_psk": "", "dhcp_enable": true, )"
      R"("ip_addr": "0.0.0.0", "subnet_mask": "", "gateway": "", "dns": ["", ""], )"
      R"("name_server_enable": true}})");
}

}  // namespace
}  // namespace nivar::testing
