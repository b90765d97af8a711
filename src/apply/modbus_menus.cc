#include "apply/modbus_menus.h"

namespace nivar::modbus_menu {

std::vector<std::int64_t> PortNumbers(const Json& rtu) {
  if (!rtu.is_object()) return {};
  auto it = rtu.find("available_ports");
  if (it == rtu.end() || !it->is_array()) return {};
  std::vector<std::int64_t> ports;
  for (const Json& p : *it) {
    // A number beyond the signed range cannot be a port of ours; it still
    // takes its place so that positions keep their meaning.
    if (!p.is_number_integer()) return {};
    ports.push_back(
        p.is_number_unsigned() && p.get<std::uint64_t>() > INT64_MAX ? -1 : p.get<std::int64_t>());
  }
  return ports;
}

Choices PortList(const Json& rtu) {
  if (!rtu.is_object()) return {};
  auto it = rtu.find("available_ports");
  if (it == rtu.end() || !it->is_array()) return {};
  Choices ports;
  for (const Json& p : *it) {
    if (!p.is_number_integer()) return {};
    ports.push_back(kPortPrefix + (p.is_number_unsigned() ? std::to_string(p.get<std::uint64_t>())
                                                          : std::to_string(p.get<std::int64_t>())));
  }
  return ports;
}

}  // namespace nivar::modbus_menu
