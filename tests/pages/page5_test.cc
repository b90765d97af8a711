// The Modbus page: filled from the gateway's command-36 answer, its two state
// rules, the checks on leaving, command 37, and a gateway without Modbus.

#include "pages/page5.h"

#include <stdexcept>

#include "pages/page4.h"
#include "pages/page6.h"
#include "protocol/protocol.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

using Strings = std::vector<std::string>;

// The answer of sim/examples/small.json, written back unchanged.
constexpr const char* kSmallCmd37 =
    R"({"cmd": 37, "arg": {"tcp_enable": 1, "operation_mode": 2, "boot_delay": 30, )"
    R"("modbus_rtu": {"port": 0, "baud_rate": 9600, "parity": 0, "stop_bits": 10, )"
    R"("timeout": 500, "idle_time": 10}, )"
    R"("modbus_tcp": {"port": 502, "conn_timeout": 60, "exception_on_timeout": 0}}})";

// Tests start on the plant page and reach the Modbus page by pressing Next, so each showing goes
// through the application's own navigation. The helpers read widgets through Tk and compare what
// the installer sees with what command 37 would carry.
class Page5Base : public AppFixture {
 protected:
  Page5& p5() { return *app_->p5; }

  // From the plant page to the IP address page, forgetting the requests so far.
  void ToPage4() {
    for (int i = 0; i < 3; ++i) Next();
    ASSERT_EQ(app_->visible, 4);
    // Dropping the earlier requests means that later counts of command 36 cover just the showings
    // under test.
    TakeRequests();
  }
  void ToPage5() {
    // An ASSERT that fails in a helper returns from that helper alone. The wrapper stops the
    // caller too, so nothing runs on the wrong page.
    ASSERT_NO_FATAL_FAILURE(ToPage4());
    Next();
    ASSERT_EQ(app_->visible, 5);
  }

  // What an option menu shows.
  std::string Value(const std::string& option) {
    // Tcl's set with a name and no value returns the variable's content. The name is read from the
    // widget, so this follows whatever variable the option menu is tied to.
    return Call({"set", Cget(option, "-textvariable")});
  }
  Strings Labels(const std::string& option) {
    const std::string menu = option + ".menu";
    Strings out;
    // Tk gives the index of the last entry, not a count: three ports give "2", hence the inclusive
    // loop below. An empty menu answers "none", which stoi could not convert.
    const std::string last = Call({menu, "index", "end"});
    if (last == "none") return out;
    for (int i = 0; i <= std::stoi(last); ++i)
      out.push_back(Call({menu, "entrycget", std::to_string(i), "-label"}));
    return out;
  }
  // Picks `text` from an option menu as the installer does.
  void Choose(const std::string& option, const std::string& text) {
    // The label is looked up first and the entry invoked by number, because Tk would read a
    // numeric label as an index. Choosing stop bits "2" by its text would ask for the entry at
    // index 2, not the one labelled 2.
    const Strings labels = Labels(option);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == text) {
        Call({option + ".menu", "invoke", std::to_string(i)});
        return;
      }
    }
    ADD_FAILURE() << option << " offers no " << text;
  }

  // Parsing the command lets a test check single fields without depending on spacing or key order.
  Json Sent() { return Json::parse(p5().configure())["arg"]; }

  // Styles, the good texts and the entry index in the validation cases all rely on this order.
  Strings Entries() {
    return {p5().boot_delay_entry(), p5().timeout_entry(), p5().idle_time_entry(),
            p5().listen_port_entry(), p5().conn_timeout_entry()};
  }
  Strings Styles() {
    Strings out;
    for (const auto& e : Entries()) out.push_back(Style(e));
    return out;
  }
};

using Page5Fill = Page5Base;

