/*
 * Drives the simulated gateway as the wizard does: requests go in as JSON text, replies are
 * decoded with the protocol helpers, and what the gateway then reports or holds is compared with
 * what was sent. Tests start from a model loaded from an example file, so no state passes between
 * them. A typical test reads the list or settings, changes the decoded copy, sends it back and
 * reads again, because the decoded copy does not follow the gateway. A refusal is a response of
 * -1, usually followed by a check that nothing changed. Login and plant import report through
 * auth_status instead.
 */
#include "sim/gateway_model.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "protocol/calendar.h"
#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/protocol.h"
#include "support/examples.h"

namespace nivar::sim {
namespace {

using testing::ExamplePath;

// Throws instead of recording a failed expectation, so a test stops at a broken example with the
// loader's own message and does not go on without a model.
GatewayModel Load(const std::string& name) {
  std::string err;
  auto model = GatewayModel::FromFile(ExamplePath(name), &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

// For requests answered with an "arg" member. The exception names the request as well as the
// error, since one test may send many. A refused request has no such member and ends here too, so
// refusals are checked through Response or ReadResponse.
Json Arg(GatewayModel& m, std::string_view request) {
  std::string err;
  auto arg = ReadArg(m.Handle(request), &err);
  if (!arg) throw std::runtime_error(std::string(request) + ": " + err);
  return *arg;
}

// An unreadable reply throws and is not turned into a number: -1 is a real answer, the refusal,
// and tests expect it by value.
std::int64_t Response(GatewayModel& m, const Json& message) {
  auto code = ReadResponse(m.Handle(WriteWire(message)));
  if (!code) throw std::runtime_error("no response to " + WriteWire(message));
  return *code;
}

// Sends a real command 11, which also moves the live packet counters. The result is a snapshot:
// call this again after an update, and do not put a call between two states that are compared as a
// whole.
ControllerList List(GatewayModel& m) {
  std::string err;
  auto list = JsonDecodeChunk(m.Handle(kCmd11), &err);
  if (!list) throw std::runtime_error(err);
  return *list;
}

// A group holds indexes into records, not records. Names come out in slot order, and an unnamed
// controller gives an empty string, so the length still equals the size of the group.
std::vector<std::string> GroupNames(const ControllerList& list, std::size_t group) {
  std::vector<std::string> names;
  for (std::size_t i : list.groups[group])
    names.push_back(list.records[i]["unit_name"].get<std::string>());
  return names;
}

// Gives the index into list.records that UpdateDevice takes, not a slot in a port group. The first
// match wins; a missing name throws, so no test goes on with a wrong index.
std::size_t IndexOf(const ControllerList& list, const std::string& name) {
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    if (list.records[i]["unit_name"] == name) return i;
  }
  throw std::runtime_error("no controller " + name);
}

// What the apply sequence writes into a record without a custom assignment.
void NoCustom(Json& record) {
  // Both members are overwritten because a listed record carries the port and address in use. Sent
  // back as they are, they could be taken for an assignment: port 3 goes out as 13 in the test
  // below.
  record["com_port"] = kNoCustomPort;
  record["device_addr"] = 0;
}

// Turns a command 19 reply into what command 20 takes, so that a test can change one member and
// save the rest as read. Just vendor_id may be absent and then becomes empty; the other members
// must be there.
PlantInfo Plant(const Json& jcmd19) {
  return PlantInfo{jcmd19["plant_name"],         jcmd19["plant_password"], jcmd19["plant_cat"],
                   jcmd19["unit_name"],          jcmd19["plant_part_num"], jcmd19["plant_id"],
                   jcmd19.value("vendor_id", "")};
}

// --- Controller list --------------------------------------------------------------

TEST(ControllerList, EveryExampleDecodesIntoItsPortGroups) {
  struct Case {
    const char* file;
    std::array<std::size_t, kPortGroups> sizes;
  };
  // The sizes follow the port groups: internal, Com 1, Com 2, Com 3, then the custom assignments.
  // small.json adds up to 1 + 4 + 2 + 0 + 4 = 11 controllers, a total that the position and chunk
  // checks further down depend on.
  const Case cases[] = {
      {"small.json", {1, 4, 2, 0, 4}},
      {"no-modbus.json", {1, 2, 1, 0, 0}},
      {"no-timezone.json", {0, 2, 0, 0, 1}},
      {"large.json", {10, 100, 80, 40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GatewayModel m = Load(c.file);
    const auto messages = m.HandleMessages(kCmd11);
    const ControllerList list = List(m);
    // One message per controller, so the 11 controllers of small.json give 11 messages, and
    // chunk_num in each of them is that total.
    ASSERT_EQ(messages.size(), list.records.size());
    for (std::size_t g = 0; g < kPortGroups; ++g) EXPECT_EQ(list.groups[g].size(), c.sizes[g]);
    for (const std::string& msg : messages) {
      // The wizard splits the run at "}}": each message ends with it, once.
      ASSERT_EQ(msg.find("}}"), msg.size() - 2) << msg;
      EXPECT_EQ(ReadArg(msg).value()["chunk_num"], messages.size());
    }
    for (const Json& rec : list.records) {
      for (const char* key : {"unit_name", "online", "emulated", "status_code", "device_id",
                              "build", "packet_recv", "packet_sent", "device_addr", "com_port"}) {
        EXPECT_TRUE(rec.contains(key)) << key << " in " << rec.dump();
      }
    }
  }
}

TEST(ControllerList, CustomAssignmentsAndLiveCounters) {
  GatewayModel m = Load("small.json");
  ControllerList list = List(m);
  // This refers into list, so the checks on it must come before list is read again below; the
  // assignment replaces the records.
  const Json& fan = list.records[IndexOf(list, "Extractor fan")];
  // A custom serial port is reported as 10 plus its number, so 12 is Com 2. The address 9 is the
  // assigned one; the fan's own address is 7, which shows once the assignment is removed.
  EXPECT_EQ(fan["com_port"], 12);
  EXPECT_EQ(fan["device_addr"], 9);
  EXPECT_EQ(list.records[IndexOf(list, "Chiller (TCP)")]["com_port"], 3232235876LL);
  // Copied out as a number, since the next read replaces the list it comes from. The second read
  // must report more packets than the first.
  const auto before = list.records[0]["packet_recv"].get<std::int64_t>();
  list = List(m);
  EXPECT_GT(list.records[0]["packet_recv"].get<std::int64_t>(), before);

  EXPECT_TRUE(m.SetControllerStatus(0, false, 1));
  // The index one past the end is turned down with false. The call before it, with index 0, is the
  // one whose effect the next list shows.
  EXPECT_FALSE(m.SetControllerStatus(list.records.size(), true, 0));
  list = List(m);
  EXPECT_EQ(list.records[0]["online"], false);
  EXPECT_EQ(list.records[0]["status_code"], 1);
}

TEST(ControllerList, NoControllersIsOneMessageThatSplitsIntoNone) {
  Json state = Load("small.json").state();
  state["controllers"] = Json::array();
  auto m = GatewayModel::FromJson(state, nullptr);
  ASSERT_TRUE(m);
  // An empty list still needs an answer, so one message with chunk_num 0 is sent. The decoder must
  // take it as no records, not as one empty record or an error.
  const auto messages = m->HandleMessages(kCmd11);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(ReadArg(messages[0]).value()["chunk_num"], 0);
  EXPECT_TRUE(List(*m).records.empty());
}

// --- Controller update (command 12) ---------------------------------------------------

TEST(ControllerUpdate, NamesVirtualAndCustomAssignments) {
  GatewayModel m = Load("small.json");
  ControllerList list = List(m);
  const std::size_t boiler = IndexOf(list, "Boiler");
  const std::size_t fan = IndexOf(list, "Extractor fan");
  const std::size_t oven = IndexOf(list, "Virtual oven");

  // What the apply sequence sends: names, no custom assignment (255 -> 0).
  list.records[boiler]["unit_name"] = "Boiler Ü";
  list.records[boiler]["serial_number"] = "BL-9";
  NoCustom(list.records[boiler]);
  // The last two arguments are the section to erase and the address to move to. With 0 for both
  // this is a plain update of names and assignment.
  EXPECT_EQ(Response(m, UpdateDevice(list, boiler, 0, 0)), 0);
  // The fan's custom assignment goes away: it is back on Com 2 at its own address.
  NoCustom(list.records[fan]);
  EXPECT_EQ(Response(m, UpdateDevice(list, fan, 0, 0)), 0);
  // The virtual oven is switched off.
  list.records[oven]["emulated"] = false;
  NoCustom(list.records[oven]);
  EXPECT_EQ(Response(m, UpdateDevice(list, oven, 0, 0)), 0);

  list = List(m);
  EXPECT_EQ(GroupNames(list, 2),
            (std::vector<std::string>{"Boiler Ü", "Dishwasher", "Extractor fan"}));
  // The update sent address 0, yet the controller shows 7: the gateway keeps a controller's own
  // address apart from the custom one and goes back to it.
  EXPECT_EQ(list.records[IndexOf(list, "Extractor fan")]["device_addr"], 7);
  EXPECT_EQ(list.records[IndexOf(list, "Boiler Ü")]["serial_number"], "BL-9");
  // Switching a virtual controller off shows in online. The record goes on saying emulated,
  // although the update sent false, so a client must not read emulated as "running".
  EXPECT_EQ(list.records[oven]["online"], false);
  EXPECT_EQ(list.records[oven]["emulated"], true);

  // A custom assignment to an IPv4 address, then to port 3.
  const std::size_t dish = IndexOf(list, "Dishwasher");
  // The same member carries a port code or a whole IPv4 address as one integer. Such an address
  // can exceed a signed 32-bit value, hence the LL here and the 64-bit reads.
  list.records[dish]["com_port"] = 3232235777LL;
  list.records[dish]["device_addr"] = 12;
  EXPECT_EQ(Response(m, UpdateDevice(list, dish, 0, 0)), 0);
  EXPECT_EQ(List(m).records[dish]["com_port"], 3232235777LL);
  // The list was not read again after the previous update, so the record still holds address 12
  // and just the port changes. That is why 12 is expected once more below.
  list.records[dish]["com_port"] = 3;  // sent as 13
  EXPECT_EQ(Response(m, UpdateDevice(list, dish, 0, 0)), 0);
  list = List(m);
  EXPECT_EQ(list.records[dish]["com_port"], 13);
  EXPECT_EQ(list.records[dish]["device_addr"], 12);
  // A custom assignment takes the controller out of its Com group, so Com 2 is left with two
  // names.
  EXPECT_EQ(GroupNames(list, 2), (std::vector<std::string>{"Boiler Ü", "Extractor fan"}));
}

TEST(ControllerUpdate, RefusalsChangeNothing) {
  GatewayModel m = Load("small.json");
  const ControllerList list = List(m);
  const std::size_t boiler = IndexOf(list, "Boiler");
  // A message built from the unchanged list. The cases below are copies of it with one fault each,
  // so a refusal can be put down to that fault.
  const Json good = UpdateDevice(list, boiler, 0, 0);
  struct Case {
    const char* what;
    Json message;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    Json msg = good;
    // The copy also gets a new name. If the gateway applied part of a message before finding the
    // fault, "Changed" would show up in the comparison at the end.
    msg["arg"]["controllers"][0]["unit_name"] = "Changed";
    change(msg["arg"]);
    cases.push_back({what, msg});
  };
  // The list has 11 controllers, so a total of 99 cannot belong to it.
  with("stale list", [](Json& a) { a["chunk_num"] = 99; });
  // Chunk indexes count from 1, which makes 0 the value just below the range.
  with("index out of range", [](Json& a) { a["chunk_index"] = 0; });
  // Serial ports are sent as 10 plus the number, so 14 would be port 4, one more than the gateway
  // has.
  with("port 4 does not exist", [](Json& a) { a["controllers"][0]["com_port"] = 14; });
  // Address 0 goes with "no custom assignment". Together with a custom port such as 11 it is
  // refused.
  with("custom address 0", [](Json& a) {
    a["controllers"][0]["com_port"] = 11;
    a["controllers"][0]["device_addr"] = 0;
  });
  with("unknown erase section", [](Json& a) { a["controllers"][0]["EraseSection"] = 12; });
  with("missing member", [](Json& a) { a["controllers"][0].erase("zero_packet"); });
  with("two controllers", [](Json& a) { a["controllers"].push_back(a["controllers"][0]); });

  // Taken after the list was read, and no list is read before the comparison: the counters that a
  // read moves are part of the controllers and would make the two differ.
  const Json before = m.state();
  for (const Case& c : cases) {
    EXPECT_EQ(Response(m, c.message), -1) << c.what;
  }
  EXPECT_EQ(m.state()["controllers"], before["controllers"]);
}

TEST(ControllerUpdate, AutoAddressMovesIntoTheFreeSlot) {
  GatewayModel m = Load("small.json");
  ControllerList list = List(m);
  // Com 1: Addr. 1 on line, Addr. 2 conflict, Addr. 3 and 4 off line: the
  // wizard's first free slot is position 2, so it asks for address 3.
  const std::size_t first = list.groups[1][0];
  EXPECT_EQ(Response(m, UpdateDevice(list, first, 0, 3)), 0);

  list = List(m);
  // Slot n of the group belongs to address n + 1. The moved controller is now in slot 2 at address
  // 3, and slot 0 holds an off-line record at address 1, so the group keeps its four slots.
  EXPECT_EQ(GroupNames(list, 1),
            (std::vector<std::string>{"Freezer", "Cold room", "Café counter", ""}));
  const Json& moved = list.records[list.groups[1][2]];
  EXPECT_EQ(moved["device_addr"], 3);
  EXPECT_EQ(moved["online"], true);
  EXPECT_EQ(list.records[list.groups[1][0]]["device_addr"], 1);
  EXPECT_EQ(list.records[list.groups[1][0]]["online"], false);

  // An address held by a controller that answers (or conflicts) is refused.
  const std::size_t counter = list.groups[1][2];
  // Address 2 is the one in conflict. The refusal must leave the controller at 3, the address it
  // got from the first move.
  EXPECT_EQ(Response(m, UpdateDevice(list, counter, 0, 2)), -1);
  EXPECT_EQ(List(m).records[counter]["device_addr"], 3);
}

TEST(ControllerUpdate, EraseSections) {
  GatewayModel m = Load("small.json");
  ControllerList list = List(m);
  const std::size_t fan = IndexOf(list, "Extractor fan");
  const std::size_t counter = IndexOf(list, "Café counter");

  // Section 10 clears the plant's data, not a controller's, so index 0 merely fills the field. The
  // gateway's own unit_name and vendor_id survive.
  EXPECT_EQ(Response(m, UpdateDevice(list, 0, 10, 0)), 0);
  const Json plant = Arg(m, kCmd19);
  EXPECT_EQ(plant["plant_name"], "");
  EXPECT_EQ(plant["plant_password"], "");
  EXPECT_EQ(plant["plant_id"], "");
  EXPECT_EQ(plant["unit_name"], "Kitchen gateway");
  EXPECT_EQ(plant["vendor_id"], "NIVAR-EU");

  // Section 11 clears a controller's settings: name, profile and custom assignment. Section 13
  // clears its data records and leaves the name alone.
  EXPECT_EQ(Response(m, UpdateDevice(list, fan, 11, 0)), 0);
  EXPECT_EQ(Response(m, UpdateDevice(list, counter, 13, 0)), 0);
  list = List(m);
  // Looked up by the old index, because the fan has no name left to search for. Erasing does not
  // renumber the records.
  EXPECT_EQ(list.records[fan]["unit_name"], "");
  EXPECT_FALSE(list.records[fan].contains("Profile"));
  EXPECT_EQ(list.records[fan]["com_port"], 2);  // custom assignment erased too
  EXPECT_EQ(list.records[counter]["data_records"], 0);
  EXPECT_EQ(list.records[counter]["unit_name"], "Café counter");
}

// --- Plant information, login, plant file -------------------------------------------------

TEST(Plant, SaveThenReadAndLogin) {
  GatewayModel m = Load("small.json");
  PlantInfo info = Plant(Arg(m, kCmd19));
  const std::string old_id = info.plant_id;

  // Same name and password: the plant id is kept.
  info.plant_cat = "Bistro";
  // Cloning the settings with an unchanged name and password keeps the plant id, which is sent
  // along as it was read.
  EXPECT_EQ(Response(m, Cmd20(info)), 0);
  EXPECT_EQ(Arg(m, kCmd19)["plant_cat"], "Bistro");
  EXPECT_EQ(Arg(m, kCmd19)["plant_id"], old_id);

  // A new password comes with an empty plant id: the gateway makes a new one.
  info.plant_password = "new-secret";
  info.plant_id = "";
  info.vendor_id = "";  // omitted, as after an erase; the gateway keeps its own
  // The empty id asks for a new one. Both checks below are needed: the id must not stay empty, and
  // it must not be the old one.
  EXPECT_EQ(Response(m, Cmd20(info)), 0);
  const Json plant = Arg(m, kCmd19);
  EXPECT_EQ(plant["plant_password"], "new-secret");
  EXPECT_NE(plant["plant_id"], "");
  EXPECT_NE(plant["plant_id"], old_id);
  EXPECT_EQ(plant["vendor_id"], "NIVAR-EU");

  // Status 0 is a successful login. The password replaced above no longer opens the gateway, and
  // an empty name with an empty password is refused as well.
  EXPECT_EQ(Arg(m, WriteWire(Cmd33("Café Central", "new-secret")))["auth_status"], 0);
  EXPECT_NE(Arg(m, WriteWire(Cmd33("Café Central", "nivar123")))["auth_status"], 0);
  EXPECT_NE(Arg(m, WriteWire(Cmd33("", "")))["auth_status"], 0);
}

TEST(Plant, SaveRefusesWhatThePageWouldRefuse) {
  GatewayModel m = Load("small.json");
  const PlantInfo good = Plant(Arg(m, kCmd19));
  // The name limit is 20 bytes, not characters: seven euro signs take 3 bytes each, 21 in all, and
  // fail. The marks #, /, " and ' are refused, as is an empty name, password or unit name.
  const struct {
    const char* name;
    const char* password;
    const char* unit;
  } cases[] = {
      {"", "pw", "unit"},        {"abcdefghijklmnopqrstu", "pw", "unit"},  // 21 bytes
      {"€€€€€€€", "pw", "unit"},                                           // 7 characters, 21 bytes
      {"a#b", "pw", "unit"},     {"a/b", "pw", "unit"},
      {"a\"b", "pw", "unit"},    {"a'b", "pw", "unit"},
      {"name", "", "unit"},      {"name", "pw", ""},
  };
  for (const auto& c : cases) {
    PlantInfo info = good;
    info.plant_name = c.name;
    info.plant_password = c.password;
    info.unit_name = c.unit;
    EXPECT_EQ(Response(m, Cmd20(info)), -1) << c.name;
  }
  EXPECT_EQ(Plant(Arg(m, kCmd19)).plant_name, good.plant_name);
  // The other side of the limit: ten letters of 2 bytes each are exactly 20 bytes and are taken.
  PlantInfo twenty = good;
  twenty.plant_name = "éééééééééé";  // 20 bytes
  EXPECT_EQ(Response(m, Cmd20(twenty)), 0);
}

TEST(Plant, ExportThenImportRestoresThePlant) {
  GatewayModel m = Load("small.json");
  // Exported before the changes below, so the file holds the plant name, category and fan settings
  // that the import has to bring back.
  const std::string exported = Arg(m, kCmd35)["plant_file"];
  ASSERT_TRUE(Base64Decode(exported));

  // The installer then renames the plant and a controller...
  PlantInfo info = Plant(Arg(m, kCmd19));
  info.plant_name = "Other";
  info.plant_cat = "Changed";
  ASSERT_EQ(Response(m, Cmd20(info)), 0);
  ControllerList list = List(m);
  const std::size_t fan = IndexOf(list, "Extractor fan");
  list.records[fan]["unit_name"] = "Renamed";
  NoCustom(list.records[fan]);
  ASSERT_EQ(Response(m, UpdateDevice(list, fan, 0, 0)), 0);
  // The whole state is kept to show that a failed import changes nothing. It is taken after the
  // last list read, since another would move the counters and spoil the comparison.
  const Json changed = m.state();

  // ...and uploads the old file: only the file's own credentials open it.
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Other", "nivar123", exported)))["auth_status"], 1);
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "wrong", exported)))["auth_status"], 1);
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "nivar123",
                                   Base64Encode("not a plant file"))))["auth_status"],
            2);
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "nivar123", "%%%")))["auth_status"], 2);
  EXPECT_EQ(m.state(), changed);

  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "nivar123", exported)))["auth_status"], 0);
  const Json plant = Arg(m, kCmd19);
  EXPECT_EQ(plant["plant_name"], "Café Central");
  EXPECT_EQ(plant["plant_cat"], "Restaurant");
  list = List(m);
  EXPECT_EQ(list.records[fan]["unit_name"], "Extractor fan");
  EXPECT_EQ(list.records[fan]["com_port"], 12);
  // Exporting again gives the same file.
  EXPECT_EQ(Arg(m, kCmd35)["plant_file"], exported);
}

