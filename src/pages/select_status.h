#pragma once
/// What the selection page says about the search for a gateway, in the
/// installer's words: whether one is on USB, what the browse searches or why
/// it cannot, the hint when nothing turns up, and the warning for a typed
/// address that is not one.

#include <string>
#include <string_view>

#include "link/browse.h"

namespace nivar {

/// Shown from the page's show until the browse first reports.
inline constexpr std::string_view kSearchingText = "Searching the local network.";
/// Shown when the page does not browse at all (the demo outside a network
/// namespace of its own).
inline constexpr std::string_view kNotSearchedText =
    "The local network is not searched here: type the gateway's address below.";
/// Shown when a browse has found nothing for a while, or cannot search.
inline constexpr std::string_view kNothingFoundText =
    "No gateway found. Check the gateway's network cable and that this PC is on the "
    "gateway's network, or type the gateway's address below.";

/// "No gateway on USB.", or why the gateway's USB port could not be used
/// when one was found but refused (`port_problem`, complete text).
std::string UsbStatusText(const std::string& port_problem);

/// The browse's report: "Searching the local network on eth0 (192.168.1.5)
/// and wlan0 (10.0.0.4).", or LanProblemText of its problem; followed by
/// ListFullText once the browse is full.
std::string LanStatusText(const BrowseStatus& status);

/// Said once a browse has reached its limits: "The search has reached its
/// limit (256 services at a time, 1024 listed), so a gateway may be missing
/// from the list. Typing its address below still works."
std::string ListFullText();

/// Why the local network cannot be searched, from a browse's problem or the
/// error of its start, in plain words: "The local network cannot be
/// searched: no network connection is up." The system's own texts ("mDNS
/// socket on port 5353: No such device") are put in words an installer can
/// act on.
std::string LanProblemText(std::string_view why);

/// The warning for a typed address that is not one: "\"192.168.1.300\" is
/// not a valid address. Type an IPv4 address such as ...".
std::string InvalidAddressText(std::string_view typed);

}  // namespace nivar