TEST_F(Page5Fill, ShowsTheGatewaysSettingsAndWritesThemBack) {
  ASSERT_NO_FATAL_FAILURE(ToPage5());
  // One good answer is enough: the page asks again only after a failed read.
  EXPECT_EQ(TakeRequests(36), Strings{std::string(kCmd36)});
  EXPECT_TRUE(Mapped(p5().path()));
  EXPECT_TRUE(Enabled(app_->b1));
  EXPECT_EQ(p5().present(), 1);

  EXPECT_EQ(Value(p5().tcp_option()), "Yes");
  EXPECT_EQ(Value(p5().operation_option()), "Cloud");
  EXPECT_EQ(Text(p5().boot_delay_entry()), "30");
  EXPECT_EQ(Labels(p5().port_option()), (Strings{"com1", "com2", "com3"}));
  // The gateway's port 0 is the first entry of the list, not a port number.
  EXPECT_EQ(Value(p5().port_option()), "com1");
  // The space after 7 keeps a row such as 70 from matching.
  EXPECT_NE(Call({"grid", "info", p5().port_option()}).find("-row 7 "), std::string::npos);
  EXPECT_EQ(Value(p5().baud_option()), "9600");
  EXPECT_EQ(Value(p5().parity_option()), "None");
  // Stop bits travel as tenfold values: 10 is shown as "1", and "2" is sent as 20.
  EXPECT_EQ(Value(p5().stop_bits_option()), "1");
  EXPECT_EQ(Text(p5().timeout_entry()), "500");
  EXPECT_EQ(Text(p5().idle_time_entry()), "10");
  EXPECT_EQ(Text(p5().listen_port_entry()), "502");
  EXPECT_EQ(Text(p5().conn_timeout_entry()), "60");
  EXPECT_EQ(Value(p5().exception_option()), "False");
  EXPECT_EQ(Labels(p5().baud_option()),
            (Strings{"1200", "2400", "4800", "9600", "19200", "38400"}));

  // An untouched page must give back what was read, so the whole string is compared, key order and
  // spacing included.
  EXPECT_EQ(p5().configure(), kSmallCmd37);
  // The simulated gateway also has to accept the command; 0 is its success answer.
  EXPECT_EQ(ReadResponse(model_->Handle(p5().configure())), 0);

  // The installer changes everything; numbers typed loosely go out plain.
  Choose(p5().operation_option(), "Raw bridge");
  Type(p5().boot_delay_entry(), " +45 ");
  Choose(p5().port_option(), "com3");
  Choose(p5().baud_option(), "19200");
  Choose(p5().parity_option(), "Even");
  Choose(p5().stop_bits_option(), "2");
  Type(p5().timeout_entry(), "3000");
  Type(p5().idle_time_entry(), "\t0\n");
  Type(p5().listen_port_entry(), "65534");
  Type(p5().conn_timeout_entry(), "600");
  Choose(p5().exception_option(), "True");
  Next();
  ASSERT_EQ(app_->visible, 6);
  // The menu texts become codes here: com3 is port 2, Even is 2, stop bits "2" is 20 and True is
  // 1. The loosely typed " +45 " goes out as 45.
  const std::string edited =
      R"({"cmd": 37, "arg": {"tcp_enable": 1, "operation_mode": 0, "boot_delay": 45, )"
      R"("modbus_rtu": {"port": 2, "baud_rate": 19200, "parity": 2, "stop_bits": 20, )"
      R"("timeout": 3000, "idle_time": 0}, )"
      R"("modbus_tcp": {"port": 65534, "conn_timeout": 600, "exception_on_timeout": 1}}})";
  EXPECT_EQ(p5().configure(), edited);

  // Coming back reads the gateway again but keeps every edit.
  Prev();
  ASSERT_EQ(app_->visible, 5);
  EXPECT_EQ(TakeRequests(36).size(), 1u);
  // The second read must not append to the port menu; a doubled list would show six labels.
  EXPECT_EQ(Labels(p5().port_option()), (Strings{"com1", "com2", "com3"}));
  // The entry keeps the raw text, spaces and sign included; only the command carries the plain
  // number.
  EXPECT_EQ(Text(p5().boot_delay_entry()), " +45 ");
  EXPECT_EQ(Value(p5().operation_option()), "Raw bridge");
  EXPECT_EQ(p5().configure(), edited);
}

// A gateway reporting values outside the page's lists.
class Page5OddReply : public Page5Base {
 protected:
  void EditState(Json& state) override {
    Json& m = state["modbus"];
    m["tcp_enable"] = 7;
    m["operation_mode"] = 0;
    // The port is a position in this list, while the list holds numbers counted from one. Port 1
    // is therefore the second item, 3, and shows as com3.
    m["modbus_rtu"]["available_ports"] = Json::array({1, 3});
    m["modbus_rtu"]["port"] = 1;
    m["modbus_rtu"]["baud_rate"] = 115200;
    m["modbus_rtu"]["parity"] = 5;
    m["modbus_rtu"]["stop_bits"] = 15;
    m["modbus_tcp"]["exception_on_timeout"] = 3;
  }
};

