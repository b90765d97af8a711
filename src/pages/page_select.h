#pragma once
/// The two pages in front of the wizard on the network way: the device
/// selection page (`PageS`, page 0), which lists the gateways a DNS-SD browse
/// finds and opens a gateway's web page, and the plant login page
/// (`PageLogin`, page -1), which logs in over the WebSocket link and reads the
/// device snapshot.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page.h"

namespace nivar {

class GatewayBrowser;
class WsLink;

/// Opens `url` in the system's default web browser; false when no browser
/// could be started. The selection page's "Device web page" link uses it;
/// tests put a recorder in its place.
using BrowserLauncher = std::function<bool(const std::string& url)>;

/// Starts `xdg-open url` as a process of its own: no shell, and no descriptor
/// of ours beyond standard input, output and error. The browser is not waited
/// for; the helper is reaped by a thread of its own.
bool OpenInBrowser(const std::string& url);

/// A typed gateway address, "a.b.c.d" or "a.b.c.d:port" with a port from 1 to
/// 65535, as the link takes it; nullopt when the text is not one.
std::optional<std::string> ParseTypedAddress(std::string_view text);

/// Page 0: device selection. Each show starts a fresh browse into an empty
/// list; leaving with a selection ends it.
class PageS : public Page {
 public:
  /// Without `browse` the page never browses and only the typed address
  /// serves: the demo uses that when it cannot keep the browse off the PC's
  /// real network.
  explicit PageS(PageHost& host, BrowserLauncher launcher = OpenInBrowser, bool browse = true);
  ~PageS() override;

  int show();
  /// The chosen gateway's address (the selected entry's, else a valid typed
  /// one), or empty text when there is none; the page then stays and the
  /// browse goes on.
  std::string hide();
  /// The "Device web page" link.
  void webcallback();
  /// Puts the page back as it was left, after a login that could not reach
  /// the gateway: same list, same selection, the browse stays ended (a
  /// further Next tries the same gateway again).
  void Restore();

  // Widget paths, for tests.
  std::string list() const { return W("list"); }
  std::string weblink() const { return W("web"); }
  std::string address_entry() const { return W("address"); }
  std::string note() const { return W("note"); }
  /// The addresses of the list's entries, in list order.
  const std::vector<std::string>& listadd() const { return listadd_; }

 private:
  /// The discovery listener of one browse: hands each gateway found on the
  /// browser's thread to the UI thread, where name and address are added
  /// together, unless a newer browse has started since.
  void add_service(std::uint64_t browse, const std::string& name, const std::string& address);
  void EndBrowse();
  /// The address the page would go to now; marks an invalid typed address.
  std::string Chosen();

  BrowserLauncher launcher_;
  const bool browse_enabled_;
  std::unique_ptr<GatewayBrowser> browser_;
  std::uint64_t browse_ = 0;  // which browse the list belongs to; UI thread
  std::vector<std::string> listadd_;
};

/// Page -1: plant login. Its two entries are never cleared, so what was typed
/// is tried again, also on another gateway.
class PageLogin : public Page {
 public:
  /// `ip_selected` is the application's IPselected, read at each login.
  PageLogin(PageHost& host, WsLink& ws, const std::string& ip_selected);

  /// 1 when the login and the snapshot read succeeded (the page is never
  /// shown), -1 when the gateway refused (the page is shown), 0 when the
  /// gateway could not be reached (the installer is told; the page is not
  /// shown and the selection page should come back).
  int show();
  /// A new login with the typed texts: true when it succeeded (the page is
  /// withdrawn), false otherwise (it stays).
  bool hide();
  /// Withdraws the page without any exchange.
  void hidenops();

  std::string name_entry() const { return W("name"); }
  std::string password_entry() const { return W("password"); }

  /// The text shown when the gateway at `address` cannot be reached.
  static std::string UnreachableText(const std::string& address);

 private:
  enum class Login { kAccepted, kRefused, kUnreachable };
  Login TryLogin();

  WsLink& ws_;
  const std::string& ip_selected_;
};

}  // namespace nivar
