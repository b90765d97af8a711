#pragma once
/// The start-up reads: the fixed requests a link sends when it reaches a
/// gateway, and the raw reply text each one fills.
///
/// Each read is named once here; the two links send them in their own
/// orders, which are the gateway's and must stay as they are on the wire.
/// The USB link, the network link, the simulator's desk plan and the tests
/// that play a link's part all take the reads from these lists.

#include <array>
#include <string>
#include <string_view>

#include "protocol/wire.h"

namespace nivar {

/// The raw reply texts of the start-up reads, as the gateway sent them. The
/// device snapshot holds them (and adds what is parsed from them).
struct StartupTexts {
  std::string Jcmd10Ln, Jcmd19Ln, Jcmd11FullLn, Jcmd21Ln, Jcmd13Ln, Jcmd26Ln, Jcmd30Ln;
};

/// One start-up read: its command number, the fixed request sent for it and
/// the raw reply text it fills.
struct StartupRead {
  int cmd;
  std::string_view message;
  std::string StartupTexts::*reply;
};

inline constexpr StartupRead kFirmwareRead{10, kCmd10, &StartupTexts::Jcmd10Ln};
/// Over USB one line; over the network the joined run of messages.
inline constexpr StartupRead kControllerListRead{11, kCmd11, &StartupTexts::Jcmd11FullLn};
inline constexpr StartupRead kClockRead{13, kCmd13, &StartupTexts::Jcmd13Ln};
inline constexpr StartupRead kPlantRead{19, kCmd19, &StartupTexts::Jcmd19Ln};
inline constexpr StartupRead kNetworkSettingsRead{21, kCmd21, &StartupTexts::Jcmd21Ln};
inline constexpr StartupRead kDataSendingRead{26, kCmd26, &StartupTexts::Jcmd26Ln};
/// The internet status: read at start-up over the network only (over USB
/// the plant page polls it).
inline constexpr StartupRead kInternetStatusRead{30, kCmd30, &StartupTexts::Jcmd30Ln};

/// The USB link's start-up reads, in the order they go out.
inline constexpr std::array kUsbStartupReads{kFirmwareRead,        kPlantRead, kControllerListRead,
                                             kNetworkSettingsRead, kClockRead, kDataSendingRead};

/// The network link's start-up reads on the login connection, in the order
/// they go out: every read, the controller list (many messages) last.
inline constexpr std::array kNetworkStartupReads{
    kClockRead,          kFirmwareRead,    kPlantRead,         kNetworkSettingsRead,
    kInternetStatusRead, kDataSendingRead, kControllerListRead};

}  // namespace nivar
