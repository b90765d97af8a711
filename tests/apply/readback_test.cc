// The read-back after a write: what the simulated gateway reports of what
// was written, compared field by field; replies that are missing or hostile
// become notes, never a throw.

#include "apply/readback.h"

#include <gtest/gtest.h>

#include <functional>

#include "example_gateway.h"

namespace nivar::testing {
namespace {

constexpr std::size_t kColdRoom = 2;
constexpr std::size_t kExtractorFan = 7;

/// Sends `sequence` to the gateway as the apply sequence does (up to, not
/// including, the restart), lets `meanwhile` change the gateway's state, and
/// compares what the gateway then reports.
ReadBackResult WriteAndReadBack(sim::GatewayModel& model, const std::vector<Json>& sequence,
                                const std::function<void(Json&)>& meanwhile = nullptr) {
  const Json network_before = StateOf(model).network;
  std::vector<Json> written;
  for (const Json& m : sequence) {
    if (m["cmd"] == 31) break;
    model.Handle(WriteWire(m));
    written.push_back(m);
  }
  if (meanwhile) {
    Json state = model.state();
    meanwhile(state);
    std::string err;
    auto changed = sim::GatewayModel::FromJson(state, &err);
    if (!changed) throw std::runtime_error(err);
    model = std::move(*changed);
  }
  return CompareReadBack(written, model.Handle(kCmd11), model.Handle(kCmd21), model.Handle(kCmd36),
                         &network_before);
}

TEST(CompareReadBack, AWriteTheGatewayTookReadsBackAsWritten) {
  for (const char* example : {"small.json", "large.json", "no-modbus.json", "no-timezone.json"}) {
    SCOPED_TRACE(example);
    auto model = LoadModel(example);
    std::vector<Json> sequence = EchoPlan(StateOf(model));
    if (std::string(example) == "small.json") {
      ControllerIn(sequence, kColdRoom)["unit_name"] = "Cold store";
      PlanArg(sequence, 37)["modbus_rtu"]["parity"] = 2;
    }
    const ReadBackResult r = WriteAndReadBack(model, sequence);
    EXPECT_TRUE(r.as_written());
    EXPECT_EQ(r.differences, std::vector<FieldChange>{});
    EXPECT_EQ(r.notes, std::vector<std::string>{});
  }
}

TEST(CompareReadBack, NamesWhatTheGatewayReportsOtherwise) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Json>&)> edit;  // what is written
    std::function<void(Json& state)> meanwhile;    // the gateway changes after the write
    std::vector<FieldChange> differences;
    bool pending = false;  // said to take effect at the restart
  };
  const Case cases[] = {
      // The gateway refuses an assignment to address 0 and keeps the old one.
      {"a refused custom assignment",
       [](std::vector<Json>& sequence) {
         ControllerIn(sequence, kExtractorFan)["com_port"] = 11;
         ControllerIn(sequence, kExtractorFan)["device_addr"] = 0;
       },
       nullptr,
       {{"Controllers", "Extractor fan: custom assignment", "Com 1, address 0",
         "Com 2, address 9"}}},
      {"a name changed behind the wizard's back",
       nullptr,
       [](Json& state) { state["controllers"][kColdRoom]["unit_name"] = "Cold store"; },
       {{"Controllers", "Cold room: name", "Cold room", "Cold store"}}},
      {"a controller more",
       nullptr,
       [](Json& state) {
         Json extra = state["controllers"][1];
         extra["device_addr"] = 9;
         state["controllers"].push_back(extra);
       },
       {{"Controllers", "Number of controllers", "11", "12"}}},
      {"Modbus settings kept",
       nullptr,
       [](Json& state) { state["modbus"]["modbus_rtu"]["parity"] = 1; },
       {{"Modbus", "RTU parity", "None", "Odd"}}},
      // The gateway takes network settings at its restart: before it, it
      // still reports the ones it runs on, which is no difference.
      {"a network change not yet in force",
       [](std::vector<Json>& sequence) { PlanArg(sequence, 22)["ip_addr"] = "192.168.1.60"; },
       nullptr,
       {},
       true},
      // Settings that are neither the written nor the old ones are.
      {"a network change to something else",
       [](std::vector<Json>& sequence) { PlanArg(sequence, 22)["ip_addr"] = "192.168.1.60"; },
       [](Json& state) { state["network"]["ip_addr"] = "192.168.1.70"; },
       {{"IP address", "IP address", "192.168.1.60", "192.168.1.70"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = LoadModel("small.json");
    std::vector<Json> sequence = EchoPlan(StateOf(model));
    if (c.edit) c.edit(sequence);
    const ReadBackResult r = WriteAndReadBack(model, sequence, c.meanwhile);
    EXPECT_EQ(r.differences, c.differences);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.pending.size(), c.pending ? 1u : 0u);
  }
}

TEST(CompareReadBack, SaysWhatCouldNotBeReadBack) {
  auto model = LoadModel("small.json");
  const std::vector<Json> sequence = EchoPlan(StateOf(model));
  const std::string list = model.Handle(kCmd11);
  const std::string net = model.Handle(kCmd21);
  const std::string modbus = model.Handle(kCmd36);
  struct Case {
    std::optional<std::string> r11, r21, r36;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {list, std::nullopt, modbus, {"The network settings were not read back."}},
      {std::nullopt,
       net,
       std::nullopt,
       {"The controller list was not read back.", "The Modbus settings were not read back."}},
      {"not json}}",
       net,
       modbus,
       {"The controller list could not be read back: controller message 0 does not parse."}},
      {list,
       R"({"cmd":21,"response":-1})",
       "",
       {"The network settings could not be read back: reply has no \"arg\".",
        "The Modbus settings could not be read back: empty reply."}},
  };
  for (const Case& c : cases) {
    const ReadBackResult r = CompareReadBack(sequence, c.r11, c.r21, c.r36);
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_TRUE(r.differences.empty());
    EXPECT_FALSE(r.as_written());
  }
  // Only what was written is read back: no Modbus without command 37.
  std::vector<Json> without37;
  for (const Json& m : sequence)
    if (m["cmd"] != 37) without37.push_back(m);
  EXPECT_TRUE(CompareReadBack(without37, list, net, std::nullopt).as_written());
}

TEST(CompareReadBack, TakesHostileRepliesWithoutThrowing) {
  auto model = LoadModel("small.json");
  const std::vector<Json> sequence = EchoPlan(StateOf(model));
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string replies[] = {
      deep,
      R"({"cmd":11,"arg":{"controllers":[{"com_port":"x"}]}})",
      R"({"cmd":11,"arg":{"controllers":[{"com_port":-99999999999}]}})",
      R"({"cmd":11,"arg":{"controllers":[{"com_port":18446744073709551615,"unit_name":[1]}]}})",
      R"({"arg":{"dns":5,"ip_addr":{"a":1},"dhcp_enabled":"yes"}})",
      R"({"arg":{"modbus_rtu":[1,2],"modbus_tcp":{"port":1e400},"tcp_enable":"99999999999999999999"}})",
      "\xff\xfe{}}}",
  };
  for (const std::string& reply : replies) {
    EXPECT_NO_THROW(CompareReadBack(sequence, reply, reply, reply));
  }
}

}  // namespace
}  // namespace nivar::testing
