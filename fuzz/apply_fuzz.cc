// What the gateway reports after a write is outside input: the read-back
// must compare any three replies with what was written without throwing or
// running away. The preview and the checks take a before-state made of
// whatever JSON the fuzzer writes, as a hostile backup would hand them.
//
// The first byte picks the target. Read-back: the rest is the replies to
// commands 11, 21 and 36, split at NUL bytes; bits of the first byte leave
// replies out (not read back). Preview: the rest is one JSON object with
// "controllers", "network", "clock", "modbus" and, optionally, "sequence".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/checks.h"
#include "apply/preview.h"
#include "apply/readback.h"
#include "protocol/controllers.h"
#include "protocol/json_members.h"
#include "protocol/json_reader.h"
#include "protocol/protocol.h"

namespace {

using nivar::Json;

/// A write of three controllers (a real one, a custom port, a custom
/// address) and the settings, as the apply page sends them.
const std::vector<Json>& Written() {
  static const std::vector<Json> sequence = [] {
    nivar::ControllerList list;
    list.records = {
        {{"unit_name", "Counter"},
         {"serial_number", "C-1"},
         {"emulated", false},
         {"device_addr", 0},
         {"com_port", 255}},
        {{"unit_name", "Fan"},
         {"serial_number", "F-2"},
         {"emulated", false},
         {"device_addr", 9},
         {"com_port", 2}},
        {{"unit_name", "Chiller"},
         {"serial_number", ""},
         {"emulated", true},
         {"device_addr", 5},
         {"com_port", 3232235876LL}},
    };
    std::vector<Json> out;
    for (std::size_t i = 0; i < list.records.size(); ++i)
      out.push_back(nivar::UpdateDevice(list, i, 0, 0));
    nivar::ModbusSettings m;
    m.baud_rate = 9600;
    m.timeout = 500;
    m.tcp_port = 502;
    out.push_back(nivar::Cmd37(m));
    out.push_back(nivar::Cmd14("2024-03-04T08:00:00", 0, 1, 60, false));
    out.push_back(nivar::Cmd22(
        {false, "192.168.1.50", "255.255.255.0", "192.168.1.1", "192.168.1.1", "8.8.8.8"}));
    out.push_back(nivar::Cmd31());
    return out;
  }();
  return sequence;
}

void ReadBack(std::uint8_t flags, std::string_view rest) {
  std::optional<std::string> replies[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    if (!(flags & (1 << i))) replies[i] = std::string(piece);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  const nivar::ReadBackResult r =
      nivar::CompareReadBack(Written(), replies[0], replies[1], replies[2]);
  // One comparison per written controller field at most, plus the count.
  if (r.differences.size() > 4 * 3 + 1 + 6 + 12) __builtin_trap();
}

void PreviewOf(bool network_way, std::string_view text) {
  Json doc;
  if (!nivar::ParseJson(text, doc) || !doc.is_object()) return;
  nivar::GatewayState before;
  if (const Json& c = nivar::MemberOrNull(doc, "controllers"); c.is_array())
    before.controllers.assign(c.begin(), c.end());
  before.network = nivar::MemberOrNull(doc, "network");
  before.clock = nivar::MemberOrNull(doc, "clock");
  if (doc.contains("modbus")) before.modbus = nivar::MemberOrNull(doc, "modbus");
  std::vector<Json> sequence = Written();
  if (const Json& p = nivar::MemberOrNull(doc, "plan"); p.is_array())
    sequence.assign(p.begin(), p.end());
  const nivar::Preview preview = nivar::MakePreview(before, sequence, network_way);
  if (preview.controllers.size() > sequence.size()) __builtin_trap();
  // The read-back of the same sequence, with the document as every reply.
  const std::string whole = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
  nivar::CompareReadBack(sequence, whole, whole, whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 0x80) {
    PreviewOf(data[0] & 1, rest);
  } else {
    ReadBack(data[0], rest);
  }
  return 0;
}