TEST_F(Page5OddReply, ShowsWhatFitsAndLeavesTheRestEmpty) {
  ASSERT_NO_FATAL_FAILURE(ToPage5());
  EXPECT_EQ(Value(p5().tcp_option()), "No");
  // The reported mode is 0, the raw bridge, but with TCP shown as "No" the page shows Cloud
  // instead.
  EXPECT_EQ(Value(p5().operation_option()), "Cloud");
  EXPECT_EQ(Labels(p5().port_option()), (Strings{"com1", "com3"}));
  EXPECT_EQ(Value(p5().port_option()), "com3");
  // A baud rate that the menu does not offer is still shown, unlike parity 5 below, which has no
  // text to show.
  EXPECT_EQ(Value(p5().baud_option()), "115200");
  EXPECT_EQ(Value(p5().parity_option()), "");
  EXPECT_EQ(Value(p5().stop_bits_option()), "1");
  EXPECT_EQ(Value(p5().exception_option()), "");

  // Options the installer left empty send back what the gateway reported.
  Json sent = Sent();
  EXPECT_EQ(sent["tcp_enable"], 0);
  EXPECT_EQ(sent["operation_mode"], 2);
  EXPECT_EQ(sent["modbus_rtu"]["port"], 1);
  EXPECT_EQ(sent["modbus_rtu"]["baud_rate"], 115200);
  EXPECT_EQ(sent["modbus_rtu"]["parity"], 5);
  // The reported 15 is not kept: the page shows it as "1", and so sends 10. The same happens to
  // tcp_enable, where 7 shows as "No" and goes out as 0.
  EXPECT_EQ(sent["modbus_rtu"]["stop_bits"], 10);
  EXPECT_EQ(sent["modbus_tcp"]["exception_on_timeout"], 3);

  // Turning TCP on restores the gateway's own mode, here the raw bridge.
  Choose(p5().tcp_option(), "Yes");
  EXPECT_EQ(Value(p5().operation_option()), "Raw bridge");
  // Parity can be chosen through the page again because the raw bridge enables the RTU widgets.
  EXPECT_TRUE(Enabled(p5().parity_option()));
  Choose(p5().parity_option(), "Odd");
  Choose(p5().exception_option(), "True");
  sent = Sent();
  EXPECT_EQ(sent["tcp_enable"], 1);
  EXPECT_EQ(sent["operation_mode"], 0);
  EXPECT_EQ(sent["modbus_rtu"]["parity"], 1);
  EXPECT_EQ(sent["modbus_tcp"]["exception_on_timeout"], 1);
}

using Page5Rules = Page5Base;

