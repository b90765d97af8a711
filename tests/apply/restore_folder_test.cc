// A backup folder on disk as a restore takes it (ReadBackup, then
// MakeRestoreSequence, as the wizard's "Restore backup..." and nivarctl restore
// both do): settings the pages could not hold are refused before anything
// is sent, with the reason, and never written as an empty static network
// or a Modbus line of baud 0. The folder's own checks (links, a cut
// controller list, ...) are tests/record/backup_test.cc's.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "apply/restore_sequence.h"
#include "example_gateway.h"
#include "record/backup.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace nivar::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kNow = 1797362084;  // 2026-12-15 19:14:44 UTC

/// A reply with its "arg" changed by `edit`.
std::string Edited(const std::string& reply, const std::function<void(Json&)>& edit) {
  Json message = Json::parse(reply);
  edit(message["arg"]);
  return message.dump();
}

/// A backup folder of an example gateway, written once; each case restores
/// a copy with one reply changed.
class ExampleBackup {
 public:
  explicit ExampleBackup(const std::string& example) {
    auto model = LoadModel(example);
    replies_ = StartupReplies(model);
    std::string err;
    auto backup = Backup::Create(written_.path(), {}, replies_, "", kNow, &err);
    if (!backup) throw std::runtime_error(err);
    folder_ = backup->folder();
  }
  const ReplyTexts& replies() const { return replies_; }

  /// The restore of the copy, its reply to `cmd` changed by `edit`: the
  /// sequence, or the reason either step refused it in `err`.
  std::optional<RestoreSequence> Restore(int cmd, const std::function<void(Json&)>& edit,
                                         std::string* err) const {
    TempFolder tmp;
    const fs::path copy = tmp.path() / folder_.filename();
    fs::copy(folder_, copy, fs::copy_options::recursive);
    if (edit)
      WriteAll(copy / "startup" / (std::to_string(cmd) + ".json"), Edited(replies_.at(cmd), edit));
    const auto contents = ReadBackup(copy, err);
    if (!contents) return std::nullopt;
    return MakeRestoreSequence(contents->startup, kNow, err);
  }

 private:
  TempFolder written_;
  ReplyTexts replies_;
  fs::path folder_;
};

/// The message of `cmd` in a sequence.
const Json& MessageOf(const RestoreSequence& sequence, int cmd) {
  for (const Json& m : sequence.messages)
    if (m["cmd"] == cmd) return m;
  throw std::runtime_error("no command " + std::to_string(cmd) + " in the plan");
}

