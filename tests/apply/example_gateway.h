#pragma once
// A simulated gateway loaded from sim/examples, the replies of the wizard's
// initial reads as it gives them, and the sequence that writes back every
// setting as read: the starting point the apply tests change one thing in.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"
#include "support/examples.h"
#include "support/startup_replies.h"

namespace nivar {

/// A change as a failing test prints it.
inline void PrintTo(const FieldChange& c, std::ostream* os) {
  *os << c.page << " / " << c.field << ": " << c.before << " -> " << c.after;
}

}  // namespace nivar

namespace nivar::testing {

inline sim::GatewayModel LoadModel(const std::string& example) {
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath(example), &err);
  if (!model) throw std::runtime_error(example + ": " + err);
  return std::move(*model);
}

inline GatewayState StateOf(sim::GatewayModel& model) {
  std::string err;
  auto state = StateFromReplies(StartupReplies(model), &err);
  if (!state) throw std::runtime_error(err);
  return *state;
}

/// The sequence that writes back each setting as it was read, in the form
/// the apply page sends: command 12 from each record as the merge leaves it
/// (no custom assignment: port 255 and address 0; a custom port as its
/// number), 37, 14, 22, and 31 with Modbus.
inline std::vector<Json> EchoPlan(const GatewayState& s) {
  ControllerList list;
  list.records = s.controllers;
  for (Json& r : list.records) {
    const std::int64_t port = r["com_port"].get<std::int64_t>();
    const bool on = r.value("emulated", false) && r.value("online", false);
    r["emulated"] = on;
    if (port >= 10 && port <= 13 && !on) {
      r["com_port"] = port - 10;
    } else if (port <= 255 || on) {
      r["com_port"] = 255;
      r["device_addr"] = 0;
    }
  }
  std::vector<Json> sequence;
  for (std::size_t i = 0; i < list.records.size(); ++i)
    sequence.push_back(UpdateDevice(list, i, 0, 0));
  if (s.modbus) {
    const Json& m = *s.modbus;
    auto at = [&](const char* section, const char* key) {
      const Json& obj = section ? m[section] : m;
      return static_cast<int>(ReadLooseInt(obj, key).value_or(0));
    };
    ModbusSettings ms;
    ms.tcp_enable = at(nullptr, "tcp_enable");
    ms.operation_mode = at(nullptr, "operation_mode");
    ms.boot_delay = at(nullptr, "boot_delay");
    ms.rtu_port = at("modbus_rtu", "port");
    ms.baud_rate = at("modbus_rtu", "baud_rate");
    ms.parity = at("modbus_rtu", "parity");
    ms.stop_bits = at("modbus_rtu", "stop_bits");
    ms.timeout = at("modbus_rtu", "timeout");
    ms.idle_time = at("modbus_rtu", "idle_time");
    ms.tcp_port = at("modbus_tcp", "port");
    ms.conn_timeout = at("modbus_tcp", "conn_timeout");
    ms.exception_on_timeout = at("modbus_tcp", "exception_on_timeout");
    sequence.push_back(Cmd37(ms));
  }
  const Json& c = s.clock;
  Json clock =
      Cmd14("2030-01-07T08:00:00", 0, static_cast<int>(ReadLooseInt(c, "rtc_dst").value_or(0)),
            static_cast<int>(ReadLooseInt(c, "time_zone").value_or(0)),
            ReadLooseBool(c, "sync_clock_with_cloud").value_or(false));
  if (!c.contains("time_zone")) clock["arg"].erase("time_zone");
  sequence.push_back(clock);
  const Json& n = s.network;
  NetworkSettings net;
  net.dhcp_enable = ReadLooseBool(n, "dhcp_enabled").value_or(false);
  net.ip_addr = net.dhcp_enable ? "0.0.0.0" : n.value("ip_addr", "");
  if (!net.dhcp_enable) {
    net.subnet_mask = n.value("subnet_mask", "");
    net.gateway = n.value("gateway", "");
    net.dns1 = n["dns"][0];
    net.dns2 = n["dns"][1];
  }
  sequence.push_back(Cmd22(net));
  if (s.modbus) sequence.push_back(Cmd31());
  return sequence;
}

/// The "arg" of the sequence's only message of `cmd`.
inline Json& PlanArg(std::vector<Json>& sequence, int cmd) {
  for (Json& m : sequence)
    if (m["cmd"] == cmd) return m["arg"];
  throw std::runtime_error("no command " + std::to_string(cmd) + " in the plan");
}

/// The "controllers"[0] object of the command 12 for list index `index`.
inline Json& ControllerIn(std::vector<Json>& sequence, std::size_t index) {
  for (Json& m : sequence)
    if (m["cmd"] == 12 && m["arg"]["chunk_index"] == index + 1) return m["arg"]["controllers"][0];
  throw std::runtime_error("no command 12 for controller " + std::to_string(index));
}

}  // namespace nivar::testing
