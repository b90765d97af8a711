#pragma once
/// Opening a gateway's own web page in the PC's web browser, for the
/// selection page's "Device web page" link.

#include <functional>
#include <string>

namespace nivar {

/// Opens `url` in the system's default web browser; false when no browser
/// could be started. Tests put a recorder in its place.
using BrowserLauncher = std::function<bool(const std::string& url)>;

/// Starts `xdg-open url` as a process of its own: no shell, and no descriptor
/// of ours beyond standard input, output and error. The browser is not waited
/// for; the helper is reaped by a thread of its own. On Windows the shell's
/// "open" of the address (ShellExecuteW), which starts the default browser.
/// One file per system: browser_launcher_posix.cc, browser_launcher_win32.cc.
bool OpenInBrowser(const std::string& url);

}  // namespace nivar
