#pragma once
/// Finding gateways on the local network: a DNS-SD browse over multicast
/// DNS for "_http._tcp.local." services whose name holds "NIVAR", without
/// any mDNS daemon on the PC.
///
/// The device selection page starts one browse each time it is shown and
/// closes it when the page is left with a selection. A browse runs on its
/// own thread with its own multicast socket (src/mdns); each gateway it
/// finds and resolves is handed to the page's callback once, as a display
/// name and an address together.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

/// The service type browsed.
inline constexpr std::string_view kGatewayServiceType = "_http._tcp.local.";

/// Whether a full service name belongs to a gateway: it holds "NIVAR",
/// upper case, anywhere.
bool IsGatewayService(std::string_view full_name);

/// The name the selection page lists: the full service name with
/// "._http._tcp.local." taken out, which leaves the instance name, made
/// VisibleText.
std::string DisplayName(std::string_view full_name);

/// `bytes` as text that shows every byte: valid UTF-8 stays as it is; a
/// byte that is not part of a valid character (a lone 0xFF, an overlong NUL
/// C0 80, an encoded surrogate ED A0 80) and every control character (NUL
/// included) becomes "\xE9", and a backslash "\\" (but for one that ends
/// the text, which nothing can follow to make an escape). Different bytes always
/// give different texts, and the text holds no NUL.
std::string VisibleText(std::string_view bytes);

/// The address the wizard connects to: the dotted IPv4 address (`ipv4` in
/// host byte order), followed by ":port" when the service is not on port 80.
std::string GatewayAddress(std::uint32_t ipv4, std::uint16_t port);

/// Called on the browser's thread for each gateway found, at most once per
/// service per browse. It must not block on the UI thread (which may be
/// closing the browse at that moment): the selection page posts the entry
/// to the UI thread and returns.
using GatewayFound = std::function<void(const std::string& name, const std::string& address)>;

/// What a browse tells the installer about itself: the interfaces it
/// searches, or why it cannot search the LAN.
struct BrowseStatus {
  /// The interfaces being searched, "name (address)" each, e.g.
  /// "eth0 (192.168.1.5)", in the order they were taken up.
  std::vector<std::string> interfaces;
  /// Why the LAN cannot be searched now (no interface with multicast is up,
  /// the socket was refused), in plain words; empty while searching.
  std::string problem;
  /// More services answered than the browse keeps track of, or more
  /// gateways than it lists: some gateway may be missing from the list.
  bool full = false;
};

/// Called on the browser's thread when the browse starts and whenever what
/// it searches changes, and once when the browse becomes full. Like
/// GatewayFound, it must not block on the UI thread.
using BrowseStatusChanged = std::function<void(const BrowseStatus&)>;

/// One browse: the multicast DNS endpoint and its thread. Used by the
/// selection page (through its `MyListenerList`), which makes a new one for
/// every browse.
///
/// It searches every interface that is up with multicast, and takes in
/// those that come up while it runs: the first query goes out of each at
/// once, then again after 1 s, 2 s, 4 s ... (at most 30 s apart). A gateway
/// heard on two interfaces is listed once, with the address it announced;
/// two gateways announcing one name are listed each with its own address.
class GatewayBrowser {
 public:
  /// A hostile network could announce services without end; a browse keeps
  /// track of at most this many at once (the oldest unresolved make way, so
  /// a gateway that answers is still listed).
  static constexpr std::size_t kMaxServices = 256;

  explicit GatewayBrowser(GatewayFound on_found, BrowseStatusChanged on_status = nullptr);
  ~GatewayBrowser();  // closes the browse
  GatewayBrowser(const GatewayBrowser&) = delete;
  GatewayBrowser& operator=(const GatewayBrowser&) = delete;

  /// Opens the multicast socket (224.0.0.251, port 5353, shared with any
  /// other mDNS user on the PC) and starts browsing. False, with the reason
  /// in `err`, when the socket cannot be set up; the browse is then closed.
  /// No interface to search is not a failure: the status callback says so,
  /// and the browse takes up the first that comes up.
  bool Start(std::string* err);

  /// Ends the browse: stops the thread and closes its socket. No callback
  /// runs after it returns, and it returns within a bounded time whatever
  /// the network sends. Harmless when the browse has already ended or never
  /// started. Not to be called from the callback.
  void Close();

  bool running() const;

  /// Datagrams this browse has read, whatever became of them (for the
  /// benchmarks).
  std::uint64_t datagrams_read() const;

 private:
  struct Impl;
  GatewayFound on_found_;
  BrowseStatusChanged on_status_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar
