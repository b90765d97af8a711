#pragma once
/// Tk's scaling (pixels per point, which every font size in points goes
/// through) for the screen the window is on. Tk 8.6 takes it from the
/// display once, at start: on Linux from the X screen, which stays; on
/// Windows from the system's DPI, the main monitor's, which a DPI-aware
/// program (the wizard's manifest declares per-monitor awareness) sees as it
/// is. A window that opens on a monitor of another DPI gets that monitor's
/// scaling here. One file per system: screen_scaling_posix.cc,
/// screen_scaling_win32.cc.

#include <string>

#include "tk/ui.h"

namespace nivar {

/// Sets `tk scaling` from the DPI of the monitor `window` is on, where the
/// system tells it apart from Tk's own (Windows); nothing on Linux.
void MatchScalingToMonitor(tk::Ui& ui, const std::string& window);

}  // namespace nivar
