#include "pages/page_select.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <thread>
#include <utility>

#include "link/discovery.h"
#include "link/snapshot.h"
#include "link/ws_link.h"
#include "pages/page4.h"
#include "pages/widgets.h"

extern char** environ;

namespace nivar {

namespace {

constexpr const char* kSelectionTitle = "Device selection";
constexpr const char* kLoginTitle = "Plant Login";
constexpr const char* kWebLink = "Device web page";
constexpr const char* kAddressCaption = "Address, if not listed:";
constexpr const char* kBrowser = "xdg-open";
constexpr int kListWidth = 40;
constexpr int kListHeight = 20;
constexpr int kCaptionPadY = 12;
constexpr int kNoteWrap = 260;
constexpr int kNotePadY = 10;
constexpr unsigned kMaxPort = 65535;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The dotted quad without leading zeros, the form the link's resolver takes.
std::string CanonicalQuad(std::string_view quad) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = quad.find('.', start);
    const std::string_view part =
        quad.substr(start, dot == std::string_view::npos ? dot : dot - start);
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    out += std::to_string(value);
    if (dot == std::string_view::npos) return out;
    out += '.';
    start = dot + 1;
  }
}

}  // namespace

bool OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The browser gets standard input, output and error and nothing else of
  // ours: no gateway socket, no X connection, no multicast socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = kBrowser;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, kBrowser, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // xdg-open hands the page to the browser and ends; reap it without
  // holding up the UI.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::optional<std::string> ParseTypedAddress(std::string_view text) {
  text = Trim(text);
  const std::size_t colon = text.find(':');
  const std::string_view quad = text.substr(0, colon);
  if (!validate_ip(quad)) return std::nullopt;
  std::string address = CanonicalQuad(quad);
  if (colon == std::string_view::npos) return address;
  const std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc{} || end != port.data() + port.size() || value < 1 || value > kMaxPort)
    return std::nullopt;
  return address + ":" + std::to_string(value);
}

// --- PageS --------------------------------------------------------------------

PageS::PageS(PageHost& host, BrowserLauncher launcher, bool browse)
    : Page(host, host.main_frame() + ".ps", colwidth, 0),
      launcher_(std::move(launcher)),
      browse_enabled_(browse) {
  Heading(kSelectionTitle);
  // The list keeps its selection while the address entry has the focus.
  ui_.Call({"listbox", list(), "-font", "Helvetica 10", "-width", std::to_string(kListWidth),
            "-height", std::to_string(kListHeight), "-selectmode", "browse", "-exportselection",
            "0"});
  Grid(ui_, list(),
       {"-row", "2", "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx",
        std::to_string(colpadx), "-pady", std::to_string(colpady)});

  ui_.Call({"ttk::label", weblink(), "-text", kWebLink, "-style", "B.TLabel", "-cursor", "hand2"});
  Grid(ui_, weblink(), {"-row", "3", "-column", "0", "-columnspan", "2"});
  ui_.Call({"bind", weblink(), "<Button-1>", Command([this] { webcallback(); })});

  // For sites where multicast does not reach the PC: the gateway's address
  // typed in, used when no list entry is selected.
  ui_.Call({"ttk::label", W("address_caption"), "-text", kAddressCaption, "-style", "Bk.TLabel",
            "-width", "24"});
  Grid(ui_, W("address_caption"),
       {"-row", "4", "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx",
        std::to_string(colpadx), "-pady", std::to_string(colpady)});
  Entry(ui_, address_entry());
  Grid(ui_, address_entry(),
       {"-row", "5", "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx",
        std::to_string(colpadx), "-pady", std::to_string(colpady)});

  // Why the gateway's USB port could not be used, when it was found but
  // refused; shown only then.
  ui_.Call({"ttk::label", note(), "-text", "", "-style", "Bk.TLabel", "-wraplength",
            std::to_string(kNoteWrap), "-width", std::to_string(kListWidth)});
  Grid(ui_, note(),
       {"-row", "6", "-column", "0", "-columnspan", "2", "-padx", std::to_string(colpadx), "-pady",
        std::to_string(kNotePadY)});
  ui_.Call({"grid", "remove", note()});
}

PageS::~PageS() { EndBrowse(); }

int PageS::show() {
  host_.SetPrev(false);
  EndBrowse();
  ui_.Call({list(), "delete", "0", "end"});
  listadd_.clear();

  const std::string problem = host_.port_problem();
  ui_.Call({note(), "configure", "-text", problem});
  if (problem.empty()) {
    ui_.Call({"grid", "remove", note()});
  } else {
    ui_.Call({"grid", note()});
  }
  Place();

  const std::uint64_t browse = ++browse_;
  if (!browse_enabled_) return 0;
  browser_ = std::make_unique<GatewayBrowser>(
      [this, browse](const std::string& name, const std::string& address) {
        add_service(browse, name, address);
      });
  std::string err;
  if (!browser_->Start(&err)) {
    // The typed address still works without a browse.
    host_.Console("fail: gateway browse: " + err);
    browser_.reset();
  }
  return 0;
}

