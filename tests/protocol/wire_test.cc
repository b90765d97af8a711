// The exact text of requests on the wire and the reply readers.

#include "protocol/wire.h"

#include <gtest/gtest.h>

#include "protocol/protocol.h"

namespace nivar {
namespace {

// Pins down request text byte for byte, and the readers that take values out of replies. Requests
// come in two forms: ready constants without spaces, and Json values from the builders that pass
// through WriteWire, which puts a space after each comma and colon. The builder tests compare the
// whole written line, so a change in member order or spacing shows at once. The cloud settings
// tests join both directions: ReadArg parses a reply, and Cmd27 sends its values back.
TEST(FixedRequest, HasNoSpaces) {
  EXPECT_EQ(kCmd36, R"({"cmd":36})");
  EXPECT_EQ(kCmd19.size(), 10u);
  for (auto fixed : {kCmd10, kCmd11, kCmd13, kCmd19, kCmd21, kCmd26, kCmd30, kCmd35, kCmd36})
    EXPECT_EQ(fixed.find(' '), std::string_view::npos) << fixed;
}

// Members come out in the order they were added, here z, a, m, so Json has to keep insertion
// order; a map sorted by key would give a, m, z. The length of 48 includes the four spaces after
// separators, without which the same message would be 44 bytes.
TEST(WriteWire, SeparatorsAndOrder) {
  EXPECT_EQ(WriteWire(Cmd31()), R"({"cmd": 31, "arg": {"emulate_hard_reset": true}})");
  EXPECT_EQ(WriteWire(Cmd31()).size(), 48u);
  Json v;
  v["z"] = -5;
  v["a"] = Json::array({1, false, nullptr, "x/y"});
  v["m"] = Json::object();
  EXPECT_EQ(WriteWire(v), R"({"z": -5, "a": [1, false, null, "x/y"], "m": {}})");
}

TEST(WriteWire, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+1F600 less 0x10000 is 0xF600: the upper ten bits give 0xD800 + 0x3D = 0xD83D, the lower ten
  // 0xDC00 + 0x200 = 0xDE00. Broken input is replaced byte by byte, so the three bytes ED A0 80
  // become three replacement characters. A slash is left alone. The text with a NUL is built with
  // its length, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"Café", R"("Caf\u00e9")"},
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},  // U+1F600 as a surrogate pair
      {"\x7F", R"("\u007f")"},                    // DEL
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\xE2\x82\xAC", R"("\u20ac")"},              // euro sign, lower-case hex
      {"\xC3", R"("\ufffd")"},                      // truncated sequence never leaks raw bytes
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {" ~", R"(" ~")"},
  };
  // A failure prints the expected text, which is ASCII, since the input can hold control
  // characters or broken UTF-8.
  for (const auto& c : cases) EXPECT_EQ(WriteWire(Json(c.in)), c.out) << c.out;
}

TEST(WriteWire, KeysAreEscapedToo) {
  Json v;
  v["Café"] = 1;
  EXPECT_EQ(WriteWire(v), R"({"Caf\u00e9": 1})");
}

TEST(Builders, PlantInformationWithAndWithoutVendor) {
  // The values follow the struct, where the unit comes fourth, yet unit_name is written last. The
  // seventh value is the vendor: left empty, it drops the vendor_id member instead of sending an
  // empty text.
  PlantInfo p{"Café", "pw", "cat", "unit", "PN1", "ID1", ""};
  EXPECT_EQ(
      WriteWire(Cmd20(p)),
      R"({"cmd": 20, "arg": {"plant_name": "Caf\u00e9", "plant_password": "pw", )"
      R"("plant_cat": "cat", "plant_part_num": "PN1", "plant_id": "ID1", "unit_name": "unit"}})");
  // A vendor that is set goes between plant_id and unit_name, not at the end.
  p.vendor_id = "V9";
  EXPECT_EQ(WriteWire(Cmd20(p)),
            R"({"cmd": 20, "arg": {"plant_name": "Caf\u00e9", "plant_password": "pw", )"
            R"("plant_cat": "cat", "plant_part_num": "PN1", "plant_id": "ID1", "vendor_id": "V9", )"
            R"("unit_name": "unit"}})");
}