TEST(Plant, TheFileHoldsNoPasswordAndAnOldFileWithOneStillImports) {
  GatewayModel m = Load("small.json");
  const auto bytes = Base64Decode(Arg(m, kCmd35)["plant_file"].get<std::string>());
  ASSERT_TRUE(bytes);
  const std::string file(bytes->begin(), bytes->end());
  // Searched in the decoded bytes: in the Base64 text the password would not be recognisable even
  // if it were there.
  EXPECT_EQ(file.find("nivar123"), std::string::npos);

  // A file saved before the digest: the password in the clear.
  Json old = Json::parse(file);
  old["version"] = 1;
  old["plant"].erase("plant_password_sha256");
  old["plant"]["plant_password"] = "nivar123";
  const std::string old_file = Base64Encode(old.dump());
  // The wrong password must fail here too, so that a file without a digest is still checked
  // against the password it holds.
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "wrong", old_file)))["auth_status"], 1);
  EXPECT_EQ(Arg(m, WriteWire(Cmd34("Café Central", "nivar123", old_file)))["auth_status"], 0);
  EXPECT_EQ(Arg(m, kCmd19)["plant_password"], "nivar123");
}

// --- File chunks (command 38) -----------------------------------------------------------

std::vector<Json> Chunks(const Bytes& file, const std::string& dest, const std::string& name,
                         int position) {
  // Counts raw bytes before Base64, and is the most the gateway takes in one chunk: the 601-byte
  // case below is refused.
  constexpr std::size_t kSection = 600;
  // The checksum covers the whole file, not one chunk, and is repeated in each chunk.
  const auto digest = Sha256(file);
  const std::string checksum = Base64Encode(digest.data(), digest.size());
  // Rounds up: 1300 bytes give (1300 + 599) / 600 = 3 chunks of 600, 600 and 100 bytes, and 6
  // bytes give one. An empty file would give none.
  const int n = static_cast<int>((file.size() + kSection - 1) / kSection);
  std::vector<Json> out;
  for (int i = 0; i < n; ++i) {
    const std::size_t begin = static_cast<std::size_t>(i) * kSection;
    const std::size_t size = std::min(kSection, file.size() - begin);
    out.push_back(
        Cmd38(n, i + 1, dest, name, position, Base64Encode(file.data() + begin, size), checksum));
  }
  return out;
}