TEST_F(Page5Rules, TcpAndOperationOptionsSwitchTheirWidgets) {
  ASSERT_NO_FATAL_FAILURE(ToPage5());
  // Each step acts on the state the previous one left, so the order of the table is part of the
  // test. The two groups are separate flags because TCP "No" followed by "Raw bridge" enables the
  // RTU widgets while the TCP ones stay disabled.
  struct Step {
    const char* option;  // "tcp", "operation" or nullptr for the state after show
    const char* choice;
    const char* operation;  // the operation option afterwards
    bool tcp_group;         // operation, listening port, connection timeout, exception
    bool rtu_group;         // baud rate, parity, stop bits, timeout, idle time
  };
  // Any choice of the TCP option, even the one already shown, sets the operation mode anew: "Yes"
  // brings the gateway's own mode, "No" brings Cloud. The raw bridge chosen in the second step is
  // lost in the third for that reason.
  const Step steps[] = {
      {nullptr, nullptr, "Cloud", true, false},  // small.json: TCP on, cloud mode
      {"operation", "Raw bridge", "Raw bridge", true, true},
      {"tcp", "Yes", "Cloud", true, false},  // chosen again: back to the gateway's mode
      {"tcp", "No", "Cloud", false, false},
      {"operation", "Raw bridge", "Raw bridge", false, true},  // through the menu itself
      {"tcp", "No", "Cloud", false, false},
      {"tcp", "Yes", "Cloud", true, false},
      {"operation", "Raw bridge", "Raw bridge", true, true},
      {"operation", "Cloud", "Cloud", true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.option ? step.option : "show") + " " +
                 (step.choice ? step.choice : ""));
    if (step.option) {
      // The menu is invoked directly, so a choice goes through even while the option's button is
      // disabled, as one step needs.
      Choose(std::string(step.option) == "tcp" ? p5().tcp_option() : p5().operation_option(),
             step.choice);
    }
    EXPECT_EQ(Value(p5().operation_option()), step.operation);
    for (const auto& w : {p5().operation_option(), p5().listen_port_entry(),
                          p5().conn_timeout_entry(), p5().exception_option()})
      EXPECT_EQ(Enabled(w), step.tcp_group) << w;
    for (const auto& w : {p5().baud_option(), p5().parity_option(), p5().stop_bits_option(),
                          p5().timeout_entry(), p5().idle_time_entry()})
      EXPECT_EQ(Enabled(w), step.rtu_group) << w;
    // These three stay usable in every step, whichever mode is chosen.
    for (const auto& w : {p5().tcp_option(), p5().boot_delay_entry(), p5().port_option()})
      EXPECT_TRUE(Enabled(w)) << w;
    const Json sent = Sent();
    EXPECT_EQ(sent["tcp_enable"], Value(p5().tcp_option()) == "Yes" ? 1 : 0);
    EXPECT_EQ(sent["operation_mode"], std::string(step.operation) == "Cloud" ? 2 : 0);
  }
}

using Page5Validation = Page5Base;

TEST_F(Page5Validation, RangesAndNumbers) {
  ASSERT_NO_FATAL_FAILURE(ToPage5());
  Choose(p5().operation_option(), "Raw bridge");  // the RTU entries take typing
  // One valid text for each entry, in the order of Entries().
  const Strings good{"30", "500", "10", "502", "60"};
  struct Case {
    int entry;  // index into Entries()
    const char* text;
    bool valid;
    int sent;  // the number command 37 carries when valid
  };
  // Each range is tried at its limits and just outside them; boot delay, for example, takes 0 to
  // 1700 and refuses -1 and 1701. The rest fix the number format: surrounding white space and one
  // sign are allowed, but no fraction, exponent, hex prefix or inner space. The twenty nines
  // exceed 64 bits and must be refused, not wrapped into the range.
  const Case cases[] = {
      {0, "0", true, 0},         {0, "1700", true, 1700},
      {0, "-1", false, 0},       {0, "1701", false, 0},
      {1, "100", true, 100},     {1, "3000", true, 3000},
      {1, "99", false, 0},       {1, "3001", false, 0},
      {2, "0", true, 0},         {2, "255", true, 255},
      {2, "256", false, 0},      {2, "-1", false, 0},
      {3, "2", true, 2},         {3, "65534", true, 65534},
      {3, "1", false, 0},        {3, "65535", false, 0},
      {4, "0", true, 0},         {4, "600", true, 600},
      {4, "601", false, 0},      {0, " 12 ", true, 12},
      {0, "+12", true, 12},      {0, "-0", true, 0},
      {0, "\t7\r\n", true, 7},   {0, "", false, 0},
      {0, "12.5", false, 0},     {0, "1e2", false, 0},
      {0, "0x10", false, 0},     {0, "1 2", false, 0},
      {0, "+-1", false, 0},      {0, "+", false, 0},
      {0, "abc", false, 0},      {0, "99999999999999999999", false, 0},
      {0, "\xd9\xa1", false, 0},  // ARABIC-INDIC DIGIT ONE is no decimal digit here
  };
  // Boot delay sits directly under "arg", so it has no section; the others are found inside their
  // RTU or TCP object.
  const char* const keys[][2] = {{nullptr, "boot_delay"},
                                 {"modbus_rtu", "timeout"},
                                 {"modbus_rtu", "idle_time"},
                                 {"modbus_tcp", "port"},
                                 {"modbus_tcp", "conn_timeout"}};
  const Strings entries = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(entries[c.entry] + " '" + c.text + "'");
    // Every entry is reset first, so the one under test is the only possible cause of a refusal or
    // a mark.
    for (std::size_t i = 0; i < entries.size(); ++i) Type(entries[i], good[i]);
    Type(entries[c.entry], c.text);
    // Calling hide directly gives its verdict without moving the application to another page, so
    // the cases can follow one another.
    EXPECT_EQ(p5().hide(), c.valid);
    Strings styles(entries.size(), "TEntry");
    // Exactly one mark is expected, which also shows that the mark of the previous case was
    // removed.
    if (!c.valid) styles[c.entry] = "R.TLabel";
    EXPECT_EQ(Styles(), styles);
    if (c.valid) {
      const Json sent = Sent();
      const auto& [section, key] = keys[c.entry];
      EXPECT_EQ(section ? sent[section][key] : sent[key], c.sent);
    }
  }
}