void PageS::add_service(std::uint64_t browse, const std::string& name, const std::string& address) {
  // Browser's thread: the page's widgets belong to the UI thread.
  Post([this, browse, name, address] {
    if (browse != browse_) return;  // found by a browse that has since ended
    ui_.Call({list(), "insert", "end", name});
    listadd_.push_back(address);
  });
}

void PageS::EndBrowse() {
  if (browser_) browser_->Close();
  browser_.reset();
}

std::string PageS::Chosen() {
  const auto selection = ui_.SplitList(ui_.Call({list(), "curselection"}));
  if (selection && !selection->empty()) {
    const std::size_t index = std::stoul(selection->front());
    if (index < listadd_.size()) return listadd_[index];
  }
  const std::string typed = EntryText(ui_, address_entry());
  if (Trim(typed).empty()) {
    SetStyle(ui_, address_entry(), "TEntry");
    return "";
  }
  const auto address = ParseTypedAddress(typed);
  SetStyle(ui_, address_entry(), address ? "TEntry" : "R.TLabel");
  return address.value_or("");
}

std::string PageS::hide() {
  std::string address = Chosen();
  if (address.empty()) return address;
  EndBrowse();
  Withdraw();
  return address;
}

void PageS::Restore() {
  host_.SetPrev(false);
  Place();
}

void PageS::webcallback() {
  const std::string address = Chosen();
  if (address.empty()) {
    ShowWarning(ui_, "Warning", "Select a device!");
    return;
  }
  // A browser that cannot be started leaves nothing to do.
  if (!launcher_("http://" + address)) host_.Console("fail: no web browser could be started");
}

// --- PageLogin ----------------------------------------------------------------

PageLogin::PageLogin(PageHost& host, WsLink& ws, const std::string& ip_selected)
    : Page(host, host.main_frame() + ".plog", colwidth, 0), ws_(ws), ip_selected_(ip_selected) {
  Heading(kLoginTitle);
  const Words caption_place{
      "-sticky", "w", "-padx", std::to_string(colpadx), "-pady", std::to_string(kCaptionPadY)};
  auto place = [&](const std::string& widget, int row) {
    Words options{"-row", std::to_string(row), "-column", "0"};
    options.insert(options.end(), caption_place.begin(), caption_place.end());
    Grid(ui_, widget, options);
  };
  ui_.Call({"ttk::label", W("name_caption"), "-text", "Plant name:", "-style", "Bk.TLabel"});
  place(W("name_caption"), 1);
  Entry(ui_, name_entry());
  place(name_entry(), 2);
  ui_.Call({"ttk::label", W("password_caption"), "-text", "Password:", "-style", "Bk.TLabel"});
  place(W("password_caption"), 3);
  Entry(ui_, password_entry(), {"-show", "*"});
  place(password_entry(), 4);
}

std::string PageLogin::UnreachableText(const std::string& address) {
  return "The gateway at " + address +
         " could not be reached. Check that the PC and the gateway are on the same network, "
         "then try again.";
}

PageLogin::Login PageLogin::TryLogin() {
  DeviceSnapshot& snap = host_.snap();
  try {
    ws_.WsDeviceDiscover(WsEndpoint(ip_selected_), EntryText(ui_, name_entry()),
                         EntryText(ui_, password_entry()), snap);
  } catch (const NetworkError& e) {
    host_.Console(std::string("fail: login: ") + e.what());
    ShowError(ui_, "Error", UnreachableText(ip_selected_));
    return Login::kUnreachable;
  }
  const bool read = ReadDevice(
      snap, [this](const std::string& message) { host_.CloseForError(message); },
      [this] { return host_.Now(); }, [this](const std::string& line) { host_.Console(line); });
  return read ? Login::kAccepted : Login::kRefused;
}

int PageLogin::show() {
  host_.SetPrev(true);
  switch (TryLogin()) {
    case Login::kAccepted:
      return 1;
    case Login::kRefused:
      Place();
      return -1;
    case Login::kUnreachable:
      break;
  }
  return 0;
}

bool PageLogin::hide() {
  if (TryLogin() != Login::kAccepted) return false;
  Withdraw();
  return true;
}

void PageLogin::hidenops() { Withdraw(); }

}  // namespace nivar
