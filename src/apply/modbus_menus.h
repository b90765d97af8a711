#pragma once
/// What the Modbus page's menus offer and how their positions map to the
/// values of commands 36 and 37. The page builds its menus from these, and
/// the preview and the checks read the gateway's values through them, so a
/// value the page cannot show is named the same way everywhere.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace nivar::modbus_menu {

using Choices = std::vector<std::string>;

/// "operation_mode": the two modes the page offers.
inline constexpr std::int64_t kCloudMode = 2;
inline constexpr std::int64_t kRawBridgeMode = 0;
/// "stop_bits" is sent in tenths of a bit.
inline constexpr std::int64_t kTwoStopBits = 20;
inline constexpr std::int64_t kOneStopBit = 10;

inline constexpr const char* kNo = "No";
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kRawBridge = "Raw bridge";
inline constexpr const char* kCloud = "Cloud";
inline constexpr const char* kOneStopBitText = "1";
inline constexpr const char* kTwoStopBitsText = "2";
inline constexpr const char* kPortPrefix = "com";

/// Menus whose position is the value sent ("tcp_enable", "parity",
/// "exception_on_timeout"), and the baud rates, sent as the number shown.
inline const Choices kTcpChoices{kNo, kYes};
inline const Choices kOperationChoices{kRawBridge, kCloud};
inline const Choices kBaudChoices{"1200", "2400", "4800", "9600", "19200", "38400"};
inline const Choices kParityChoices{"None", "Odd", "Even"};
inline const Choices kStopBitsChoices{kOneStopBitText, kTwoStopBitsText};
inline const Choices kExceptionChoices{"False", "True"};

/// The RTU port menu, "com1", "com3", ... from the "modbus_rtu" object's
/// "available_ports"; "port" is a position in it. A list that is not all
/// whole numbers gives no ports: positions into it would mean nothing.
Choices PortList(const Json& rtu);

/// The port number behind each entry of PortList (1 for "com1"), in the
/// same order; empty when PortList is.
std::vector<std::int64_t> PortNumbers(const Json& rtu);

}  // namespace nivar::modbus_menu
