// The checks across pages: each contradiction or value the gateway may
// refuse is one warning that says where to fix it; a sound write has none.

#include "apply/checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "example_gateway.h"

namespace nivar::testing {
namespace {

// Indices in sim/examples/small.json's controller list.
constexpr std::size_t kColdRoom = 2;      // Com 1, address 2
constexpr std::size_t kExtractorFan = 7;  // custom: Com 2, address 9
constexpr std::size_t kChiller = 10;      // custom: 192.168.1.100, address 5
// Positions in modbus_rtu's port count from 0, so 0 is Com 1 and 2 is Com 3. The com_port of a
// controller uses other numbers: 10 for the internal port, 11 for Com 1, 12 for Com 2. The two
// must not be mixed.
constexpr int kCom3 = 2;                  // the RTU port menu's position of com3

using Edit = std::function<void(GatewayState&, std::vector<Json>&)>;

// Changes only the plan's entry for the controller and leaves the reported state alone, so a clash
// arises between what would be sent and what the gateway holds. Custom(kExtractorFan, 12, 2) sends
// the fan to Com 2, address 2, where the reported Dishwasher already is.
Edit Custom(std::size_t index, std::int64_t port, std::int64_t addr) {
  // Captured by copy because the Edit is kept in the case table and runs after this function has
  // returned.
  return [=](GatewayState&, std::vector<Json>& sequence) {
    ControllerIn(sequence, index)["com_port"] = port;
    ControllerIn(sequence, index)["device_addr"] = addr;
  };
}

/// Sets an RTU setting in what the gateway reported, in what is sent, or both.
Edit Rtu(const char* key, Json reported, Json sent) {
  // A null argument means "leave that side as it is", so this helper cannot set a null.
  // Rtu("port", nullptr, 0) keeps the reported port and sends 0, which is a value and not null.
  return [=](GatewayState& before, std::vector<Json>& sequence) {
    // Needs a state that has Modbus settings, since the optional is dereferenced unchecked; the
    // case that resets them therefore does not go through this helper.
    if (!reported.is_null()) (*before.modbus)["modbus_rtu"][key] = reported;
    if (!sent.is_null()) PlanArg(sequence, 37)["modbus_rtu"][key] = sent;
  };
}

// Changes one entry of the network command (22) in the plan only. The value is any JSON, so the
// same helper sets a single address or the whole dns array.
Edit Net(const char* key, Json value) {
  return [=](GatewayState&, std::vector<Json>& sequence) { PlanArg(sequence, 22)[key] = value; };
}

const std::string kSubnet = "the subnet of 192.168.1.50 with netmask 255.255.255.0";

TEST(CrossChecks, WarnsOfEachContradictionAndSaysWhereToFixIt) {
  struct Case {
    const char* what;
    Edit edit;
    // The complete expected result, in order and word for word; an empty list means the edit must
    // draw no warning.
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"a sound write", [](GatewayState&, std::vector<Json>&) {}, {}},
      {"two controllers on one address",
       [](GatewayState& before, std::vector<Json>&) {
         // Freezer already has address 3 on Com 1. Only the reported address changes, as this
         // check is about the controllers' own addresses and not about custom assignments.
         before.controllers[kColdRoom]["device_addr"] = 3;
       },
       {"Com 1: Cold room and Freezer both have Modbus address 3. Give one of them another "
        "address on the gateway, or check the controllers page."}},
      {"a custom assignment onto a controller",
       Custom(kExtractorFan, 12, 2),
       {"Com 2: the custom assignment of Extractor fan uses Modbus address 2, which Dishwasher "
        "has on that port. Give it another custom address or port on the controllers page."}},
      // The internal port is addressed like the others.
      {"a custom assignment onto the internal port",
       Custom(kChiller, 10, 1),
       {"Internal port: the custom assignment of Chiller (TCP) uses Modbus address 1, which "
        "Gateway I/O has on that port. Give it another custom address or port on the "
        "controllers page."}},
      {"two custom assignments to one place",
       [](GatewayState& before, std::vector<Json>& sequence) {
         // Custom only builds an Edit, so each one is called here at once. Both land on Com 1,
         // address 5, which no reported controller may hold in the example, or a further warning
         // would join the expected one.
         Custom(kExtractorFan, 11, 5)(before, sequence);
         Custom(kChiller, 11, 5)(before, sequence);
       },
       {"Com 1: Extractor fan and Chiller (TCP) both have a custom assignment to Modbus address "
        "5. Give one of them another custom address on the controllers page."}},
      {"a custom address no bus has",
       Custom(kExtractorFan, 12, 0),
       {"Extractor fan: the custom address 0 is not a Modbus address (1 to 247); the gateway "
        "may refuse it. Correct it on the controllers page."}},
      {"the RTU port shared with controllers",
       Rtu("port", nullptr, 0),
       {"Com 1 is the Modbus RTU port and also the port of Café counter, Cold room, Freezer and "
        "Controller 5. Choose another RTU port on the Modbus page, or check the controllers' "
        "ports on the controllers page."}},
      {"a parity the gateway reported and the page cannot show",
       Rtu("parity", 5, 5),
       {"The gateway reports Modbus parity 5, which the Modbus page does not offer; the gateway "
        "may refuse it when it goes back. Choose a parity on the Modbus page before writing."}},
      {"that parity, replaced on the page", Rtu("parity", 5, 1), {}},
      {"a baud rate off the menu",
       Rtu("baud_rate", 14400, 14400),
       {"The gateway reports Modbus baud rate 14400, which the Modbus page does not offer; the "
        "gateway may refuse it when it goes back. Choose a baud rate on the Modbus page before "
        "writing."}},
      {"an RTU port beyond the list",
       Rtu("port", 5, 5),
       {"The gateway reports Modbus RTU port 5, which the Modbus page does not offer; the "
        "gateway may refuse it when it goes back. Choose an RTU port on the Modbus page before "
        "writing."}},
      {"a timeout out of range, sent only",
       Rtu("timeout", nullptr, 50),
       {"The write would send Modbus RTU timeout 50, which is outside the 100 to 3000 the "
        "Modbus page accepts; the gateway may refuse it. Enter an RTU timeout on the Modbus page "
        "before writing."}},
      {"a netmask with holes",
       Net("subnet_mask", "255.0.255.0"),
       {"The netmask 255.0.255.0 is not a contiguous mask (ones, then zeros, as "
        "255.255.255.0). Correct it on the IP address page."}},
      {"a gateway outside the subnet",
       Net("gateway", "10.0.0.1"),
       {"The gateway 10.0.0.1 is outside " + kSubnet +
            ", so nothing outside the subnet can be reached. Correct the gateway or the netmask "
            "on the IP address page.",
        "Dns 2 8.8.8.8 is outside " + kSubnet +
            " and no gateway leads to it. Correct it, or the gateway, on the IP address page."}},
      // 8.8.8.8 beyond the subnet is reached through the gateway.
      {"a DNS server reached through the gateway",
       Net("dns", Json::array({"1.1.1.1", "8.8.8.8"})),
       {}},
      {"an address cut short",
       Net("ip_addr", "192.168.1"),
       {"The IP address \"192.168.1\" is not an IPv4 address. Correct it on the IP address "
        "page."}},
      {"DHCP leaves the static entries alone",
       [](GatewayState&, std::vector<Json>& sequence) {
         // Must be a reference: the entries set through a copy would never reach the plan.
         Json& net = PlanArg(sequence, 22);
         // With DHCP on, the static entries below and the DNS server outside the subnet must all
         // go without a warning.
         net["dhcp_enable"] = true;
         net["ip_addr"] = "0.0.0.0";
         net["subnet_mask"] = "";
         net["gateway"] = "";
       },
       {}},
      {"Modbus settings for a gateway without them",
       [](GatewayState& before, std::vector<Json>&) { before.modbus.reset(); },
       {"The gateway reported no Modbus settings, and the write carries them; the gateway will "
        "refuse them and the write stops there."}},
  };
  auto model = LoadModel("small.json");
  GatewayState sound = StateOf(model);
  // The example's RTU port is Com 1, where controllers are; the sound write
  // has it on the empty Com 3.
  (*sound.modbus)["modbus_rtu"]["port"] = kCom3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that no edit carries over into the next one.
    GatewayState before = sound;
    // The plan is built before the edit. A case that resets before.modbus thus still has command
    // 37 in its plan, which is the mismatch it tests; built afterwards, the plan would follow the
    // edited state.
    std::vector<Json> sequence = EchoPlan(before);
    c.edit(before, sequence);
    EXPECT_EQ(CrossChecks(before, sequence), c.warnings);
  }
}

