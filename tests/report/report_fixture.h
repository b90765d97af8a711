/*
 * Builds filled-in ReportData values in memory, without a gateway or a write. SmallExampleReport
 * sets literal values, and LargeReport takes that result and replaces the controller list and the
 * one line that counts it, so the two differ in nothing else. Both return by value, so a caller
 * can change its report without touching another's.
 */
#pragma once
/// Reports to test and to picture: the simulator's small example plant
/// (sim/examples/small.json) after a write, as the apply page would gather
/// it, and a plant of any size for the large cases.

#include <string>

#include "nivar_version.h"
#include "report/report.h"

namespace nivar::test {

inline ReportData SmallExampleReport() {
  ReportData d;
  d.wizard_version = std::string(kVersion);
  d.created = "2026-12-15T19:16:02Z";
  d.link = "USB (/dev/ttyACM0)";
  d.plant_name = "Café Central";
  d.plant_category = "Restaurant";
  d.device_name = "Kitchen gateway";
  d.serial_code = "NV-GW-000123";
  d.plant_id = "4F2A9C01B7E3";
  d.vendor_id = "NIVAR-EU";
  d.build = "GW-3.1.7";
  d.mac = "00:1A:2B:3C:4D:5E";
  d.reset_time = "2024-03-04T07:30:00";
  d.clock = "2026-12-15 20:14:40";
  d.time_zone = "UTC+01:00";
  d.dst_rule = "Eu";
  d.ip = "192.168.1.50";
  d.netmask = "255.255.255.0";
  d.gateway = "192.168.1.1";
  d.dns1 = "192.168.1.1";
  d.dns2 = "8.8.8.8";
  d.modbus_present = true;
  d.modbus = {{"Enable modbus-tcp", "Yes"}, {"Operation mode", "Cloud"},
              {"Delay after boot", "30"},   {"RTU port", "com1"},
              {"Baud rate", "9600"},        {"Parity", "None"},
              {"Stop bits", "1"},           {"Timeout", "500"},
              {"Idle time", "10"},          {"TCP listening port", "502"},
              {"Connection Timeout", "60"}, {"Exception on timeout", "False"}};
  // The rows are filled by position: port, address, name, serial code, status, profile, device id,
  // build and write mark. The ports hold 1, 4, 3 and 3 controllers, which makes the 11 named in
  // `written` below.
  d.controllers = {
      {"Internal", "1", "Gateway I/O", "IO-0001", "On Line", "", "17", "2.01", ""},
      {"Com 1", "1", "Café counter", "CC-1001", "On Line", "", "18", "2.02", ""},
      {"Com 1", "2", "Cold room", "CR-1002", "Address conflict?", "", "19", "2.03", ""},
      {"Com 1", "3", "Freezer", "FZ-1003", "Off Line", "", "20", "2.04", ""},
      {"Com 1", "4", "", "", "Off Line", "", "21", "2.00", ""},
      {"Com 2", "1", "Boiler", "BL-2001", "On Line", "boiler.xlsx", "22", "2.01", ""},
      {"Com 2", "2", "Dishwasher", "DW-2002", "On Line", "", "23", "2.02", ""},
      {"Com 2", "7", "Extractor fan", "EF-2007", "On Line", "fan.xlsx", "24", "2.03", ""},
      {"Other", "1", "Virtual oven", "", "On Line", "", "25", "2.04", ""},
      {"Other", "2", "Virtual blast chiller", "", "Off Line", "", "26", "2.00", ""},
      {"Other", "3", "Chiller (TCP)", "CH-3001", "On Line", "chiller.xlsx", "27", "2.01", ""},
  };
  d.write_started = "2026-12-15T19:14:40Z";
  d.write_ended = "2026-12-15T19:14:44Z";
  d.written = {
      "Controller records (command 12) for 11 controllers",
      "Modbus settings (command 37)",
      "Clock (command 14): the PC's time, UTC+01:00, daylight saving Eu",
      "Network settings (command 22): static 192.168.1.50",
      "Restart (command 31)",
  };
  d.write_outcome = "Written and read back as written; the gateway restarted";
  d.readback_done = true;
  // Position 6 is the Boiler, sixth in the list above, which has boiler.xlsx as its profile. The
  // one file appears twice, once for each table taken from it.
  d.uploads = {
      {"2026-12-15T19:09:12Z", "6", "boiler.xlsx", "profile",
       "3b1f5e0c9a7d24e88c6f0b1d2a9e47c5f3d8b6a1e0c29f7d4b5a6c8e1f2d3a4b", true},
      {"2026-12-15T19:09:31Z", "6", "boiler.xlsx", "language",
       "9c0e4d7b2a1f8e6c5d3b0a9f7e2c4d1b8a6f3e5c0d9b2a7f4e1c6d8b3a5f0e2c", true},
  };
  d.backup_folder =
      "/home/installer/.local/share/nivar-wizard/backups/"
      "Café_Central-NV-GW-000123-20261215T191438Z";
  return d;
}

/// `n` controllers spread over the three serial ports and the network, with
/// names as long as a gateway allows.
inline ReportData LargeReport(std::size_t n) {
  ReportData d = SmallExampleReport();
  d.controllers.clear();
  const char* const ports[] = {"Com 1", "Com 2", "Com 3", "Other"};
  // Controllers are dealt to the ports in turn: i = 0 to 3 take address 1 on the four ports, and i
  // = 4 is address 2 on Com 1. Neighbours in the list are therefore on different ports, and the
  // report has to gather them.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i + 1);
    d.controllers.push_back({ports[i % 4], std::to_string(i / 4 + 1),
                             "Display cabinet " + number + " \xE2\x80\x93 aisle " + number,
                             "DC-" + number, i % 7 == 0 ? "Off Line" : "On Line",
                             i % 3 == 0 ? "cabinet.xlsx" : "", std::to_string(100 + i), "2.04",
                             ""});
  }
  // Relies on the small example putting its controller line first in `written`.
  d.written[0] = "Controller records (command 12) for " + std::to_string(n) + " controllers";
  return d;
}

}  // namespace nivar::test
