// Decoding the controller list reply and building command 12.

#include "protocol/controllers.h"

#include <gtest/gtest.h>

namespace nivar {
namespace {

// One whole message with one record. The chunk_num of 3 is fixed, however many messages a test
// joins. The text ends in "}}", which is where the decoder cuts the stream into messages.
std::string Message(const std::string& record) {
  return R"({"cmd": 11, "arg": {"chunk_num": 3, "controllers": [)" + record + "]}}";
}

// The extra members follow device_addr directly and so have to begin with a comma. The port is a
// long long to hold IPv4 addresses and values beyond 32 bits. The name is not escaped, which lets
// a test put "}}" inside it.
std::string Record(const std::string& name, long long port, int addr = 1,
                   const std::string& extra = "") {
  return R"({"unit_name": ")" + name + R"(", "device_addr": )" + std::to_string(addr) + extra +
         R"(, "com_port": )" + std::to_string(port) + "}";
}

using Groups = std::array<std::vector<std::size_t>, kPortGroups>;

TEST(JsonDecodeChunk, GroupsByPort) {
  struct Case {
    std::string text;
    Groups groups;
  };
  // Groups hold positions in the record list, not ports. Ports 0 to 3 have a group each and other
  // ports share group 4: in the second case 255, 13 and 3232235777 are records 0, 2 and 3 and land
  // there together, in the order they arrived.
  const Case cases[] = {
      {Message(Record("a", 0)) + Message(Record("b", 2)) + Message(Record("c", 4)),
       {{{0}, {}, {1}, {}, {2}}}},
      {Message(Record("a", 255)) + Message(Record("b", 1)) + Message(Record("c", 13)) +
           Message(Record("d", 3232235777LL)) + Message(Record("e", 3)),
       {{{}, {1}, {}, {4}, {0, 2, 3}}}},
      // CR LF between messages, and the line end after the last.
      {Message(Record("a", 1)) + "\r\n" + Message(Record("b", 1)) + "\r\n",
       {{{}, {0, 1}, {}, {}, {}}}},
      // Empty text: a silent gateway.
      {"", {}},
      {"\n", {}},
      // Cut inside the third message: the piece after the last "}}" is dropped.
      {Message(Record("a", 0)) + Message(Record("b", 0)) + R"({"cmd": 11, "arg": {"contr)",
       {{{0, 1}, {}, {}, {}, {}}}},
  };
  for (const auto& c : cases) {
    auto list = JsonDecodeChunk(c.text);
    ASSERT_TRUE(list) << c.text;
    EXPECT_EQ(list->groups, c.groups) << c.text;
    std::size_t n = 0;
    for (const auto& g : list->groups) n += g.size();
    // Together with the comparison above, this shows that no record is left out of the groups.
    EXPECT_EQ(n, list->records.size());
  }
}

TEST(JsonDecodeChunk, NegativePortIsStoredUnsigned) {
  auto list = JsonDecodeChunk(Message(Record("ip", -1062731519)));
  ASSERT_TRUE(list);
  // A negative port is the same 32 bits read as signed: -1062731519 + 4294967296 = 3232235777. The
  // record itself is changed, so later readers see the unsigned value.
  EXPECT_EQ(list->records[0]["com_port"].get<std::int64_t>(), 3232235777LL);
  EXPECT_EQ(list->groups[4], std::vector<std::size_t>{0});
}

TEST(JsonDecodeChunk, KeepsRecordsWholeAndTakesOnlyTheFirst) {
  auto list = JsonDecodeChunk(
      R"({"cmd": 11, "arg": {"chunk_num": 1, "controllers": [{"unit_name": "x", "com_port": 1, "extra": [1, 2]}, {"unit_name": "y", "com_port": 2}]}})");
  ASSERT_TRUE(list);
  // The message lists two controllers and the second is dropped. Members the decoder does not
  // know, such as "extra", stay in the record.
  ASSERT_EQ(list->records.size(), 1u);
  EXPECT_EQ(list->records[0]["extra"], Json::array({1, 2}));
  EXPECT_EQ(list->records[0]["unit_name"], "x");
}

TEST(JsonDecodeChunk, Failures) {
  // A piece that is not JSON, or has no "arg", is written to the caller's
  // console as it stands; the other failures leave the console alone.
  const std::string no_arg = R"({"cmd": 11, "response": 0}})";
  // The name contains "}}", so the message is cut in the middle of a string and the first piece
  // cannot be parsed.
  const std::string cut_name = Message(Record("bad}}name", 1));
  struct Case {
    std::string text;
    std::vector<std::string> console;
  };
  // One bad message refuses the whole text, even after a good one, as in the second case. The last
  // two ports lie outside what 32 bits can hold, signed or unsigned: the first is below
  // -2147483648, the other is 4294967296, one more than the largest unsigned value.
  const Case cases[] = {
      {cut_name, {cut_name.substr(0, cut_name.find("}}") + 2)}},  // "}}" inside a name
      {Message(Record("a", 1)) + "garbage}}", {"garbage}}"}},     // a piece that is not JSON
      {no_arg, {no_arg}},
      {R"({"cmd": 11, "arg": {"chunk_num": 1, "controllers": []}})", {}},  // empty list
      {R"({"cmd": 11, "arg": {"chunk_num": 1}})", {}},                     // no "controllers"
      {Message(R"({"unit_name": "a"})"), {}},                              // no "com_port"
      {Message(R"({"unit_name": "a", "com_port": "1"})"), {}},  // "com_port" not a number
      {Message(R"({"unit_name": "a", "com_port": 1.5})"), {}},
      {Message(Record("a", -5062731519LL)), {}},  // not a 32-bit pattern
      {Message(Record("a", 4294967296LL)), {}},
  };
  for (const auto& c : cases) {
    std::string err;
    std::vector<std::string> console;
    EXPECT_FALSE(JsonDecodeChunk(c.text, &err, [&](const std::string& line) {
      console.push_back(line);
    })) << c.text;
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(console, c.console) << c.text;
  }
}

TEST(ControllerStore, FailedDecodeLeavesPreviousList) {
  ControllerStore store;
  store.set(*JsonDecodeChunk(Message(Record("a", 0))));
  auto held = store.get();
  // The "}}" in the name makes the decoding fail, so set is not called and the store keeps its
  // list.
  if (auto list = JsonDecodeChunk(Message(Record("b}}", 0)))) store.set(std::move(*list));
  EXPECT_EQ(store.get(), held);
  store.set(*JsonDecodeChunk(Message(Record("c", 1))));
  // A reader keeps the pair it started with.
  EXPECT_EQ(held->records[0]["unit_name"], "a");
  EXPECT_EQ(store.get()->records[0]["unit_name"], "c");
}

TEST(UpdateDevice, MembersAndOrder) {
  std::string text;
  // Record 2 differs from the others in its port and its extra members, so a wrong index would
  // show in the output.
  for (int i = 0; i < 5; ++i) {
    std::string name = "c";
    name += std::to_string(i);
    text += Message(
        Record(name, i == 2 ? 1 : 0, 7,
               i == 2 ? R"(, "serial_number": "S2", "emulated": true, "online": false)" : ""));
  }
  auto list = JsonDecodeChunk(text);
  ASSERT_TRUE(list);
  // The index counts from 0 but chunk_index from 1, so record 2 is sent as 3. The chunk_num of 5
  // is the number of records, not the 3 in the messages. The record's "online": false is not
  // passed on. With a last argument of 0, BleAdd falls back to the device address, 7.
  EXPECT_EQ(
      WriteWire(UpdateDevice(*list, 2, 0, 0)),
      R"({"cmd": 12, "arg": {"chunk_num": 5, "chunk_index": 3, "controllers": [{"unit_name": "c2", )"
      R"("serial_number": "S2", "online": true, "zero_packet": true, "BleAdd": 7, )"
      R"("EraseSection": 0, "device_addr": 7, "com_port": 11}]}})");
  // A last argument other than 0 is used as BleAdd in place of the device address, and the third
  // argument becomes EraseSection.
  const Json with_ble = UpdateDevice(*list, 0, 11, 9)["arg"]["controllers"][0];
  EXPECT_EQ(with_ble["BleAdd"], 9);
  EXPECT_EQ(with_ble["EraseSection"], 11);
  EXPECT_EQ(with_ble["serial_number"], "");  // the record has none
  EXPECT_EQ(with_ble["online"], false);
}

TEST(UpdateDevice, PortMembers) {
  struct Case {
    long long port;
    int addr;
    long long sent_addr;
    long long sent_port;
  };
  // Port 255 is sent as port 0 with address 0, whatever address the record has. Ports 1 and 3 are
  // sent with 10 added, and an IPv4 address goes out unchanged.
  const Case cases[] = {
      {255, 7, 0, 0},
      {1, 7, 7, 11},
      {3, 12, 12, 13},
      {3232235777LL, 5, 5, 3232235777LL},
  };
  for (const auto& c : cases) {
    auto list = JsonDecodeChunk(Message(Record("x", c.port, c.addr)));
    ASSERT_TRUE(list);
    const Json ctl = UpdateDevice(*list, 0, 0, 0)["arg"]["controllers"][0];
    EXPECT_EQ(ctl["device_addr"].get<long long>(), c.sent_addr) << c.port;
    EXPECT_EQ(ctl["com_port"].get<long long>(), c.sent_port) << c.port;
  }
}

}  // namespace
}  // namespace nivar
