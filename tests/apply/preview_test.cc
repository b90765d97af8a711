// The preview of a write: what the installer is shown before anything is
// sent, compared as the pages show each field.

#include "apply/preview.h"

#include <gtest/gtest.h>

#include <functional>

#include "example_gateway.h"

namespace nivar::testing {
namespace {

// Indices in sim/examples/small.json's controller list.
constexpr std::size_t kGatewayIo = 0;     // Internal port, address 1
// Its own place is on Com 1, yet it has no custom assignment, so the preview shows "none" for it
// until a write gives it a different one.
constexpr std::size_t kCafeCounter = 1;   // Com 1, address 1
constexpr std::size_t kColdRoom = 2;      // Com 1, address 2
// Having no name, it is shown by its place in the list counted from 1: index 4 becomes "Controller
// 5".
constexpr std::size_t kFreeSlot = 4;      // Com 1, address 4, no name
// A custom serial port is coded as 10 plus its number, so Com 2 is read as 12, and EchoPlan sends
// it back as 2.
constexpr std::size_t kExtractorFan = 7;  // custom: Com 2, address 9
constexpr std::size_t kBlastChiller = 9;  // emulated, switched off
// The last of the 11 entries. Its index is therefore also the number of controllers left once it
// is removed, which the test of a shorter write relies on.
constexpr std::size_t kChiller = 10;      // custom: 192.168.1.100, address 5

using Edit = std::function<void(std::vector<Json>&)>;

// Puts the changes that belong to no single controller first, then those of each controller in
// list order. The tests compare the result as a whole vector, so this order is part of what they
// expect.
std::vector<FieldChange> AllChanges(const Preview& p) {
  std::vector<FieldChange> out = p.fields;
  for (const ControllerPreview& c : p.controllers)
    out.insert(out.end(), c.changes.begin(), c.changes.end());
  return out;
}

// The baseline for the other tests: if writing back the settings as read showed a change, no edit
// could be tested alone. It is not a plain comparison of equal numbers, since EchoPlan sends port
// 255 and address 0 for a controller without custom assignment while the state holds its real
// place.
TEST(MakePreview, APlanThatWritesBackWhatWasReadChangesNothing) {
  struct Case {
    const char* example;
    std::vector<std::string> sends;
  };
  // The command 12 messages, one per controller, are summed up in one line, even for 250 of them.
  // Without Modbus both command 37 and the restart drop out, because EchoPlan adds command 31 only
  // along with Modbus.
  const Case cases[] = {
      {"small.json",
       {"Command 12: write 11 controllers", "Command 37: Modbus settings",
        "Command 14: clock set to the PC's time", "Command 22: network settings",
        "Command 31: restart the gateway"}},
      {"large.json",
       {"Command 12: write 250 controllers", "Command 37: Modbus settings",
        "Command 14: clock set to the PC's time", "Command 22: network settings",
        "Command 31: restart the gateway"}},
      {"no-modbus.json",
       {"Command 12: write 4 controllers", "Command 14: clock set to the PC's time",
        "Command 22: network settings"}},
      {"no-timezone.json",
       {"Command 12: write 3 controllers", "Command 37: Modbus settings",
        "Command 14: clock set to the PC's time", "Command 22: network settings",
        "Command 31: restart the gateway"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    auto model = LoadModel(c.example);
    const GatewayState before = StateOf(model);
    const Preview p = MakePreview(before, EchoPlan(before), false);
    EXPECT_TRUE(p.nothing_changed());
    EXPECT_EQ(AllChanges(p), std::vector<FieldChange>{});
    // Unchanged controllers are listed too, each with an empty list of changes;
    // changed_controllers() is what counts the others.
    EXPECT_EQ(p.controllers.size(), before.controllers.size());
    EXPECT_EQ(p.changed_controllers(), 0u);
    EXPECT_EQ(p.sends, c.sends);
    EXPECT_FALSE(p.address_change_on_network);
  }
}

// Each case edits one thing in an otherwise unchanged plan, so the expected list is the whole
// difference, including the cases where an edit must show nothing.
TEST(MakePreview, NamesEachChangeAsThePageShowsIt) {
  struct Case {
    const char* what;
    Edit edit;
    std::vector<FieldChange> changes;
  };
  // Captures by value: the Edit is kept in the table and called after this helper has returned,
  // when references to its parameters would dangle.
  auto ctl = [](std::size_t i, const char* key, Json value) -> Edit {
    return [=](std::vector<Json>& sequence) { ControllerIn(sequence, i)[key] = value; };
  };
  // Sets port and address together, since the two are previewed as one field, "custom assignment".
  auto custom = [](std::size_t i, std::int64_t port, std::int64_t addr) -> Edit {
    return [=](std::vector<Json>& sequence) {
      ControllerIn(sequence, i)["com_port"] = port;
      ControllerIn(sequence, i)["device_addr"] = addr;
    };
  };
  auto arg = [](int cmd, const char* key, Json value) -> Edit {
    return [=](std::vector<Json>& sequence) { PlanArg(sequence, cmd)[key] = value; };
  };
  // The serial line settings sit one level deeper than those `arg` reaches, inside "modbus_rtu".
  auto rtu = [](const char* key, Json value) -> Edit {
    return [=](std::vector<Json>& sequence) { PlanArg(sequence, 37)["modbus_rtu"][key] = value; };
  };
  const char* C = "Controllers";
  const char* D = "Date and time";
  const char* M = "Modbus";
  // The expected texts follow from the codes sent. Port 11 with address 12 is "Com 1, address 12",
  // and port 0 with address 0 removes the assignment. Port 17 is no known port, so its number is
  // shown. A time zone is in minutes: -210 is three and a half hours west, "UTC-03:30". Stop bits
  // are sent in tenths, so 20 shows as 2. A renamed controller is listed under its new name.
  const Case cases[] = {
      {"a new name",
       ctl(kColdRoom, "unit_name", "Cold store"),
       {{C, "Cold store: name", "Cold room", "Cold store"}}},
      {"a serial code",
       ctl(kCafeCounter, "serial_number", ""),
       {{C, "Café counter: serial code", "CC-1001", ""}}},
      {"an unnamed controller",
       ctl(kFreeSlot, "serial_number", "X-1"),
       {{C, "Controller 5: serial code", "", "X-1"}}},
      {"emulation on",
       ctl(kBlastChiller, "online", true),
       {{C, "Virtual blast chiller: emulation", "off", "on"}}},
      {"a custom port moved",
       custom(kExtractorFan, 11, 12),
       {{C, "Extractor fan: custom assignment", "Com 2, address 9", "Com 1, address 12"}}},
      {"a custom address removed",
       custom(kChiller, 0, 0),
       {{C, "Chiller (TCP): custom assignment", "192.168.1.100, address 5", "none"}}},
      {"a real controller given a custom port",
       custom(kCafeCounter, 13, 7),
       {{C, "Café counter: custom assignment", "none", "Com 3, address 7"}}},
      // Sent to the place it already has: the gateway takes it as none.
      {"a real controller at its own place", custom(kColdRoom, 11, 2), {}},
      {"a port code with no meaning",
       custom(kGatewayIo, 17, 7),
       {{C, "Gateway I/O: custom assignment", "none", "port code 17, address 7"}}},
      {"daylight saving", arg(14, "rtc_dst", 2), {{D, "Daylight saving time", "Eu", "USA"}}},
      {"time zone", arg(14, "time_zone", -210), {{D, "Time zone", "UTC+01:00", "UTC-03:30"}}},
      {"cloud sync",
       arg(14, "sync_clock_with_cloud", true),
       {{D, "Enable sync with cloud", "off", "on"}}},
      // The time is always the PC's, never a change.
      {"the clock", arg(14, "rtc_value", "2031-05-05T05:05:05"), {}},
      {"no zone sent", [](std::vector<Json>& p) { PlanArg(p, 14).erase("time_zone"); }, {}},
      {"parity", rtu("parity", 2), {{M, "RTU parity", "None", "Even"}}},
      {"RTU port", rtu("port", 1), {{M, "RTU port", "com1", "com2"}}},
      {"stop bits", rtu("stop_bits", 20), {{M, "RTU stop bits", "1", "2"}}},
      {"operation", arg(37, "operation_mode", 0), {{M, "Operation mode", "Cloud", "Raw bridge"}}},
      {"TCP", arg(37, "tcp_enable", 0), {{M, "Enable modbus-tcp", "Yes", "No"}}},
      {"exception",
       [](std::vector<Json>& p) { PlanArg(p, 37)["modbus_tcp"]["exception_on_timeout"] = 1; },
       {{M, "Exception on timeout", "False", "True"}}},
      {"boot delay", arg(37, "boot_delay", 45), {{M, "Delay after boot", "30", "45"}}},
  };
  auto model = LoadModel("small.json");
  const GatewayState before = StateOf(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case because the edit changes it in place.
    std::vector<Json> sequence = EchoPlan(before);
    c.edit(sequence);
    const Preview p = MakePreview(before, sequence, false);
    EXPECT_EQ(AllChanges(p), c.changes);
    // The summary flag has to agree with the list, also for the edits that amount to no change.
    EXPECT_EQ(p.nothing_changed(), c.changes.empty());
  }
}

// A value without a menu label must still be shown as it is: "rule 7" for daylight saving and the
// bare number 5 for parity.
TEST(MakePreview, ShowsTheGatewaysOwnValuesThatNoMenuHolds) {
  auto model = LoadModel("small.json");
  GatewayState before = StateOf(model);
  // Changed before EchoPlan runs, so that the plan starts from the same odd values and only the
  // two edits below make a difference.
  before.clock["rtc_dst"] = 7;
  (*before.modbus)["modbus_rtu"]["parity"] = 5;
  std::vector<Json> sequence = EchoPlan(before);
  PlanArg(sequence, 14)["rtc_dst"] = 0;  // what the date page sends for a rule it has not
  PlanArg(sequence, 37)["modbus_rtu"]["parity"] = 1;
  const Preview p = MakePreview(before, sequence, false);
  EXPECT_EQ(AllChanges(p), (std::vector<FieldChange>{
                               {"Date and time", "Daylight saving time", "rule 7", "Off"},
                               {"Modbus", "RTU parity", "5", "Odd"},
                           }));
}

// Covers the network fields together with the warning about losing the connection. That flag needs
// both a write over the network and a change of address or mode: the same new address sent by USB
// does not raise it, nor does a new DNS server over the network.
TEST(MakePreview, ComparesTheStaticSettingsOnlyWhenTheyAreSent) {
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;  // the command-22 "arg"
    bool network_way;
    std::vector<FieldChange> changes;
    bool address_change;
  };
  const char* I = "IP address";
  const Case cases[] = {
      {"written as read, by USB", [](Json&) {}, false, {}, false},
      {"leading zeros are the same address",
       [](Json& a) { a["ip_addr"] = "192.168.001.050"; },
       true,
       {},
       false},
      {"a new address, by USB",
       [](Json& a) { a["ip_addr"] = "192.168.1.60"; },
       false,
       {{I, "IP address", "192.168.1.50", "192.168.1.60"}},
       false},
      {"a new address, on the network",
       [](Json& a) { a["ip_addr"] = "192.168.1.60"; },
       true,
       {{I, "IP address", "192.168.1.50", "192.168.1.60"}},
       true},
      {"a new DNS server, on the network",
       [](Json& a) { a["dns"][1] = "1.1.1.1"; },
       true,
       {{I, "Dns 2", "8.8.8.8", "1.1.1.1"}},
       false},
      // DHCP: the static entries are not the gateway's concern, whatever they hold.
      {"DHCP on, on the network",
       [](Json& a) {
         a["dhcp_enable"] = true;
         a["ip_addr"] = "0.0.0.0";
         a["gateway"] = "";
       },
       true,
       {{I, "Mode", "Static", "Dynamic"}},
       true},
  };
  auto model = LoadModel("small.json");
  const GatewayState before = StateOf(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Json> sequence = EchoPlan(before);
    c.edit(PlanArg(sequence, 22));
    const Preview p = MakePreview(before, sequence, c.network_way);
    // Looks at `fields` alone, as network changes belong to no controller.
    EXPECT_EQ(p.fields, c.changes);
    EXPECT_EQ(p.address_change_on_network, c.address_change);
  }
}

// Leaving DHCP over the network raises the flag even if the address stays as it is: the change of
// mode is enough.
TEST(MakePreview, DhcpSwitchedOffOnTheNetworkLosesTheGateway) {
  auto model = LoadModel("no-modbus.json");
  const GatewayState before = StateOf(model);
  std::vector<Json> sequence = EchoPlan(before);
  Json& net = PlanArg(sequence, 22);
  net["dhcp_enable"] = false;
  // Keeps the address as reported, so that the flag cannot come from a new one.
  net["ip_addr"] = before.network["ip_addr"];  // the address DHCP gave it
  net["subnet_mask"] = "255.255.255.0";
  net["gateway"] = "10.0.0.1";
  net["dns"] = Json::array({"10.0.0.1", "10.0.0.2"});
  const Preview p = MakePreview(before, sequence, true);
  // The next line reads the first entry, which must exist. The mode is expected ahead of the
  // static settings that now appear with it.
  ASSERT_FALSE(p.fields.empty());
  EXPECT_EQ(p.fields[0].field, "Mode");
  EXPECT_TRUE(p.address_change_on_network);
  // The same plan sent by USB does not raise the flag, as the connection does not depend on the
  // address.
  EXPECT_FALSE(MakePreview(before, sequence, false).address_change_on_network);
}

TEST(MakePreview, AWriteOfAnotherLengthIsCountedAndWarned) {
  auto model = LoadModel("small.json");
  const GatewayState before = StateOf(model);
  std::vector<Json> sequence = EchoPlan(before);
  // The index works as a position in the sequence only because EchoPlan puts the command 12
  // messages first and in list order.
  sequence.erase(sequence.begin() + kChiller);  // the last controller's message
  // Each message carries the total number of messages, so the remaining ten must say 10; kChiller
  // happens to be that number.
  for (Json& m : sequence)
    if (m["cmd"] == 12) m["arg"]["chunk_num"] = kChiller;
  const Preview p = MakePreview(before, sequence, false);
  // The missing controller appears as a change of the count, 11 to 10, and not as fields that
  // became empty.
  EXPECT_EQ(p.fields,
            (std::vector<FieldChange>{{"Controllers", "Number of controllers", "11", "10"}}));
  EXPECT_EQ(p.sends.front(), "Command 12: write 10 controllers");
  ASSERT_FALSE(p.warnings.empty());
  EXPECT_NE(p.warnings[0].find("carries 10 controllers and the gateway has 11"), std::string::npos);
}

TEST(MakePreview, ModbusIsComparedOnlyAgainstAGatewayThatReportedIt) {
  auto model = LoadModel("small.json");
  GatewayState before = StateOf(model);
  // The plan must be built before `modbus` is reset: EchoPlan sends command 37 only when the state
  // has Modbus, and the next line would throw for want of that message.
  std::vector<Json> sequence = EchoPlan(before);
  // Compared with the reported delay of 30, this would be listed as a change; with nothing to
  // compare against, it must lead to a warning instead.
  PlanArg(sequence, 37)["boot_delay"] = 99;
  before.modbus.reset();
  const Preview p = MakePreview(before, sequence, false);
  EXPECT_TRUE(p.fields.empty());
  EXPECT_FALSE(p.warnings.empty());  // the write carries settings the gateway has not
}

}  // namespace
}  // namespace nivar::testing
