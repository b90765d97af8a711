// Whatever the gateway sends, the link must read it without crashing: the
// controller-list decoder, the reply readers, the clock parser. Anything that
// parses must also come back unchanged through the wire writer.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/snapshot.h"
#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/ipv4.h"
#include "protocol/json_reader.h"
#include "protocol/protocol.h"
#include "protocol/utf8.h"
#include "protocol/whole_number.h"
#include "protocol/wire.h"

namespace {

// Whether `ours` (the reply reader's value) and `theirs` (the general-purpose
// parser's) say the same. A whole number beyond 64 bits is a double to the
// general parser and its digits to ours.
bool SameValue(const nivar::Json& ours, const nivar::Json& theirs) {
  if (const auto digits = nivar::BigIntegerDigits(ours)) {
    return theirs.is_number_float() &&
           theirs.get<double>() == std::strtod(std::string(*digits).c_str(), nullptr);
  }
  if (ours.type() != theirs.type() || ours.size() != theirs.size()) return false;
  if (ours.is_object()) {
    for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b)
      if (a.key() != b.key() || !SameValue(a.value(), b.value())) return false;
    return true;
  }
  if (ours.is_array()) {
    for (std::size_t i = 0; i < ours.size(); ++i)
      if (!SameValue(ours[i], theirs[i])) return false;
    return true;
  }
  return ours == theirs;
}

// Whether `v` holds a whole number too large even for a double, which the
// general parser refuses and ours keeps as digits.
bool HasHugeInteger(const nivar::Json& v) {
  if (const auto digits = nivar::BigIntegerDigits(v))
    return !std::isfinite(std::strtod(std::string(*digits).c_str(), nullptr));
  if (v.is_structured())
    for (const auto& e : v)
      if (HasHugeInteger(e)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto list = nivar::JsonDecodeChunk(text, nullptr, nullptr)) {
    std::size_t grouped = 0;
    for (const auto& g : list->groups) grouped += g.size();
    if (grouped != list->records.size()) __builtin_trap();
    for (std::size_t i = 0; i < list->records.size(); ++i) {
      const auto port = list->records[i]["com_port"];
      if (port.is_number_integer() && port.get<std::int64_t>() < 0) __builtin_trap();
      (void)nivar::WriteWire(nivar::UpdateDevice(*list, i, 11, 0));
    }
  }

  // The reply reader agrees with the general-purpose parser on what is JSON
  // and on the value it reads (numbers beyond double range apart, which it
  // refuses on purpose).
  {
    nivar::Json ours;
    const bool ok = nivar::ParseJson(text, ours);
    auto theirs = nivar::Json::parse(text.begin(), text.end(), nullptr, false);
    if (ok && theirs.is_discarded() && !HasHugeInteger(ours)) __builtin_trap();
    if (ok && !theirs.is_discarded() && !SameValue(ours, theirs)) __builtin_trap();
    if (!ok && !theirs.is_discarded()) {
      bool has_inf = false;
      auto check = [&](auto& self, const nivar::Json& v) -> void {
        if (v.is_number_float() && !std::isfinite(v.get<double>())) has_inf = true;
        if (v.is_structured())
          for (const auto& e : v) self(self, e);
      };
      check(check, theirs);
      // The general parser also stops at a NUL byte and ignores what follows.
      if (!has_inf && text.find('\0') == std::string_view::npos &&
          text.find("e-") == std::string_view::npos && text.find("E-") == std::string_view::npos)
        __builtin_trap();
    }
  }

  (void)nivar::ReadResponse(text);
  if (auto t = nivar::ParseGatewayTime(text, nivar::TimeFieldWidth::kTwo)) {
    // The gateway's own form reads under the wizard's rules as the same time.
    if (nivar::ParseGatewayTime(text) != t) __builtin_trap();
  }
  (void)nivar::IsValidUtf8(text);
  if (auto whole = nivar::ParseWhole(text)) {
    if (nivar::ParseWhole(std::to_string(*whole)) != whole) __builtin_trap();
  }
  if (auto packed = nivar::ReadIPv4(text)) {
    // What reads writes back without leading zeros and reads as the same.
    if (nivar::ReadIPv4(nivar::DottedQuad(*packed), nivar::OctetDigits::kAtMostThree) != packed)
      __builtin_trap();
  }
  if (auto arg = nivar::ReadArg(text)) {
    (void)nivar::ReadLooseInt(*arg, "rtc_dst");
    (void)nivar::ReadLooseBool(*arg, "dhcp_enabled");
    (void)nivar::ReadLooseIntAsInt(*arg, "boot_delay");
    (void)nivar::ShownText(*arg, "plant_name");
    (void)nivar::TextMember(*arg, "ip_addr");
    (void)nivar::TextElementOrEmpty(*arg, "dns", 1);
    (void)nivar::IntMember(*arg, "com_port");
    (void)nivar::BoolMember(*arg, "online");
    (void)nivar::ObjectMember(*arg, "modbus_rtu");
    (void)nivar::WriteWire(nivar::Cmd27(*arg, true));
    // The writer's output is ASCII JSON that reads back as the same value.
    const std::string wire = nivar::WriteWire(*arg);
    for (char c : wire)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        __builtin_trap();
    nivar::Json back;
    if (!nivar::ParseJson(wire, back)) __builtin_trap();
    if (back != *arg) __builtin_trap();
  }
  return 0;
}