Bytes Table(std::size_t size) {
  Bytes b(size);
  // The values wrap at 256 and differ between chunks: byte 0 is 3, while byte 600 is 4203 mod 256
  // = 107. Chunks put together in the wrong order would therefore not compare equal.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST(FileChunk, InOrderUploadIsVerifiedAndSetsTheProfile) {
  GatewayModel m = Load("small.json");
  // Positions count over the groups in order: Internal 1, Com 1 2-5, Com 2 6-7.
  const int dishwasher = 7;
  for (const Json& chunk : Chunks(Table(1300), "Profile", "dish.xlsx", dishwasher)) {
    EXPECT_EQ(Response(m, chunk), 0);
  }
  for (const Json& chunk : Chunks(Table(6), "Language", "dish.xlsx", dishwasher)) {
    EXPECT_EQ(Response(m, chunk), 0);
  }
  const auto uploads = m.uploads();
  // Both uploads have the same name and position and differ in Dest, so neither may replace the
  // other. They are listed in the order they were completed.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].dest, "Profile");
  EXPECT_EQ(uploads[0].name, "dish.xlsx");
  EXPECT_EQ(uploads[0].device_addr, dishwasher);
  EXPECT_EQ(uploads[0].data, Table(1300));
  EXPECT_EQ(uploads[1].dest, "Language");
  const ControllerList list = List(m);
  EXPECT_EQ(list.records[IndexOf(list, "Dishwasher")]["Profile"], "dish.xlsx");
}

