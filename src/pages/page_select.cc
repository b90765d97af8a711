#include "pages/page_select.h"

#include <utility>

#include "pages/select_status.h"
#include "pages/styles.h"
#include "pages/typed_address.h"
#include "pages/widgets.h"

namespace nivar {

namespace {

constexpr const char* kSelectionTitle = "Device selection";
constexpr const char* kWebLink = "Device web page";
constexpr const char* kAddressCaption = "Address, if not listed:";
constexpr int kListWidth = 40;
constexpr int kListHeight = 20;
constexpr int kStatusPadY = 2;

enum Row {
  kListRow = 2,
  kUsbRow,
  kLanRow,
  kHintRow,
  kWebRow,
  kCaptionRow,
  kAddressRow,
};

}  // namespace

PageS::PageS(PageHost& host, BrowserLauncher launcher, BrowseStarter browse)
    : Page(host, host.main_frame() + ".ps", colwidth, 0),
      launcher_(std::move(launcher)),
      start_browse_(std::move(browse)) {
  Heading(kSelectionTitle);
  // The list and its scrollbar share a frame in the list's row: a site
  // can have more gateways than the list shows at once. The list keeps its
  // selection while the address entry has the focus.
  ui_.Call({"ttk::frame", W("lists")});
  ui_.Call({"listbox", list(), "-font", "Helvetica 10", "-width", std::to_string(kListWidth),
            "-height", std::to_string(kListHeight), "-selectmode", "browse", "-exportselection",
            "0", "-yscrollcommand", ui_.MakeList({scrollbar(), "set"})});
  ui_.Call({"ttk::scrollbar", scrollbar(), "-orient", "vertical", "-command",
            ui_.MakeList({list(), "yview"})});
  Grid(ui_, list(), {"-row", "0", "-column", "0", "-sticky", "ns"});
  Grid(ui_, scrollbar(), {"-row", "0", "-column", "1", "-sticky", "ns"});
  Grid(ui_, W("lists"),
       {"-row", std::to_string(kListRow), "-column", "0", "-columnspan", "2", "-sticky", "w",
        "-padx", std::to_string(colpadx), "-pady", std::to_string(colpady)});

  StatusLabel(usb_note(), kUsbRow);
  StatusLabel(lan_note(), kLanRow);
  StatusLabel(hint(), kHintRow);
  ui_.Call({"ttk::label", weblink(), "-text", kWebLink, "-style", kLinkStyle, "-cursor", "hand2"});
  Grid(ui_, weblink(), {"-row", std::to_string(kWebRow), "-column", "0", "-columnspan", "2"});
  ui_.Call({"bind", weblink(), "<Button-1>", Command([this] { webcallback(); })});

  // For sites where multicast does not reach the PC: the gateway's address
  // typed in, used when no list entry is selected.
  ui_.Call({"ttk::label", W("address_caption"), "-text", kAddressCaption, "-style", kCaptionStyle,
            "-width", "24"});
  Grid(ui_, W("address_caption"),
       {"-row", std::to_string(kCaptionRow), "-column", "0", "-columnspan", "2", "-sticky", "w",
        "-padx", std::to_string(colpadx), "-pady", std::to_string(colpady)});
  Entry(ui_, address_entry());
  Grid(ui_, address_entry(),
       {"-row", std::to_string(kAddressRow), "-column", "0", "-columnspan", "2", "-sticky", "w",
        "-padx", std::to_string(colpadx), "-pady", std::to_string(colpady)});

  hint_due_cmd_ = Command([this] {
    hint_timer_.clear();
    waited_ = true;
    UpdateHint();
  });
}

PageS::~PageS() { EndBrowse(); }

void PageS::StatusLabel(const std::string& path, int row) {
  // As wide as the list and no wider: the window starts narrow, and a long
  // reason (a refused port names the group and the command that fix it)
  // wraps instead of widening the page.
  const std::string wrap = ui_.Call({"winfo", "reqwidth", list()});
  ui_.Call({"ttk::label", path, "-text", "", "-style", kCaptionStyle, "-width", "0", "-wraplength",
            wrap, "-justify", "left"});
  Grid(ui_, path,
       {"-row", std::to_string(row), "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx",
        std::to_string(colpadx), "-pady", std::to_string(kStatusPadY)});
}

int PageS::show() {
  host_.SetPrev(false);
  EndBrowse();
  ui_.Call({list(), "delete", "0", "end"});
  listadd_.clear();
  listname_.clear();
  ui_.Call({usb_note(), "configure", "-text", UsbStatusText(host_.port_problem())});
  waited_ = false;
  StartBrowse();
  UpdateHint();
  Place();
  return 0;
}

void PageS::StartBrowse() {
  const std::uint64_t browse = ++generation_;
  if (!start_browse_) {
    SetLan(std::string(kNotSearchedText), false);
    return;
  }
  SetLan(std::string(kSearchingText), true);
  std::string err;
  browse_ = start_browse_(
      [this, browse](const std::string& name, const std::string& address) {
        add_service(browse, name, address);
      },
      [this, browse](const BrowseStatus& status) { browse_status(browse, status); }, &err);
  if (!browse_) {
    // The typed address still works without a browse.
    host_.Console("fail: gateway browse: " + err);
    SetLan(LanProblemText(err), false);
    return;
  }
  hint_timer_ =
      ui_.Call({"after", std::to_string(host_.periods().nothing_found.count()), hint_due_cmd_});
}

void PageS::EndBrowse() {
  browse_.reset();
  // Whatever the ended browse still has on its way to the UI thread is
  // dropped: the page shows what it had found.
  ++generation_;
  if (!hint_timer_.empty()) ui_.TryCall({"after", "cancel", hint_timer_}, nullptr, nullptr);
  hint_timer_.clear();
}

void PageS::add_service(std::uint64_t browse, const std::string& name, const std::string& address) {
  // Browser's thread: the page's widgets belong to the UI thread.
  Post([this, browse, name, address] {
    if (browse != generation_ || Listed(name, address)) return;
    listname_.push_back(name);
    listadd_.push_back(address);
    ui_.Call({list(), "insert", "end", name});
    // Gateways of one name (factory names are alike) are told apart by
    // their address, the earlier entries of that name too.
    for (std::size_t i = 0; i + 1 < listname_.size(); ++i) {
      if (listname_[i] != name) continue;
      Relabel(i);
      Relabel(listname_.size() - 1);
    }
    UpdateHint();
  });
}

void PageS::Relabel(std::size_t index) {
  const std::string at = std::to_string(index);
  const std::string text = EntryLabel(listname_[index], listadd_[index]);
  if (ui_.Call({list(), "get", at}) == text) return;
  const bool selected = ui_.Call({list(), "selection", "includes", at}) == "1";
  ui_.Call({list(), "delete", at});
  ui_.Call({list(), "insert", at, text});
  if (selected) ui_.Call({list(), "selection", "set", at});
}

std::string PageS::EntryLabel(const std::string& name, const std::string& address) {
  return name + " (" + address + ")";
}

bool PageS::Listed(const std::string& name, const std::string& address) {
  for (std::size_t i = 0; i < listadd_.size(); ++i) {
    if (listadd_[i] == address && listname_[i] == name) return true;
  }
  return false;
}

void PageS::browse_status(std::uint64_t browse, const BrowseStatus& status) {
  Post([this, browse, status] {
    if (browse != generation_) return;
    if (!status.problem.empty()) host_.Console("fail: gateway browse: " + status.problem);
    SetLan(LanStatusText(status), status.problem.empty());
  });
}

void PageS::SetLan(const std::string& text, bool searching) {
  searching_ = searching;
  ui_.Call({lan_note(), "configure", "-text", text});
  UpdateHint();
}

void PageS::UpdateHint() {
  const bool show = start_browse_ && listadd_.empty() && (waited_ || !searching_);
  ui_.Call({hint(), "configure", "-text", show ? std::string(kNothingFoundText) : ""});
  ui_.Call({"grid", show ? "configure" : "remove", hint()});
}

std::string PageS::Chosen() {
  const auto selection = ui_.SplitList(ui_.Call({list(), "curselection"}));
  if (selection && !selection->empty()) {
    const std::size_t index = std::stoul(selection->front());
    if (index < listadd_.size()) return listadd_[index];
  }
  const std::string typed = EntryText(ui_, address_entry());
  if (TrimBlanks(typed).empty()) {
    SetStyle(ui_, address_entry(), kEntryStyle);
    ShowWarning(ui_, "Warning", "Select a device!");
    return "";
  }
  const auto address = ParseTypedAddress(typed);
  if (!address) {
    SetStyle(ui_, address_entry(), kInvalidStyle);
    ShowWarning(ui_, "Warning", InvalidAddressText(typed));
    return "";
  }
  SetStyle(ui_, address_entry(), kEntryStyle);
  return *address;
}

std::string PageS::hide() {
  std::string address = Chosen();
  if (address.empty()) return address;
  EndBrowse();
  Withdraw();
  return address;
}

void PageS::Resume() {
  host_.SetPrev(false);
  Place();
  // The search goes on where the failed login stopped it, so the page's
  // words stay true and a gateway that comes up meanwhile is still listed;
  // what is listed already is not listed again.
  StartBrowse();
}

void PageS::webcallback() {
  const std::string address = Chosen();
  if (address.empty()) return;
  // A browser that cannot be started leaves nothing to do.
  if (!launcher_("http://" + address)) host_.Console("fail: no web browser could be started");
}

}  // namespace nivar
