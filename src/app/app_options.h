#pragma once
/// What a test may replace in the application; the wizard itself takes no
/// settings and runs with the defaults.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "link/usb_link.h"
#include "pages/gateway_browse.h"
#include "pages/host.h"
#include "pages/session_record.h"
#include "protocol/fatal.h"

namespace nivar {

struct AppOptions {
  /// Lists the serial ports (the system's by default).
  PortEnumerator enumerate = EnumerateSerialPorts;
  /// The PC's clock (the system clock by default).
  std::function<std::time_t()> now;
  /// The exits' waits (a real sleep by default).
  std::function<void(std::chrono::milliseconds)> sleep;
  /// Diagnostic console ("fail", "Fail thread"); stderr by default.
  ConsoleSink console;
  /// The page timers' periods (1 s, 1 s and 5 s by default).
  PagePeriods periods;
  /// Whether the selection page browses the network for gateways. Off for
  /// tests and the demo where the browse would reach the PC's real network;
  /// the typed address still serves.
  bool browse_network = true;
  /// How it browses: the DNS-SD browse by default. The page pictures put a
  /// stand-in here that reports what each picture shows.
  BrowseStarter browse;
  /// What the session keeps (its log, uploads, backups); made with
  /// `backups_root` when unset. Give the same one to UsbStart::Begin and the
  /// App so the start-up reads reach its log.
  std::shared_ptr<SessionRecord> session;
  /// Where a session made by WithDefaults writes backup folders
  /// (BackupsHome() when empty); tests give a folder of their own.
  std::filesystem::path backups_root;
  /// Where the installer's unwritten edits are kept, one file per gateway
  /// (DraftsHome() when empty); tests give a folder of their own.
  std::filesystem::path drafts_root;
};

/// `options` with every unset member given its default.
AppOptions WithDefaults(AppOptions options);

}  // namespace nivar
