// What each page field accepts, as a draft restore asks it: a value the
// page's menu offers or its range holds goes in; any other is refused with
// the reason the installer is shown.

#include "apply/field_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "apply/field_views.h"

namespace nivar::testing {
namespace {

// What the gateway reported, as sim/examples/small.json has it, and the
// ways it can differ.
const Json kClock = Json::parse(R"({"rtc_dst": 1, "time_zone": 60})");
// 75 minutes east of UTC reads as UTC+01:15. The table refuses that label with kClock and takes it
// with this record, so the pair shows that the gateway's own value goes in although the menu lacks
// it.
const Json kClockOwnZone = Json::parse(R"({"rtc_dst": 1, "time_zone": 75})");  // not in the menu
// Differs from kClock only in the missing "time_zone"; neither record has a
// "sync_clock_with_cloud" key. The table expects both "zone" and "sync" to be refused with this
// one.
const Json kClockWithoutZones = Json::parse(R"({"rtc_dst": 1})");
// The ports here count from 1: [1, 2, 3] stands for com1 to com3, so "com4" is refused. The "port"
// setting of command 37 counts from 0 instead; the preview tests show its value 1 as com2.
const Json kModbus =
    Json::parse(R"({"modbus_rtu": {"available_ports": [1, 2, 3], "baud_rate": 9600}})");
// 115200 is none of the six rates the menu offers, so it is accepted with this record and refused
// with kModbus, whose rate is 9600.
const Json kModbusOwnBaud =
    Json::parse(R"({"modbus_rtu": {"available_ports": [1], "baud_rate": 115200}})");

// Which replies a row assumes have been read. With kOfferTime the clock is known but Modbus is
// not, so a port is held only to the form of its name: "com4" passes and "COM1" does not.
enum class Known { kOfferTime, kModbusRead, kOwnValues, kNoZones };

// The context holds the addresses of the constants above, which live as long as the program, so it
// can be returned by value and used freely. A null second entry stands for Modbus settings that
// have not been read.
FieldContext ContextOf(Known known) {
  switch (known) {
    case Known::kOfferTime:
      return {&kClock, nullptr};
    case Known::kModbusRead:
      return {&kClock, &kModbus};
    case Known::kOwnValues:
      return {&kClockOwnZone, &kModbusOwnBaud};
    case Known::kNoZones:
      return {&kClockWithoutZones, &kModbus};
  }
  // Reached only if `known` holds a value outside the enumerators, since each of the four returns
  // from the switch. Without it the function could run off its end with no value to return.
  return {};
}

// One field value and the outcome expected for it. Page and key are plain text rather than an
// enum, so that a row can also name a page or a field that does not exist. The refusal is matched
// as a substring: a row may give just the telling part of a long menu list, such as "the menu
// offers 1200".
struct Case {
  const char* page;
  const char* key;
  std::string value;
  Known known;
  const char* refusal;  // a part of the reason; nullptr: restored
};

// Each menu with an entry it offers and one it does not, each range at its
// ends and beyond them, and the three values found in drafts that reached a
// write ("Hack", 123, "UTC+99:99").
const Case kCases[] = {
    // The plant page.
    {kPlantPage, "name", "Café Central", Known::kOfferTime, nullptr},
    {kPlantPage, "name", std::string(20, 'n'), Known::kOfferTime, nullptr},
    {kPlantPage, "name", std::string(21, 'n'), Known::kOfferTime, "1 to 20 bytes"},
    {kPlantPage, "name", "", Known::kOfferTime, "1 to 20 bytes"},
    {kPlantPage, "name", "Bar #2", Known::kOfferTime, "without #"},
    {kPlantPage, "device", "Gateway", Known::kOfferTime, nullptr},
    {kPlantPage, "device", "", Known::kOfferTime, "needs a device name"},
    {kPlantPage, "category", "", Known::kOfferTime, nullptr},
    {kPlantPage, "serial", "NV-GW-000123", Known::kOfferTime, nullptr},
    {kPlantPage, "sync", "1", Known::kOfferTime, nullptr},
    {kPlantPage, "sync", "yes", Known::kOfferTime, "a check box is on or off"},
    {kPlantPage, "password", "secret", Known::kOfferTime, "no such field"},
    // The date page.
    {kDatePage, "dst", "Pacific", Known::kOfferTime, nullptr},
    {kDatePage, "dst", "Mars", Known::kOfferTime, "the menu offers Off, Eu, USA, Pacific"},
    {kDatePage, "zone", "UTC+05:45", Known::kOfferTime, nullptr},
    {kDatePage, "zone", "UTC+99:99", Known::kOfferTime, "not one of the menu's time zones"},
    {kDatePage, "zone", "UTC+01:15", Known::kOfferTime, "not one of the menu's time zones"},
    {kDatePage, "zone", "UTC+01:15", Known::kOwnValues, nullptr},  // the gateway's own
    {kDatePage, "zone", "UTC+01:00", Known::kNoZones, "the gateway has no time zone setting"},
    {kDatePage, "sync", "0", Known::kOfferTime, nullptr},
    {kDatePage, "sync", "2", Known::kOfferTime, "a check box is on or off"},
    {kDatePage, "sync", "1", Known::kNoZones, "no cloud sync setting"},
    // The IP address page.
    {kIpPage, "mode", "Dynamic", Known::kOfferTime, nullptr},
    {kIpPage, "mode", "Auto", Known::kOfferTime, "the menu offers Static, Dynamic"},
    {kIpPage, "ip", "192.168.1.77", Known::kOfferTime, nullptr},
    {kIpPage, "ip", "192.168.1", Known::kOfferTime, "an IPv4 address"},
    {kIpPage, "netmask", "255.255.255.0", Known::kOfferTime, nullptr},
    {kIpPage, "gateway", "192.168.1.256", Known::kOfferTime, "an IPv4 address"},
    {kIpPage, "dns2", "", Known::kOfferTime, "an IPv4 address"},
    // The Modbus page's menus.
    {kModbusPage, "tcp", "No", Known::kOfferTime, nullptr},
    {kModbusPage, "tcp", "Maybe", Known::kOfferTime, "the menu offers No, Yes"},
    {kModbusPage, "operation", "Raw bridge", Known::kOfferTime, nullptr},
    {kModbusPage, "operation", "Hack", Known::kOfferTime, "the menu offers Raw bridge, Cloud"},
    {kModbusPage, "baud", "38400", Known::kOfferTime, nullptr},
    {kModbusPage, "baud", "123", Known::kOfferTime,
     "the menu offers 1200, 2400, 4800, 9600, 19200, 38400"},
    {kModbusPage, "baud", "115200", Known::kModbusRead, "the menu offers 1200"},
    {kModbusPage, "baud", "115200", Known::kOwnValues, nullptr},  // the gateway's own
    {kModbusPage, "parity", "Even", Known::kOfferTime, nullptr},
    {kModbusPage, "parity", "Mark", Known::kOfferTime, "the menu offers None, Odd, Even"},
    {kModbusPage, "stop_bits", "2", Known::kOfferTime, nullptr},
    {kModbusPage, "stop_bits", "1.5", Known::kOfferTime, "the menu offers 1, 2"},
    {kModbusPage, "exception", "True", Known::kOfferTime, nullptr},
    {kModbusPage, "exception", "1", Known::kOfferTime, "the menu offers False, True"},
    {kModbusPage, "port", "com3", Known::kModbusRead, nullptr},
    {kModbusPage, "port", "com4", Known::kModbusRead, "the menu offers com1, com2, com3"},
    {kModbusPage, "port", "com4", Known::kOfferTime, nullptr},  // its menu not read yet
    {kModbusPage, "port", "COM1", Known::kOfferTime, "the menu names ports com1"},
    // The Modbus page's ranged entries.
    {kModbusPage, "boot_delay", "0", Known::kOfferTime, nullptr},
    {kModbusPage, "boot_delay", "1700", Known::kOfferTime, nullptr},
    {kModbusPage, "boot_delay", "1701", Known::kOfferTime, "a whole number from 0 to 1700"},
    {kModbusPage, "boot_delay", "-1", Known::kOfferTime, "a whole number from 0 to 1700"},
    {kModbusPage, "timeout", "100", Known::kOfferTime, nullptr},
    {kModbusPage, "timeout", "99", Known::kOfferTime, "from 100 to 3000"},
    {kModbusPage, "timeout", "fast", Known::kOfferTime, "from 100 to 3000"},
    {kModbusPage, "idle_time", "255", Known::kOfferTime, nullptr},
    {kModbusPage, "idle_time", "256", Known::kOfferTime, "from 0 to 255"},
    {kModbusPage, "listen_port", "65534", Known::kOfferTime, nullptr},
    {kModbusPage, "listen_port", "65535", Known::kOfferTime, "from 2 to 65534"},
    {kModbusPage, "listen_port", "1", Known::kOfferTime, "from 2 to 65534"},
    {kModbusPage, "conn_timeout", "600", Known::kOfferTime, nullptr},
    {kModbusPage, "conn_timeout", "601", Known::kOfferTime, "from 0 to 600"},
    {kModbusPage, "conn_timeout", "", Known::kOfferTime, "from 0 to 600"},
    // A page the wizard does not have.
    {"Firmware", "version", "9", Known::kOfferTime, "the wizard has no such page"},
};

// Runs each row on its own through FieldRefusal, which returns an empty optional for a value that
// may be restored and the reason otherwise. To cover a new field or limit, add a row; for a range,
// add both ends and the nearest values outside, as 1700 and 1701 do for "boot_delay".
TEST(FieldRefusal, RestoresOnlyWhatThePageTakes) {
  for (const Case& c : kCases) {
    // The rows share the same assertions, so without the trace a failure would not tell which row
    // it came from. The quotes keep an empty value visible.
    SCOPED_TRACE(std::string(c.page) + " " + c.key + " \"" + c.value + "\"");
    const auto refusal = FieldRefusal(c.page, c.key, c.value, ContextOf(c.known));
    // The `<< *refusal` below is evaluated only when the expectation fails, that is, when there is
    // a reason to print; an empty optional is not dereferenced.
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      // ASSERT rather than EXPECT because the next line dereferences the optional. It leaves the
      // whole test, so rows after a wrongly restored value are not run.
      ASSERT_TRUE(refusal) << "restored";
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

// The same key has different valid values depending on the record: "emulation" takes "2" for a
// real controller, and for an emulated one "2" is refused as not being a check box state. The
// record therefore has to be passed along with the key and value.
TEST(ControllerFieldRefusal, OnlyAnEmulatedControllerIsSwitchedOnOrOff) {
  const Json real = Json::parse(R"({"serial_number": "CR-1002", "emulated": false})");
  const Json emulated = Json::parse(R"({"serial_number": "BC-7", "emulated": true})");
  // Points at one of the two records above, which must outlive the table; all three are locals of
  // this test.
  struct ControllerCase {
    const Json* record;
    const char* key;
    const char* value;
    const char* refusal;
  };
  // An empty name is fine here, unlike the plant page's name, which needs at least one byte.
  // "port" takes an IPv4 address as text, as a controller reached over TCP has. "custom" is a
  // check box even for a real controller.
  const ControllerCase cases[] = {
      {&real, "emulation", "2", nullptr},
      {&real, "emulation", "1", "a real controller"},
      {&emulated, "emulation", "0", nullptr},
      {&emulated, "emulation", "2", "a check box is on or off"},
      {&real, "custom", "1", nullptr},
      {&real, "custom", "on", "a check box is on or off"},
      {&real, "name", "", nullptr},
      {&real, "port", "192.168.1.100", nullptr},
      {&real, "profile", "x", "no such field"},
  };
  // Same scheme as in the FieldRefusal test: no expected text means the value is restored,
  // otherwise the reason must contain it.
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " \"" + c.value + "\"");
    // The argument order is key, value, record; the first two are both text, so swapping them
    // would still compile.
    const auto refusal = ControllerFieldRefusal(c.key, c.value, *c.record);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      // Stops the test before an empty optional is dereferenced below.
      ASSERT_TRUE(refusal) << "restored";
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

}  // namespace
}  // namespace nivar::testing
