#pragma once
/// The commissioning report's sections filled from the gateway's own
/// messages, the same for the wizard's report of the gateway it is connected
/// to and for the report of a backup folder.

#include <vector>

#include "protocol/controllers.h"
#include "protocol/wire.h"
#include "report/report.h"

namespace nivar {

/// The plant and the gateway: the "arg" of the replies to 19 (plant), 10
/// (device) and 21 (network, for the MAC address).
void ReportIdentity(ReportData& r, const Json& plant, const Json& device, const Json& network);
/// The time zone, daylight-saving rule and cloud sync of a command-13 reply's
/// or a command-14 message's "arg".
void ReportClockSettings(ReportData& r, const Json& clock);
/// The IP settings of a command-21 reply's or a command-22 message's "arg".
void ReportNetwork(ReportData& r, const Json& net);
/// The Modbus settings as the Modbus page shows them; `arg36` names the RTU
/// ports its menu offers. Nothing when `modbus` is not an object.
void ReportModbus(ReportData& r, const Json& modbus, const Json& arg36);
/// The controllers per port group, in list order; with `marks` (by list
/// index, ControllerMarks) each says what a write that stopped did to it.
void ReportControllers(ReportData& r, const ControllerList& list,
                       const std::vector<std::string>* marks = nullptr);
/// The cloud settings of a command-26 reply's "arg" (never a secret);
/// nothing when it is not an object.
void ReportCloud(ReportData& r, const Json& cloud);

/// The "arg" of the last message of command `cmd` in `sent`; null when none
/// was sent.
Json LastSentArg(const std::vector<Json>& sent, int cmd);

}  // namespace nivar