TEST(RestoreFolder, RefusesSettingsThePagesCannotHold) {
  struct Case {
    const char* what;
    int cmd;
    std::function<void(Json&)> edit;
    std::string says;
  };
  const auto set = [](const char* key, Json value) { return [=](Json& arg) { arg[key] = value; }; };
  const auto rtu = [](const char* key, Json value) {
    return [=](Json& arg) { arg["modbus_rtu"][key] = value; };
  };
  const auto tcp = [](const char* key, Json value) {
    return [=](Json& arg) { arg["modbus_tcp"][key] = value; };
  };
  const Case cases[] = {
      // Read as the IP address page reads it, each would go out as an empty
      // static network.
      {"DHCP neither on nor off", 21, set("dhcp_enabled", "no"),
       "the network settings do not say whether DHCP is on (\"dhcp_enabled\" is \"no\")"},
      {"no DHCP setting", 21, [](Json& arg) { arg.erase("dhcp_enabled"); },
       "the network settings do not say whether DHCP is on (\"dhcp_enabled\" is missing)"},
      {"static without an address", 21, [](Json& arg) { arg.erase("ip_addr"); },
       "the network settings are static and their IP address is missing; the IP address page "
       "needs one"},
      {"a netmask as a number", 21, set("subnet_mask", 4294967040),
       "the network settings are static and their netmask is not a text (4294967040); the IP "
       "address page needs one"},
      {"a gateway cut short", 21, set("gateway", "192.168.1"),
       "the network settings are static and their gateway \"192.168.1\" is not an IPv4 address; "
       "the IP address page needs one"},
      {"no DNS servers", 21, [](Json& arg) { arg.erase("dns"); },
       "the network settings are static and their Dns 1 is missing; the IP address page needs "
       "one"},
      {"one DNS server", 21, set("dns", Json::array({"192.168.1.1"})),
       "the network settings are static and their Dns 2 is missing; the IP address page needs "
       "one"},
      {"DNS servers not a list", 21, set("dns", "8.8.8.8"),
       "the network settings are static and their Dns 1 is missing; the IP address page needs "
       "one"},
      // Read as the Modbus page reads it, each would go out as 0.
      {"a baud rate as a word", 36, rtu("baud_rate", "fast"),
       "the Modbus settings have no baud rate the Modbus page can show "
       "(\"modbus_rtu.baud_rate\")"},
      {"no RTU settings", 36, [](Json& arg) { arg.erase("modbus_rtu"); },
       "the Modbus settings have no RTU port the Modbus page can show (\"modbus_rtu.port\")"},
      {"TCP on as a boolean", 36, set("tcp_enable", true),
       "the Modbus settings have no setting \"Enable modbus-tcp\" the Modbus page can show "
       "(\"tcp_enable\")"},
      {"a baud rate of 0", 36, rtu("baud_rate", 0),
       "the Modbus settings' baud rate 0 is none the Modbus page can show"},
      {"a parity before the menu", 36, rtu("parity", -1),
       "the Modbus settings' parity -1 is none the Modbus page can show"},
      {"an RTU timeout of 0", 36, rtu("timeout", 0),
       "the Modbus settings' RTU timeout 0 is outside the 100 to 3000 the Modbus page accepts"},
      {"a listening port of 0", 36, tcp("port", 0),
       "the Modbus settings' TCP listening port 0 is outside the 2 to 65534 the Modbus page "
       "accepts"},
      {"a connection timeout beyond 32 bits", 36, tcp("conn_timeout", 1LL << 40),
       "the Modbus settings' connection timeout 1099511627776 is outside the 0 to 600 the Modbus "
       "page accepts"},
      // Refused before these checks, and still.
      {"network settings not an object", 21, [](Json& arg) { arg = Json::array(); },
       "the network settings cannot be read: reply \"arg\" is not an object"},
      {"clock settings not an object", 13, [](Json& arg) { arg = 5; },
       "the clock cannot be read: reply \"arg\" is not an object"},
  };
  const ExampleBackup small("small.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_FALSE(small.Restore(c.cmd, c.edit, &err));
    EXPECT_EQ(err, c.says);
    // The sequence refuses the same replies however they were read.
    ReplyTexts replies = small.replies();
    replies[c.cmd] = Edited(replies.at(c.cmd), c.edit);
    err.clear();
    EXPECT_FALSE(MakeRestoreSequence(replies, kNow, &err));
    EXPECT_EQ(err, c.says);
  }
}

TEST(RestoreFolder, TakesWhatThePagesReadAsTheGatewayMeantIt) {
  const ExampleBackup small("small.json");
  std::string err;
  auto sequence = small.Restore(36, {}, &err);
  ASSERT_TRUE(sequence) << err;
  EXPECT_TRUE(sequence->modbus);

  // Numbers as text and DHCP as 0/1, as some gateways send them.
  sequence = small.Restore(
      36,
      [](Json& arg) {
        arg["modbus_rtu"]["baud_rate"] = "9600";
        arg["boot_delay"] = "30";
      },
      &err);
  ASSERT_TRUE(sequence) << err;
  EXPECT_EQ(MessageOf(*sequence, 37)["arg"]["modbus_rtu"]["baud_rate"], 9600);
  sequence = small.Restore(
      21, [](Json& arg) { arg["dhcp_enabled"] = 0; }, &err);
  ASSERT_TRUE(sequence) << err;
  EXPECT_EQ(MessageOf(*sequence, 22)["arg"]["subnet_mask"], "255.255.255.0");

  // With DHCP on the static settings are not sent, whatever they are; a
  // gateway without Modbus answers 36 without settings.
  const ExampleBackup plain("no-modbus.json");
  sequence = plain.Restore(
      21,
      [](Json& arg) {
        arg.erase("ip_addr");
        arg["dns"] = nullptr;
      },
      &err);
  ASSERT_TRUE(sequence) << err;
  EXPECT_FALSE(sequence->modbus);
  EXPECT_EQ(MessageOf(*sequence, 22)["arg"]["dhcp_enable"], true);
}

}  // namespace
}  // namespace nivar::testing