// The 250-controller example as it stands: custom assignments onto real
// controllers' addresses, and Com 3 both the RTU port and a controller bus.
// The checks whose write would stop part way refuse it: with the counts and
// what to do; every other warning leaves the write to the installer.
TEST(WriteStoppers, RefuseOnlyAWriteThatWouldStopPartWay) {
  struct Case {
    const char* what;
    Edit edit;
    std::vector<std::string> refusals;
  };
  const auto drop_last = [](GatewayState& before, std::vector<Json>&) {
    // Runs after the plan was made from all 11 controllers, so the state reports 10 against the
    // plan's 11. The one dropped is the chiller, index 10.
    before.controllers.pop_back();
  };
  // The shortened IP address is the same edit that draws a warning from CrossChecks; here it must
  // give an empty list, which keeps warnings and refusals apart.
  const Case cases[] = {
      {"a sound write", [](GatewayState&, std::vector<Json>&) {}, {}},
      {"a warning only", Net("ip_addr", "192.168.1"), {}},
      {"a gateway with one controller fewer",
       drop_last,
       {"The gateway reports 10 controllers, the plan 11. The gateway refuses a controller list "
        "of another length, so the write would stop part way and leave the gateway half "
        "written. Write this plan to a gateway with 11 controllers, or first bring this "
        "gateway's controllers to 11 (add or remove them on the gateway, then read it again)."}},
      {"Modbus settings for a gateway without them",
       [](GatewayState& before, std::vector<Json>&) { before.modbus.reset(); },
       {"The gateway reports no Modbus settings and the plan carries them: the gateway refuses "
        "them, so the write would stop part way. Write this plan to a gateway with Modbus."}},
  };
  auto model = LoadModel("small.json");
  // Used as loaded, with the RTU port still on Com 1 among controllers. CrossChecks would warn of
  // that, but it must not stop a write.
  const GatewayState sound = StateOf(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GatewayState before = sound;
    std::vector<Json> sequence = EchoPlan(before);
    c.edit(before, sequence);
    EXPECT_EQ(WriteStoppers(before, sequence), c.refusals);
  }
}

