#include "apply/controller_fields.h"

#include "protocol/ipv4.h"
#include "protocol/whole_number.h"

namespace nivar {

namespace {

constexpr int kStatusConflict = 1;
// Port codes of a custom assignment: 10 + the port for ports 0 to 3.
constexpr std::int64_t kCustomPortBase = 10;
constexpr std::int64_t kLastPort = 3;
constexpr std::int64_t kLastCustomCode = kCustomPortBase + kLastPort;
constexpr std::int64_t kMaxPacked = 0xFFFFFFFFLL;
constexpr std::int64_t kMinSigned32 = -0x80000000LL;

void SetNoCustomAssignment(Json& record) {
  record["device_addr"] = 0;
  record["com_port"] = kNoCustomPort;
}

}  // namespace

int InitialVirt(const Json& record) {
  if (!BoolMember(record, "emulated").value_or(false)) return kVirtReal;
  return BoolMember(record, "online").value_or(false) ? kVirtOn : kVirtOff;
}

ControllerStatus StatusOf(const Json& record) {
  if (BoolMember(record, "online").value_or(false)) return {"On Line", "GREEN"};
  if (IntMember(record, "status_code") == kStatusConflict) return {"Address conflict?", "RED"};
  return {"Off Line", "RED"};
}

std::string InfoText(const Json& record) {
  return "ID: " + ShownText(record, "device_id") + " - Build: " + ShownText(record, "build") +
         " - Rx/Tx: " + ShownText(record, "packet_recv") + "/" + ShownText(record, "packet_sent");
}

std::array<int, kPortGroups> FirstFree(const ControllerList& list) {
  std::array<int, kPortGroups> free{};
  for (std::size_t g = 0; g < kPortGroups; ++g) {
    const auto& group = list.groups[g];
    for (std::size_t d = 0; d < group.size(); ++d) {
      const Json& record = list.records[group[d]];
      if (BoolMember(record, "online").value_or(false)) {
        if (d == 0) free[g] = kNoFreeSlot;
      } else if (std::string_view(StatusOf(record).text) == "Off Line") {
        if (d > 0 && static_cast<std::int64_t>(d) < free[g]) free[g] = static_cast<int>(d);
      }
    }
  }
  return free;
}

CustomFields CustomFieldsOf(const Json& record) {
  CustomFields f;
  f.address = ShownText(record, "device_addr");
  const auto code = IntMember(record, "com_port");
  if (code && *code >= kCustomPortBase && *code <= kLastCustomCode) {
    f.port = std::to_string(*code - kCustomPortBase);
    f.enabled = true;
  } else if (code && *code > kNoCustomPort && *code <= kMaxPacked) {
    f.port = DottedQuad(static_cast<std::uint32_t>(*code));
    f.enabled = true;
  } else {
    f.port = "0";
  }
  return f;
}

MergeOutcome MergeRecord(Json& record, const WidgetValues& values) {
  if (!values.name.empty()) {
    record["unit_name"] = values.name;
    record["serial_number"] = values.serial_number;
  }
  if (values.virt == kVirtOn) {
    record["emulated"] = true;
    SetNoCustomAssignment(record);
    return MergeOutcome::kMerged;
  }
  record["emulated"] = false;
  if (values.customenab != 1) {
    SetNoCustomAssignment(record);
    return MergeOutcome::kMerged;
  }

  record["device_addr"] = ParseWhole(values.address).value_or(0);
  // An address goes packed; 0.0.0.0, which validate_ip refuses, names no
  // port.
  if (auto packed = ReadIPv4(values.port); packed && *packed != 0) {
    record["com_port"] = *packed;
    return MergeOutcome::kMerged;
  }
  // An integer goes as it stands: "7" is sent as the custom code 17, "255"
  // as no assignment. Only a value that no 32-bit port code can carry is no
  // port at all.
  if (auto port = ParseWhole(values.port); port && *port >= kMinSigned32 && *port <= kMaxPacked) {
    record["com_port"] = *port;
    return MergeOutcome::kMerged;
  }

  // The entry names no port: the record keeps the port it was read with. A
  // custom code read from the gateway (10 to 13) must go back as it came,
  // not plus 10, so the record holds its port number for the send.
  const auto previous = IntMember(record, "com_port");
  if (previous && *previous >= kCustomPortBase && *previous <= kLastCustomCode)
    record["com_port"] = *previous - kCustomPortBase;
  return MergeOutcome::kInvalidPort;
}

}  // namespace nivar
