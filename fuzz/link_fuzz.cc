// Whatever the gateway sends, the link must read it without crashing: the
// controller-list decoder, the reply readers, the clock parser. Anything that
// parses must also come back unchanged through the wire writer.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "link/controllers.h"
#include "link/json_reader.h"
#include "link/protocol.h"
#include "link/snapshot.h"
#include "link/utf8.h"
#include "link/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto list = nivar::JsonDecodeChunk(text)) {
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
    if (ok && theirs.is_discarded()) __builtin_trap();
    if (ok && ours != theirs) __builtin_trap();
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
          text.find("e-") == std::string_view::npos &&
          text.find("E-") == std::string_view::npos)
        __builtin_trap();
    }
  }

  (void)nivar::ReadResponse(text);
  (void)nivar::ParseGatewayTime(std::string(text));
  (void)nivar::IsValidUtf8(text);
  if (auto arg = nivar::ReadArg(text)) {
    (void)nivar::ReadLooseInt(*arg, "rtc_dst");
    (void)nivar::ReadLooseBool(*arg, "dhcp_enabled");
    (void)nivar::WriteWire(nivar::Cmd27(*arg, true));
    // The writer's output is ASCII JSON that reads back as the same value.
    const std::string wire = nivar::WriteWire(*arg);
    for (char c : wire)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        __builtin_trap();
    auto back = nivar::Json::parse(wire, nullptr, false);
    if (back.is_discarded()) __builtin_trap();
    if (back != *arg && back.dump() != arg->dump()) __builtin_trap();
  }
  return 0;
}