TEST(Builders, MembersInGatewayOrder) {
  EXPECT_EQ(WriteWire(Cmd14("2026-03-01T10:20:30", 6, 1, -300, true)),
            R"({"cmd": 14, "arg": {"rtc_value": "2026-03-01T10:20:30", "rtc_weekday": 6, )"
            R"("rtc_dst": 1, "time_zone": -300, "sync_clock_with_cloud": true}})");
  // The caller gives one flag, four addresses and the second name server. The three empty wlan
  // members and name_server_enable are in the message without being asked for, and the two name
  // servers are joined into one array.
  EXPECT_EQ(
      WriteWire(Cmd22({true, "10.0.0.2", "255.0.0.0", "10.0.0.1", "1.1.1.1", "8.8.8.8"})),
      R"({"cmd": 22, "arg": {"wlan_essid": "", "wlan_bssid": "", "wlan_psk": "", )"
      R"("dhcp_enable": true, "ip_addr": "10.0.0.2", "subnet_mask": "255.0.0.0", )"
      R"("gateway": "10.0.0.1", "dns": ["1.1.1.1", "8.8.8.8"], "name_server_enable": true}})");
  EXPECT_EQ(WriteWire(Cmd33("plant", "secret")),
            R"({"cmd": 33, "arg": {"login_name": "plant", "login_password": "secret"}})");
  EXPECT_EQ(WriteWire(Cmd34("plant", "secret", "AAE=")),
            R"({"cmd": 34, "arg": {"plant_name": "plant", "plant_password": "secret", )"
            R"("plant_file": "AAE="}})");
  // Both ports are written as "port", each inside its own object, so the differing values 1 and
  // 502 would show a mix-up. The same holds for timeout 500 and conn_timeout 60.
  ModbusSettings m;
  m.tcp_enable = 1, m.operation_mode = 2, m.boot_delay = 30, m.rtu_port = 1, m.baud_rate = 9600;
  m.parity = 2, m.stop_bits = 20, m.timeout = 500, m.idle_time = 4;
  m.tcp_port = 502, m.conn_timeout = 60, m.exception_on_timeout = 1;
  EXPECT_EQ(WriteWire(Cmd37(m)),
            R"({"cmd": 37, "arg": {"tcp_enable": 1, "operation_mode": 2, "boot_delay": 30, )"
            R"("modbus_rtu": {"port": 1, "baud_rate": 9600, "parity": 2, "stop_bits": 20, )"
            R"("timeout": 500, "idle_time": 4}, "modbus_tcp": {"port": 502, "conn_timeout": 60, )"
            R"("exception_on_timeout": 1}}})");
  // The capital letter of "Dest" is part of the wire text; bringing it in line with its neighbours
  // would change the message.
  EXPECT_EQ(WriteWire(Cmd38(2, 1, "Profile", "boiler.xlsx", 3, "AA==", "CK==")),
            R"({"cmd": 38, "arg": {"chunk_num": 2, "chunk_index": 1, "Dest": "Profile", )"
            R"("name": "boiler.xlsx", "device_addr": 3, "data": "AA==", "checksum": "CK=="}})");
}

TEST(Builders, CloudSettingsPassValuesThroughAsReceived) {
  // The values are of mixed types on purpose: Cmd27 must not turn 1 into true or "yes" into a
  // flag. It does put the members into its own order, so mqtt_send_first_connection, first here,
  // goes out after mqtt_send_alive. Only mqtt_send_all_reg is replaced, 0 becoming the true passed
  // as second argument, and mqtt_send_reconnected is added.
  auto arg = ReadArg(
      R"({"arg": {"mqtt_send_first_connection": 0.5, "cloud_enabled": 1, "use_default_broker": null,)"
      R"( "custom_broker": {"host": "m\u00e9", "port": [1883]}, "mqtt_send_haccp": "yes",)"
      R"( "mqtt_send_all_reg": 0, "mqtt_send_alive": false}})");
  ASSERT_TRUE(arg);
  EXPECT_EQ(
      WriteWire(Cmd27(*arg, true)),
      R"({"cmd": 27, "arg": {"cloud_enabled": 1, "use_default_broker": null, )"
      R"("custom_broker": {"host": "m\u00e9", "port": [1883]}, "mqtt_send_haccp": "yes", )"
      R"("mqtt_send_all_reg": true, "mqtt_send_alive": false, "mqtt_send_first_connection": 0.5, )"
      R"("mqtt_send_reconnected": true}})");
}

