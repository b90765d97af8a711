#pragma once
/// The commissioning report handed to the customer after a write: one
/// self-contained HTML page (inline style, a print stylesheet for A4,
/// nothing loaded from outside the file) and the same content as JSON.

#include <string>
#include <vector>

#include "protocol/wire.h"

namespace nivar {

/// One controller as the report lists it, under its port.
struct ReportController {
  std::string port;     // "Internal", "Com 1", "Com 2", "Com 3", "Other"
  std::string address;  // Modbus address as text
  std::string name;
  std::string serial_code;
  std::string status;  // "On Line", "Off Line", "Address conflict?"
  std::string profile;
  std::string device_id, build;  // as the controller reported them
  /// After a write that stopped: what became of its record ("Written",
  /// "Refused", "Not sent", ...); empty otherwise.
  std::string write_mark;
};

/// A profile upload of the session.
struct ReportUpload {
  std::string time;      // "2026-12-15T19:14:44Z"
  std::string position;  // the controller's position number, as the Load button sends it
  std::string file;      // the workbook's file name (no folder)
  std::string table;     // "profile" or "language"
  std::string sha256;    // hex
  bool accepted = false;
};

/// One field the read-back found different from what was written.
struct ReportDifference {
  std::string what;  // "Controller 3 (Cold room): name", "IP address", ...
  std::string written;
  std::string read;
};

struct ReportData {
  std::string wizard_version;
  std::string created;  // UTC, "2026-12-15T19:14:44Z"
  std::string link;     // "USB (/dev/ttyACM0)" or "Network (192.168.1.20)"
  // Plant identity (never the password).
  std::string plant_name, plant_category, device_name, serial_code, plant_id, vendor_id;
  // The gateway.
  std::string build, mac, reset_time;
  std::string clock, time_zone, dst_rule;  // as the date page shows them
  bool clock_synced_with_cloud = false;
  // Network: "DHCP" or the static settings.
  bool dhcp = false;
  std::string ip, netmask, gateway, dns1, dns2;
  // Modbus, when the gateway has it: label and value pairs as the page names them.
  bool modbus_present = false;
  std::vector<std::pair<std::string, std::string>> modbus;
  // The cloud settings (command 26) as label and value pairs.
  std::vector<std::pair<std::string, std::string>> cloud;
  std::vector<ReportController> controllers;
  // The write and when; empty when the report is made without a write.
  // One line per kind of step ("Command 12: 250 of 250 controllers"): what
  // the gateway accepted, the step it refused or did not answer (and how:
  // "refused", "no readable reply", "no reply"), and what was not sent.
  std::string write_started, write_ended;
  std::vector<std::string> written;
  std::vector<std::string> write_failed;
  std::string write_failure;
  std::vector<std::string> not_sent;
  std::string write_outcome;  // "Written and read back as written", ...
  /// A restore: the backup folder whose settings were written (and when
  /// that backup was made); empty for a write of the wizard's pages.
  std::string restore_of, restore_created;
  bool readback_done = false;
  std::vector<ReportDifference> readback_differences;
  std::vector<std::string> readback_notes;  // "cannot read back at the old address"
  /// Settings sent that take effect at the restart: the value sent and the
  /// value the gateway still reported.
  std::vector<ReportDifference> readback_pending;
  std::vector<ReportUpload> uploads;
  std::string backup_folder;
};

/// The report as one HTML document: every text escaped, inline CSS only
/// (a screen style and an @media print style for A4 whose every page names
/// the plant and its serial code and is numbered), no script, no image, no
/// link or font from outside the file. UTC times are shown in the PC's
/// local time with UTC beside.
std::string ReportHtml(const ReportData& data);

/// The same content as JSON, members named as the struct's fields.
Json ReportJson(const ReportData& data);

}  // namespace nivar
