#pragma once
/// What the Windows files of the mDNS library share: Winsock started once
/// for the process, and the system's words for an error code.

#include <string>

namespace nivar::mdns {

/// Starts Winsock (2.2) the first time; empty when it is up, else why not.
/// Never cleaned up: it lives as long as the process.
std::string StartWinsock();

/// "Address already in use"-like text for a Winsock or Win32 error code,
/// as FormatMessage gives it, without the line end; the number when the
/// system has no text for it.
std::string SystemError(unsigned long code);

}  // namespace nivar::mdns