TEST(Builders, CloudSettingsNumbersGoBackInTheWritersDefaultForm) {
  // What the gateway sends for a passed-through member, and what goes back.
  struct Case {
    const char* received;
    const char* sent;
  };
  // Fractions take the shortest digits that read back as the same double. Fixed notation holds
  // from 0.0001 up to below 1e16; outside that an exponent of at least two digits is used, so
  // 0.00001 gives 1e-05. 12345678901234567.0 has no exact double and comes back as its neighbour
  // ending in 68. Whole numbers past 64 bits, such as 18446744073709551616 (2 to the 64th), keep
  // their digits instead of becoming a rounded double.
  const Case cases[] = {
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0", "0"},
      {"-0", "0"},
      {"1E2", "100.0"},
      {"2.50", "2.5"},
      {"0.1", "0.1"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000012345", "1.2345e-05"},
      {"123456789012345.0", "123456789012345.0"},
      {"1e15", "1000000000000000.0"},
      {"1234567890123456.0", "1234567890123456.0"},
      {"1e16", "1e+16"},
      {"12345678901234567.0", "1.2345678901234568e+16"},
      {"1.5e300", "1.5e+300"},
      {"-2.5e-300", "-2.5e-300"},
      {"5e-324", "5e-324"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"[1e16, 123456789012345678901234567890]", "[1e+16, 123456789012345678901234567890]"},
  };
  for (const auto& c : cases) {
    // Only cloud_enabled is received, so the other passed-through members are expected as null
    // rather than left out.
    const auto arg = ReadArg(std::string(R"({"arg": {"cloud_enabled": )") + c.received + "}}");
    ASSERT_TRUE(arg) << c.received;
    EXPECT_EQ(
        WriteWire(Cmd27(*arg, false)),
        std::string(R"({"cmd": 27, "arg": {"cloud_enabled": )") + c.sent +
            R"(, "use_default_broker": null, "custom_broker": null, )"
            R"("mqtt_send_haccp": null, "mqtt_send_all_reg": false, "mqtt_send_alive": null, )"
            R"("mqtt_send_first_connection": null, "mqtt_send_reconnected": true}})")
        << c.received;
  }
  // Beyond 64 bits a whole number is not a number the wizard reads.
  const auto arg = ReadArg(R"({"arg": {"n": 123456789012345678901234567890}})");
  ASSERT_TRUE(arg);
  // Code that checks is_number before reading a value therefore skips such a number, and its
  // digits are reached only through BigIntegerDigits. An ordinary number like 5 gives no digits
  // there.
  EXPECT_FALSE((*arg)["n"].is_number());
  EXPECT_EQ(BigIntegerDigits((*arg)["n"]), "123456789012345678901234567890");
  EXPECT_FALSE(BigIntegerDigits(Json(5)));
}

TEST(ReplyReaders, FailCleanly) {
  struct Case {
    std::string reply;
    bool arg_ok;
    std::optional<std::int64_t> response;
  };
  // The two readers judge a reply separately: a response of -2 is read although arg is missing,
  // and an empty arg is accepted beside a response that is a text. A line end after the object is
  // allowed, other trailing text is not. The response must be a whole number, so 0.0 gives
  // nothing, and one invalid UTF-8 byte spoils the reply.
  const Case cases[] = {
      {"", false, std::nullopt},
      {"not json\n", false, std::nullopt},
      {"{\"arg\": {\"a\": 1}, \"response\": 0}\r\n", true, 0},
      {"{\"response\": -2}", false, -2},
      {"{\"arg\": 5}", false, std::nullopt},
      {"{\"arg\": {}, \"response\": \"0\"}", true, std::nullopt},
      {"{\"response\": 0.0}", false, std::nullopt},
      {"[1, 2]", false, std::nullopt},
      {"{\"arg\": {}} trailing", false, std::nullopt},
      {"{\"arg\": {\"x\": \"\xff\"}}", false, std::nullopt},
      {"{\"arg\": {\"a\": 1}", false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(ReadArg(c.reply, &err).has_value(), c.arg_ok) << c.reply;
    // The error text is checked only where ReadArg fails.
    if (!c.arg_ok) {
      EXPECT_FALSE(err.empty()) << c.reply;
    }
    EXPECT_EQ(ReadResponse(c.reply), c.response) << c.reply;
  }
}

TEST(ReplyReaders, LooseIntegersAndBooleans) {
  // A whole number may also arrive as text, so "-60" reads as -60, while "1.5" is refused outright
  // and not cut to 1. For a boolean, 1 counts as true but 2 does not, so nonzero is not the rule.
  Json o = Json::parse(R"({"a": 3, "b": "-60", "c": "x", "d": 1, "e": true, "f": 2, "g": "1.5"})");
  EXPECT_EQ(ReadLooseInt(o, "a"), 3);
  EXPECT_EQ(ReadLooseInt(o, "b"), -60);
  EXPECT_EQ(ReadLooseInt(o, "c"), std::nullopt);
  EXPECT_EQ(ReadLooseInt(o, "g"), std::nullopt);
  EXPECT_EQ(ReadLooseInt(o, "missing"), std::nullopt);
  EXPECT_EQ(ReadLooseBool(o, "d"), true);
  EXPECT_EQ(ReadLooseBool(o, "e"), true);
  EXPECT_EQ(ReadLooseBool(o, "f"), std::nullopt);
}

}  // namespace
}  // namespace nivar
