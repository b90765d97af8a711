#pragma once
/// Page 0: device selection, on the network way (no gateway on USB). It
/// lists the gateways a DNS-SD browse finds, opens a gateway's web page, and
/// takes a typed address where multicast does not reach the PC. Under the
/// list it says what is going on: that no gateway is on USB (or why its port
/// was refused), what the browse searches or why it cannot, and, when
/// nothing turns up for a while, what to check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/browser_launcher.h"
#include "pages/gateway_browse.h"
#include "pages/page.h"

namespace nivar {

class PageS : public Page {
 public:
  /// Without `browse` the page never browses and only the typed address
  /// serves: the demo uses that when it cannot keep the browse off the PC's
  /// real network.
  explicit PageS(PageHost& host, BrowserLauncher launcher = OpenInBrowser,
                 BrowseStarter browse = StartGatewayBrowse);
  ~PageS() override;

  /// Starts a fresh browse into an empty list.
  int show();
  /// The chosen gateway's address (the selected entry's, else a valid typed
  /// one). Without one the installer is warned (nothing chosen, or a typed
  /// text that is no address), the page stays, the browse goes on and the
  /// result is empty. Leaving with an address ends the browse.
  std::string hide();
  /// The "Device web page" link.
  void webcallback();
  /// Puts the page back as it was left, after a login that failed: same
  /// list, same selection (a further Next tries the same gateway again), and
  /// the browse resumes, listing only gateways not listed yet.
  void Resume();

  // Widget paths, for tests.
  std::string list() const { return W("lists.list"); }
  std::string scrollbar() const { return W("lists.scroll"); }
  std::string weblink() const { return W("web"); }
  std::string address_entry() const { return W("address"); }
  /// Whether a gateway is on USB, or why its port was refused.
  std::string usb_note() const { return W("usb"); }
  /// What the browse searches, or why it cannot.
  std::string lan_note() const { return W("lan"); }
  /// What to check when nothing was found; shown only then.
  std::string hint() const { return W("hint"); }
  /// The addresses of the list's entries, in list order.
  const std::vector<std::string>& listadd() const { return listadd_; }
  /// How an entry reads when another gateway has the same name:
  /// "NIVAR-LinkOne (192.168.1.10)". Alone, it reads as its name.
  static std::string EntryLabel(const std::string& name, const std::string& address);

 private:
  /// A status label under the list, wrapped to the list's width.
  void StatusLabel(const std::string& path, int row);
  /// The listener of one browse: hands each gateway found on the
  /// browser's thread to the UI thread, where name and address are added
  /// together, unless the browse has ended since.
  void add_service(std::uint64_t browse, const std::string& name, const std::string& address);
  /// Likewise for what the browse searches.
  void browse_status(std::uint64_t browse, const BrowseStatus& status);
  /// Whether the list already holds `name` at `address`.
  bool Listed(const std::string& name, const std::string& address);
  /// Shows entry `index` as EntryLabel, keeping its selection.
  void Relabel(std::size_t index);
  void StartBrowse();
  void EndBrowse();
  void SetLan(const std::string& text, bool searching);
  /// Shows the hint while the list is empty and either the browse cannot
  /// search or it has searched for the hint's delay.
  void UpdateHint();
  /// The address the page would go to now; warns and marks an invalid typed
  /// address when there is none.
  std::string Chosen();

  BrowserLauncher launcher_;
  BrowseStarter start_browse_;
  std::unique_ptr<Browse> browse_;
  std::uint64_t generation_ = 0;  // which browse the page listens to; UI thread
  std::vector<std::string> listadd_;
  std::vector<std::string> listname_;  // the names as found, in list order
  bool searching_ = false;             // the browse can search (it has not reported a problem)
  bool waited_ = false;                // the hint's delay has passed in this show
  std::string hint_timer_;             // the pending `after` of the hint's delay
  std::string hint_due_cmd_;           // what that `after` runs
};

}  // namespace nivar