TEST(FileChunk, RefusedChunksDropTheUpload) {
  const std::vector<Json> good = Chunks(Table(1300), "Profile", "p.xlsx", 2);
  auto changed = [&](std::size_t index, const char* key, Json value) {
    // Works on a copy, so the good chunks stay intact for the other cases and for the fresh upload
    // at the end of each.
    std::vector<Json> c = good;
    c[index]["arg"][key] = std::move(value);
    return c;
  };
  Bytes wrong = Table(1300);
  wrong[0] ^= 1;
  std::vector<Json> bad_sum = Chunks(wrong, "Profile", "p.xlsx", 2);
  // The chunks keep the altered bytes but claim the checksum of the good file. That can be found
  // out only when the file is complete, so chunks 1 and 2 are accepted and the last is refused.
  for (Json& c : bad_sum) c["arg"]["checksum"] = good[0]["arg"]["checksum"];

  const struct {
    const char* what;
    std::vector<Json> chunks;
    // Counts from 0, while chunk numbers count from 1. Chunks before this one must be accepted,
    // which shows that the refusal comes at the right moment.
    std::size_t refused;  // index of the chunk answered -1
  } cases[] = {
      {"skips a chunk", {good[0], good[2]}, 1},
      {"starts in the middle", {good[1]}, 0},
      {"checksum of other bytes", bad_sum, 2},
      {"601 bytes", changed(0, "data", Base64Encode(Table(601))), 0},
      {"name changes", changed(1, "name", "q.xlsx"), 1},
      {"chunk_num changes", changed(1, "chunk_num", 4), 1},
      {"unknown Dest", changed(0, "Dest", "Firmware"), 0},
      {"no such position", changed(0, "device_addr", 12), 0},
      {"data not Base64", changed(0, "data", "!!!!"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatewayModel m = Load("small.json");
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(Response(m, c.chunks[i]), i == c.refused ? -1 : 0) << i;
      if (i == c.refused) break;
    }
    // The partial upload is gone: its next chunk is refused too.
    if (c.refused + 1 < good.size()) {
      // This chunk would have been the right continuation, so it fails just because the upload was
      // dropped. After a refused last chunk there is none to try.
      EXPECT_EQ(Response(m, good[c.refused + 1]), -1);
    }
    EXPECT_TRUE(m.uploads().empty());
    // A fresh upload from chunk 1 goes through.
    for (const Json& chunk : good) EXPECT_EQ(Response(m, chunk), 0);
    EXPECT_EQ(m.uploads().size(), 1u);
  }
}

// --- Clock --------------------------------------------------------------------------

std::string LocalText(std::time_t t, int* weekday) {
  // The weekday handed back counts from Monday as 0, while tm_wday counts from Sunday: Sunday, 0,
  // becomes 6 and Monday, 1, becomes 0.
  std::tm tm{};
  LocalFieldsOf(t, tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  *weekday = (tm.tm_wday + 6) % 7;
  return buf;
}

// Text that cannot be parsed becomes 0, which is far from any current time, so the comparison with
// the expected time fails.
std::time_t ParseText(const std::string& s) { return ParseGatewayTime(s).value_or(0); }

TEST(Clock, WriteSetsARunningClock) {
  GatewayModel m = Load("small.json");
  int weekday = 0;
  // An hour off the real time, so a gateway that ignored the write and reported the system time
  // would be noticed.
  const std::time_t hour_ahead = std::time(nullptr) + 3600;
  const std::string text = LocalText(hour_ahead, &weekday);
  // The weekday must agree with the date. The modulo keeps the wrong one within 0 to 6, so it is
  // refused for the mismatch and not for its range.
  EXPECT_EQ(Response(m, Cmd14(text, (weekday + 1) % 7, 2, 330, true)), -1);  // wrong weekday
  EXPECT_EQ(Response(m, Cmd14("2024-02-30T10:00:00", 4, 2, 330, true)), -1);
  EXPECT_EQ(Response(m, Cmd14(text, weekday, 2, 330, true)), 0);

  const Json clock = Arg(m, kCmd13);
  // The clock runs on after the write, so a few seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(ParseText(clock["rtc_value"])), static_cast<double>(hour_ahead),
              3);
  EXPECT_EQ(clock["rtc_dst"], 2);
  EXPECT_EQ(clock["time_zone"], 330);
  EXPECT_EQ(clock["sync_clock_with_cloud"], true);
}

TEST(Clock, GatewayWithoutTimeZones) {
  GatewayModel m = Load("no-timezone.json");
  Json clock = Arg(m, kCmd13);
  EXPECT_FALSE(clock.contains("time_zone"));
  EXPECT_FALSE(clock.contains("sync_clock_with_cloud"));
  int weekday = 0;
  const std::string now = LocalText(std::time(nullptr), &weekday);
  // The zone and the synchronisation flag are sent but not kept. The write still succeeds, since
  // the time and rtc_dst are of use to this gateway.
  EXPECT_EQ(Response(m, Cmd14(now, weekday, 3, 60, true)), 0);
  clock = Arg(m, kCmd13);
  EXPECT_EQ(clock["rtc_dst"], 3);
  EXPECT_FALSE(clock.contains("time_zone"));
}

// --- Network, restart, Modbus, cloud, status ---------------------------------------------

TEST(Network, SettingsTakeEffectAtRestart) {
  GatewayModel m = Load("small.json");
  // Leading zeros do not make an octet octal: 077 is read as 77, not 63, and comes back without
  // them.
  NetworkSettings net{false, "010.000.000.077", "255.0.0.0", "10.0.0.1", "10.0.0.1", "1.1.1.1"};
  EXPECT_EQ(Response(m, Cmd22(net)), 0);
  // The accepted settings wait in the state, so a read still gives the address in use until the
  // restart.
  EXPECT_EQ(Arg(m, kCmd21)["ip_addr"], "192.168.1.50");

  Response(m, Cmd31());
  EXPECT_EQ(m.restarts(), 1);
  Json info = Arg(m, kCmd21);
  EXPECT_EQ(info["ip_addr"], "10.0.0.77");
  EXPECT_EQ(info["dhcp_enabled"], false);
  EXPECT_EQ(info["dns"], Json::array({"10.0.0.1", "1.1.1.1"}));

  net.dhcp_enable = true;
  // With DHCP on, an empty address is accepted, and the gateway goes on reporting the one it had.
  // With DHCP off, the same empty string is among the refused cases below.
  net.ip_addr = "";
  EXPECT_EQ(Response(m, Cmd22(net)), 0);
  Response(m, Cmd31());
  info = Arg(m, kCmd21);
  EXPECT_EQ(info["dhcp_enabled"], true);
  EXPECT_EQ(info["ip_addr"], "10.0.0.77");

  for (const char* bad : {"0.0.0.0", "1.2.3", "256.1.1.1", "1.2.3.4.", ""}) {
    NetworkSettings s{false, bad, "255.0.0.0", "10.0.0.1", "10.0.0.1", "1.1.1.1"};
    EXPECT_EQ(Response(m, Cmd22(s)), -1) << bad;
  }
  // The restart above used up the pending settings, so if this member were present, a refused
  // write would have left it.
  EXPECT_FALSE(m.state().contains("network_pending"));
}

TEST(Modbus, ReadWriteAndRanges) {
  GatewayModel m = Load("small.json");
  // Several values sit at the edge of what is taken: boot_delay 1700 passes here, and 1701 is
  // refused below.
  ModbusSettings s{0, 0, 1700, 2, 19200, 2, 20, 3000, 255, 65534, 600, 1};
  EXPECT_EQ(Response(m, Cmd37(s)), 0);
  const Json arg = Arg(m, kCmd36);
  EXPECT_EQ(arg["boot_delay"], 1700);
  // The port is a position in available_ports counted from 0, not a port number: 2 is the last of
  // the three entries, and 3 is refused below although the list contains a 3.
  EXPECT_EQ(arg["modbus_rtu"]["port"], 2);
  EXPECT_EQ(arg["modbus_rtu"]["available_ports"], Json::array({1, 2, 3}));
  EXPECT_EQ(arg["modbus_tcp"]["port"], 65534);

  // Each change is made to a fresh copy of the accepted settings, so one member alone is the
  // reason for the refusal.
  auto refused = [&](auto change) {
    ModbusSettings b = s;
    change(b);
    return Response(m, Cmd37(b)) == -1;
  };
  EXPECT_TRUE(refused([](ModbusSettings& b) { b.boot_delay = 1701; }));
  EXPECT_TRUE(refused([](ModbusSettings& b) { b.rtu_port = 3; }));  // three ports offered
  EXPECT_TRUE(refused([](ModbusSettings& b) { b.timeout = 99; }));
  EXPECT_TRUE(refused([](ModbusSettings& b) { b.tcp_port = 1; }));
  EXPECT_TRUE(refused([](ModbusSettings& b) { b.stop_bits = 15; }));
  EXPECT_EQ(Arg(m, kCmd36), arg);
}

TEST(Modbus, GatewayWithoutModbusNeverGivesAReadableSettingsReply) {
  GatewayModel m = Load("no-modbus.json");
  const std::string reply = m.Handle(kCmd36);
  // The reply has no readable "arg" but does carry the code -1, so a client can tell a gateway
  // without Modbus from one that does not answer.
  EXPECT_FALSE(ReadArg(reply));
  EXPECT_EQ(ReadResponse(reply), -1);
  EXPECT_EQ(Response(m, Cmd37(ModbusSettings{1, 2, 0, 0, 9600, 0, 10, 100, 0, 502, 0, 0})), -1);
}

TEST(Faults, KeepOnCommandLeavesOneSettingAsItWas) {
  GatewayModel m = Load("small.json");
  EXPECT_FALSE(m.KeepOnCommand(37, "modbus/no-leading-slash"));
  // The fault is given as a command number and a JSON pointer into the state. A path without the
  // leading slash was turned down just before, with false as the result.
  ASSERT_TRUE(m.KeepOnCommand(37, "/modbus/modbus_rtu/parity"));
  ModbusSettings s{1, 0, 40, 1, 19200, 2, 20, 600, 20, 503, 30, 1};
  EXPECT_EQ(Response(m, Cmd37(s)), 0);  // answered as taken
  Json arg = Arg(m, kCmd36);
  // The write asked for parity 2 and was answered with 0, the code for success. Only reading back
  // reveals the difference, which is what this fault is for.
  EXPECT_EQ(arg["modbus_rtu"]["parity"], 0);         // kept
  EXPECT_EQ(arg["modbus_rtu"]["baud_rate"], 19200);  // the rest taken

  // A member the command would add is not added: a network write keeps no
  // pending settings.
  ASSERT_TRUE(m.KeepOnCommand(22, "/network_pending"));
  NetworkSettings net{false, "192.168.1.60", "255.255.255.0", "192.168.1.1", "8.8.8.8", "8.8.4.4"};
  // Accepted settings would normally be stored as pending, but that member was absent before the
  // command and so stays absent.
  EXPECT_EQ(Response(m, Cmd22(net)), 0);
  EXPECT_FALSE(m.state().contains("network_pending"));

  // Command 0 switches the fault off: the same Modbus settings sent again now set parity 2.
  ASSERT_TRUE(m.KeepOnCommand(0, ""));
  EXPECT_EQ(Response(m, Cmd37(s)), 0);
  EXPECT_EQ(Arg(m, kCmd36)["modbus_rtu"]["parity"], 2);
}

TEST(Misc, CloudStatusAndOddRequests) {
  GatewayModel m = Load("small.json");
  const Json cloud = Arg(m, kCmd26);
  // The settings are sent back as they were read, and the second argument sets mqtt_send_all_reg.
  EXPECT_EQ(Response(m, Cmd27(cloud, true)), 0);
  Json after = Arg(m, kCmd26);
  EXPECT_EQ(after["mqtt_send_all_reg"], true);
  EXPECT_EQ(after["mqtt_send_haccp"], 1);  // passed through as it was

  // For command 30 the response is the internet status itself, so -1 is here a reported state and
  // not a refusal.
  for (int code : {0, -1, -2, -3, 5}) {
    m.set_internet_status(code);
    EXPECT_EQ(ReadResponse(m.Handle(kCmd30)), code);
  }
  // An unknown command, text that is no JSON and a command without its "arg" each get -1, not
  // silence or an exception. A restart request with the flag false is refused too, so the restart
  // count stays 0.
  EXPECT_EQ(ReadResponse(m.Handle(R"({"cmd":99})")), -1);
  EXPECT_EQ(ReadResponse(m.Handle("not json")), -1);
  EXPECT_EQ(ReadResponse(m.Handle(R"({"cmd":12})")), -1);
  EXPECT_EQ(ReadResponse(m.Handle(R"({"cmd": 31, "arg": {"emulate_hard_reset": false}})")), -1);
  EXPECT_EQ(m.restarts(), 0);
}

// --- State ------------------------------------------------------------------------

TEST(State, RoundTripsAndRefusesBrokenStates) {
  GatewayModel m = Load("small.json");
  // Read first so that the counters differ from the example file: the copy must take over the
  // current values, not the initial ones.
  List(m);  // changes the live counters
  auto again = GatewayModel::FromJson(m.state(), nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state(), m.state());

  const Json good = m.state();
  auto refused = [&](auto change) {
    Json s = good;
    change(s);
    std::string err;
    // A refusal counts only if it also gives a reason, so a state turned down without a message
    // fails the test.
    return !GatewayModel::FromJson(s, &err) && !err.empty();
  };
  EXPECT_TRUE(refused([](Json& s) { s.erase("plant"); }));
  // A nested object in a record would put "}}" in the middle of its list message, where the reader
  // splits the run.
  EXPECT_TRUE(refused([](Json& s) { s["controllers"][0]["extra"] = Json{{"nested", 1}}; }));
  EXPECT_TRUE(refused([](Json& s) { s["controllers"][0].erase("com_port"); }));
  // The date and time must be joined by a T; a space is not accepted.
  EXPECT_TRUE(refused([](Json& s) { s["clock"]["rtc_value"] = "2024-01-01 10:00:00"; }));
  // The one accepted change: modbus may be null, while the plant member may not be missing.
  EXPECT_FALSE(refused([](Json& s) { s["modbus"] = nullptr; }));
}

}  // namespace
}  // namespace nivar::sim
