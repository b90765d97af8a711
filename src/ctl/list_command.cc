// nivarctl list: the gateways on USB (the ports the wizard would pick from,
// with what keeps one from opening) and those the LAN answers for.

#include <algorithm>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/json_output.h"
#include "ctl/lan_search.h"
#include "ctl/port_check.h"
#include "link/usb_link.h"
#include "protocol/wire.h"

namespace nivar::ctl {

namespace {

struct Row {
  std::string kind;     // "usb" or "network"
  std::string address;  // the device or the address
  std::string name;
  std::string problem;  // why a USB port would not open
};

std::vector<Row> UsbRows(const PortEnumerator& enumerate) {
  std::vector<SerialPortInfo> ports = enumerate ? enumerate() : std::vector<SerialPortInfo>{};
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return PortNameLess(a.device, b.device);
  });
  std::vector<Row> rows;
  for (const SerialPortInfo& p : ports) {
    if (!IsGatewayPort(p)) continue;
    rows.push_back({"usb", p.device, p.description, PortProblemNow(p.device)});
  }
  return rows;
}

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
  std::size_t kind_width = 4, address_width = 7;
  for (const Row& r : rows) {
    kind_width = std::max(kind_width, r.kind.size());
    address_width = std::max(address_width, r.address.size());
  }
  auto pad = [](const std::string& s, std::size_t width) {
    return s + std::string(width - s.size() + 2, ' ');
  };
  out << pad("KIND", kind_width) << pad("ADDRESS", address_width) << "NAME\n";
  for (const Row& r : rows) {
    out << pad(r.kind, kind_width) << pad(r.address, address_width) << r.name << "\n";
    if (!r.problem.empty()) out << "  " << r.problem << "\n";
  }
}

void PrintJson(const std::vector<Row>& rows, std::ostream& out) {
  Json list = Json::array();
  for (const Row& r : rows) {
    Json item = {{"kind", r.kind}, {kWhereMember, r.address}};
    // The member of earlier releases, which the manual named: kept so that
    // scripts written against it go on working.
    item[r.kind == "usb" ? "device" : "address"] = r.address;
    item["name"] = r.name;
    if (!r.problem.empty()) item["problem"] = r.problem;
    list.push_back(std::move(item));
  }
  out << list.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunList(const Options& o, Io& io) {
  std::vector<Row> rows = UsbRows(io.connect.enumerate);
  const LanSearch lan = SearchLan(o.wait_seconds, o.expect);
  for (const FoundGateway& g : lan.found) rows.push_back({"network", g.address, g.name, ""});
  if (o.json) {
    PrintJson(rows, io.out);
  } else {
    PrintTable(rows, io.out);
  }
  if (!lan.problem.empty()) {
    io.err << "LAN: " << lan.problem << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace nivar::ctl