TEST(CrossChecks, FindsWhatALargePlantHoldsAndListsAFewNamesEach) {
  auto model = LoadModel("large.json");
  const GatewayState before = StateOf(model);
  // Builds the expected sentence for a custom assignment that meets a real controller; the
  // arguments are the port, the custom unit, the shared address and the unit that owns it.
  auto onto = [](const char* port, const char* custom, int address, const char* real) {
    return std::string(port) + ": the custom assignment of " + custom + " uses Modbus address " +
           std::to_string(address) + ", which " + real +
           " has on that port. Give it another custom address or port on the controllers page.";
  };
  // The order counts too: the clashes port by port, then the RTU port. That last warning names
  // five units and counts the rest, so 5 and "35 more" stand for 40 controllers on Com 3.
  EXPECT_EQ(CrossChecks(before, EchoPlan(before)),
            (std::vector<std::string>{
                onto("Internal port", "Unit 241", 1, "Unit 001"),
                onto("Internal port", "Unit 245", 5, "Unit 005"),
                onto("Internal port", "Unit 249", 9, "Unit 009"),
                onto("Com 2", "Unit 243", 3, "Unit 113"),
                onto("Com 2", "Unit 247", 7, "Unit 117"),
                "Com 3 is the Modbus RTU port and also the port of Unit 191, Unit 192, Unit 193, "
                "Unit 194, Unit 195 and 35 more. Choose another RTU port on the Modbus page, or "
                "check the controllers' ports on the controllers page.",
            }));
}

TEST(CrossChecks, TakeAnyPlanWithoutThrowing) {
  auto model = LoadModel("small.json");
  const GatewayState before = StateOf(model);
  // Plans of the wrong shape: none at all, elements that are not commands, a missing or numeric
  // arg, a chunk index far past the list, and text, arrays or numbers where another type belongs.
  // Reading such JSON without checking its type first can throw.
  const std::vector<Json> sequences[] = {
      {},
      {Json(), Json::array(), Json{{"cmd", 12}}, Json{{"cmd", 12}, {"arg", 5}}},
      {Json{{"cmd", 12}, {"arg", {{"chunk_index", 99}, {"controllers", {{{"com_port", "x"}}}}}}},
       Json{{"cmd", 37}, {"arg", {{"modbus_rtu", Json::array()}, {"tcp_enable", "7"}}}},
       Json{{"cmd", 22}, {"arg", {{"dns", 5}, {"ip_addr", 1}}}}},
  };
  // Only the absence of an exception is tested; the warnings returned are not compared.
  for (const auto& sequence : sequences) EXPECT_NO_THROW(CrossChecks(before, sequence));
}

}  // namespace
}  // namespace nivar::testing