TEST_F(Page5Validation, EveryEntryIsCheckedAndTheInstallerStays) {
  ASSERT_NO_FATAL_FAILURE(ToPage5());
  Choose(p5().operation_option(), "Raw bridge");
  Type(p5().boot_delay_entry(), "abc");
  Type(p5().timeout_entry(), "99");
  Type(p5().listen_port_entry(), "1");
  // "No" disables the listening port itself and, by setting the mode back to Cloud, the timeout as
  // well.
  Choose(p5().tcp_option(), "No");  // disables the last two with their bad values
  ASSERT_FALSE(Enabled(p5().timeout_entry()));
  ASSERT_FALSE(Enabled(p5().listen_port_entry()));

  // Being disabled does not exempt an entry: the timeout of 99 and the listening port of 1 are
  // marked along with the boot delay.
  const Strings marked{"R.TLabel", "R.TLabel", "TEntry", "R.TLabel", "TEntry"};
  Next();
  EXPECT_EQ(app_->visible, 5);
  EXPECT_TRUE(Mapped(p5().path()));
  EXPECT_EQ(Styles(), marked);
  Prev();
  EXPECT_EQ(app_->visible, 5);
  EXPECT_TRUE(Mapped(p5().path()));
  EXPECT_EQ(Styles(), marked);

  // Correcting one of three bad entries clears its mark, but the page still refuses to go.
  Type(p5().boot_delay_entry(), "0");
  Next();
  EXPECT_EQ(app_->visible, 5);
  EXPECT_EQ(Styles(), (Strings{"TEntry", "R.TLabel", "TEntry", "R.TLabel", "TEntry"}));

  // Disabled entries are corrected by enabling them first.
  Choose(p5().tcp_option(), "Yes");
  Type(p5().listen_port_entry(), "2");
  // Choosing "Yes" has set the gateway's Cloud mode, which leaves the timeout disabled. The raw
  // bridge must come after it and before the timeout is typed.
  Choose(p5().operation_option(), "Raw bridge");
  Type(p5().timeout_entry(), "100");
  Next();
  EXPECT_EQ(app_->visible, 6);
  EXPECT_EQ(Styles(), Strings(5, "TEntry"));
  EXPECT_TRUE(Dialogs().empty());
}

class Page5NoModbus : public Page5Base {
 protected:
  std::string StateFile() const override { return "no-modbus.json"; }
};

TEST_F(Page5NoModbus, IsPassedOverBothWays) {
  ASSERT_NO_FATAL_FAILURE(ToPage4());
  Next();
  EXPECT_EQ(app_->visible, 6);
  EXPECT_TRUE(Mapped(app_->p6->path()));
  EXPECT_FALSE(Mapped(p5().path()));
  // A showing makes three attempts before it gives up, and the application then moves on in the
  // direction of travel: page 6 after Next, page 4 after Prev.
  EXPECT_EQ(TakeRequests(36), Strings(3, std::string(kCmd36)));
  EXPECT_FALSE(Enabled(app_->b1));
  EXPECT_EQ(p5().present(), 0);

  Prev();  // tries again, and lands on the IP address page
  EXPECT_EQ(app_->visible, 4);
  EXPECT_TRUE(Mapped(app_->p4->path()));
  EXPECT_FALSE(Mapped(p5().path()));
  EXPECT_EQ(TakeRequests(36).size(), 3u);
  EXPECT_TRUE(Enabled(app_->b1));  // enabled before the reads, even though they failed
  EXPECT_EQ(p5().present(), 0);
  EXPECT_TRUE(Dialogs().empty());
}

using Page5Flaky = Page5Base;

TEST_F(Page5Flaky, ThirdReadIsEnoughAndALaterFailureKeepsThePage) {
  ASSERT_NO_FATAL_FAILURE(ToPage4());
  sim::Faults faults;
  faults.commands = {36};
  faults.garbage = true;
  // Two garbled answers use up all but the last of the three attempts, so the third read fills the
  // page.
  faults.count = 2;
  server_->SetFaults(faults);
  Next();
  ASSERT_EQ(app_->visible, 5);
  EXPECT_EQ(TakeRequests(36).size(), 3u);
  EXPECT_EQ(p5().present(), 1);
  EXPECT_EQ(Text(p5().boot_delay_entry()), "30");

  Type(p5().boot_delay_entry(), "77");
  Next();
  ASSERT_EQ(app_->visible, 6);
  // The first two faults are spent, so they are set again, now for as many reads as one showing
  // makes.
  faults.count = 3;
  server_->SetFaults(faults);
  Prev();  // three garbled answers: back to page 4, the page as it was
  EXPECT_EQ(app_->visible, 4);
  // A failed showing does not withdraw what an earlier good read established. Presence stays 1,
  // and command 37 can still be built from the edited texts.
  EXPECT_EQ(p5().present(), 1);
  EXPECT_EQ(Text(p5().boot_delay_entry()), "77");
  EXPECT_EQ(Sent()["boot_delay"], 77);

  // The three faults ran out on the way back, so this showing reads a proper answer, yet the typed
  // 77 wins over the gateway's 30.
  Next();  // the gateway answers again
  EXPECT_EQ(app_->visible, 5);
  EXPECT_EQ(Text(p5().boot_delay_entry()), "77");
}

TEST_F(Page5Flaky, UsbLinkGivingUpIsFatalNotAFailedAttempt) {
  ASSERT_NO_FATAL_FAILURE(ToPage4());
  sim::Faults faults;
  faults.commands = {36};
  faults.invalid_utf8 = true;
  server_->SetFaults(faults);
  // The close does not return to the page: the show ends there.
  EXPECT_THROW(app_->nextb(), tk::Closing);
  // The link makes these three tries within one exchange. Had the page counted the failure as an
  // attempt of its own, it would have started further exchanges and the count would be higher.
  EXPECT_EQ(TakeRequests(36).size(), 3u);  // one exchange of three tries, no more
  EXPECT_FALSE(ui_->MainWindowExists());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
}

class Page5Network : public Page5Base {
 protected:
  // With no gateway offered and no automatic start, the test starts the application itself and
  // begins without a link.
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
};

TEST_F(Page5Network, FailedExchangesCountAsAttempts) {
  ASSERT_TRUE(app_->Start());
  // The return value says whether the page could be shown: 0 when every attempt failed, its own
  // number 5 when one succeeded.
  EXPECT_EQ(p5().show(), 0);  // no link at all: three failed attempts
  EXPECT_EQ(p5().present(), 0);

  // A network way whose first two exchanges fail outright.
  struct FlakyNetwork : Link {
    sim::GatewayModel& model;
    // The counter lives in the test and is held by reference, because the application takes
    // ownership of the link and the test still has to read the count.
    int& calls;
    FlakyNetwork(sim::GatewayModel& model, int& calls) : model(model), calls(calls) {}
    std::string WriteCmd(std::string_view message) override {
      // Calls 1 and 2 throw and call 3 reaches the model. The page must treat a plain exception as
      // a failed attempt, unlike the USB link's fatal error, which ends the application.
      if (++calls <= 2) throw std::runtime_error("connection refused");
      return model.Handle(message);
    }
    std::string ReadControllerList() override { return WriteCmd(kCmd11); }
    std::string address() const override { return "192.0.2.1"; }
    LinkKind kind() const override { return LinkKind::kNetwork; }
  };
  int calls = 0;
  app_->UseLink(std::make_unique<FlakyNetwork>(*model_, calls));
  EXPECT_EQ(p5().show(), 5);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(p5().present(), 1);
  // A page filled on the third attempt, after an earlier showing without a link, builds the same
  // command as one filled at once over USB.
  EXPECT_EQ(p5().configure(), kSmallCmd37);
}

}  // namespace
}  // namespace nivar::testing
