#include "pages/page3.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "link/snapshot.h"
#include "pages/aside_work.h"
#include "pages/controller_popups.h"
#include "pages/host.h"
#include "pages/session_record.h"
#include "pages/styles.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "protocol/fatal.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

constexpr int kSelectorPadY = 5;
constexpr int kButtonPadX = 5;
constexpr int kCaptionWidth = 20;  // least, in characters
constexpr int kProfileChars = 18;  // least: the width of style Bk.TLabel
// Separators reach across every column the page may ever use.
constexpr int kSpanAll = 99;
// The read the poll makes: the controller list.
constexpr int kListCommand = 11;
// The page's rows: title, separator, selector, then the controllers' area.
constexpr int kSelectorRow = 2;
constexpr int kAreaRow = 3;
constexpr int kScrollbarColumn = 2;
constexpr int kCompactRows = 4;
constexpr int kCustomRows = 10;

constexpr const char* kWait = "WAIT!!!!";

std::string N(long long v) { return std::to_string(v); }

// Static because UpdateData() keeps a non-owning pointer to it in shown_list_.
const ControllerList& EmptyList() {
  static const ControllerList empty;
  return empty;
}

/// Runs a Tk call whose failure only means the widget is already gone.
void Quietly(tk::Ui& ui, const Words& words) {
  std::string result, err;
  ui.TryCall(words, &result, &err);
}

// Accepts exactly "0", "1" or "2"; an unset variable, an empty one or a form such as "01" gives
// the fallback.
int VarInt(tk::Ui& ui, const std::string& var, int fallback) {
  const std::string v = ui.GetVar(var).value_or("");
  if (v == "0") return 0;
  if (v == "1") return 1;
  if (v == "2") return 2;
  return fallback;
}

}  // namespace

// The position is the port group's index: "Com 2" is at 2 and shows groups[2]. "Custom" has no
// group of its own; UpdateView() maps it to the last one. The same strings are menu labels and the
// values Selection() compares, so the order must follow the groups.
const std::array<std::string, 6> Page3::option_list = {"Internal", "Com 1",          "Com 2",
                                                       "Com 3",    "Vitual Devices", "Custom"};

ControllerWidgets::ControllerWidgets() = default;
ControllerWidgets::~ControllerWidgets() = default;

Page3::Page3(PageHost& host)
    : Page(host, host.main_frame() + ".p3", kHalfColumns),
      // A 250-controller list takes 6.7 s at 115200 baud: even the first
      // tick of a show reads it on the timer thread, while the page shows
      // the snapshot's list.
      timer_(std::make_unique<tk::PageTimer>(
          ui_, host.periods().controllers, [this] { foo(); }, tk::PageTimer::InitialStop::kClear,
          tk::PageTimer::FirstTick::kOnTimerThread)),
      load_(std::make_unique<ProfileLoad>(host, path_)),
      aside_(std::make_unique<AsideWork>(
          [this](std::function<void()> work) { return Post(std::move(work)); })),
      selection_(ui_.NewName("p3_selection")) {
  Build();
}

Page3::~Page3() {
  // An upload or an autoaddress on the line ends first (the upload sends no
  // further chunk); what would follow either is dropped.
  load_.reset();
  aside_.reset();
  timer_->Shutdown();
  for (auto& group : statusdev_)
    for (auto& set : group) DestroySet(*set);
}

void Page3::Build() {
  Heading("3. Controllers");

  // Written before the trace is set: UpdateView() uses area_, which does not exist yet at this
  // point.
  ui_.SetVar(selection_, "");
  OptionMenu(ui_, selector(), selection_, Words(option_list.begin(), option_list.end()));
  Grid(ui_, selector(),
       {"-row", N(kSelectorRow), "-column", "0", "-padx", "0", "-pady", N(kSelectorPadY), "-sticky",
        "w"});
  // Choosing from the menu and the writes made by show() both lay the page out through this trace.
  Trace(selection_, [this](const std::string&) { UpdateView(); });

  const std::string autoaddress = Command([this] { AutoAdress(); });
  ui_.Call({"ttk::button", autoaddress_button(), "-text", "Autoaddress", "-takefocus", "0",
            "-command", autoaddress});

  // A port group may hold more controllers than any window shows: their rows
  // scroll under the selector, in whatever height the window leaves the
  // page (the page fills the slot's height, see WindowFit).
  area_ = std::make_unique<ScrolledArea>(ui_, W("area"), W("scroll"));
  // Keeps each column at half the page width even when the group shown has little or nothing in
  // it.
  for (const char* column : {"0", "1"})
    ui_.Call({"grid", "columnconfigure", area_->rows(), column, "-minsize", N(colwidth / 2)});
  Grid(ui_, area_->canvas(),
       {"-row", N(kAreaRow), "-column", "0", "-columnspan", "2", "-sticky", "nsew"});
  Grid(ui_, area_->scrollbar(),
       {"-row", N(kAreaRow), "-column", N(kScrollbarColumn), "-sticky", "ns"});
  ui_.Call({"grid", "rowconfigure", path_, N(kAreaRow), "-weight", "1"});
  ui_.Call({"grid", "configure", path_, "-sticky", "ns"});
  Withdraw();
}

int Page3::show() {
  timer_->Start();
  // Holding the pointer keeps this list alive even if a tick swaps in a new one meanwhile.
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  // Without a list, or with nothing on Com 2, the menu offers just Internal and Com 1. The choice
  // is made at each showing; a poll that later finds a Com 2 controller does not rebuild the menu.
  const bool com2_empty = !list || list->groups[2].empty();
  if (com2_empty) {
    _reset_option_menu({option_list[0], option_list[1]}, 0);
  } else {
    _reset_option_menu(std::vector<std::string>(option_list.begin(), option_list.end()), 0);
  }
  ui_.SetVar(selection_, option_list[0]);
  Place();
  return 3;
}

void Page3::hide() {
  StopPoll();
  Withdraw();
}

// Drops the widget sets; the next UpdateData() makes new ones from the list it finds. placed_ must
// be emptied too, since a later "grid forget" on a destroyed widget would be a Tk error. No index
// is passed to the menu reset, so the selection stays as it is.
void Page3::Clean() {
  for (auto& group : statusdev_) {
    for (auto& set : group) DestroySet(*set);
    group.clear();
  }
  placed_.clear();
  _reset_option_menu(std::vector<std::string>(option_list.begin(), option_list.end()));
}

// Locked because foo() changes the count, possibly on the timer thread.
int Page3::cnterr() const {
  std::lock_guard lock(mu_);
  return cnterr_;
}

// --- The controller poll -----------------------------------------------------

void Page3::StopPoll() {
  timer_->Stop();
  ++poll_generation_;
}

void Page3::TakeList(ControllerList list, std::string text, std::uint64_t as_of) {
  host_.snap().Jcmd11Full.set(std::move(list));
  // The list a write's preview merges with and the reply its backup keeps
  // are the same read.
  host_.snap().freshness.Keep(kListCommand, std::move(text), as_of);
}

void Page3::foo() {
  if (host_.closing()) return;
  // Read before the stop flag: a stop after this point makes the reply stale.
  const unsigned generation = poll_generation_;
  if (!ui_.IsUiThread() && stop_threads()) return;
  std::optional<ControllerList> decoded;
  // The list read is the gateway's as of the writes sent before it: a write
  // sent while it is on the line leaves it stale for a write's preview.
  const std::uint64_t as_of = host_.snap().freshness.Generation(kListCommand);
  auto text = std::make_shared<std::string>();
  try {
    // A poll: the session log may thin it once it is full.
    const SessionLog::PollScope poll(host_.session().log(), "controller poll (command 11)");
    *text = host_.ReadControllerList();
    decoded =
        JsonDecodeChunk(*text, nullptr, [this](const std::string& line) { host_.Console(line); });
  } catch (const FatalError&) {
    throw;  // the link has ended the application
  } catch (const std::exception& e) {
    if (host_.closing()) throw;
    host_.Console(std::string("controller poll: ") + e.what());
  }
  bool fatal = false;
  {
    std::lock_guard lock(mu_);
    if (decoded) {
      if (cnterr_ > 0) --cnterr_;
    } else {
      ++cnterr_;
      fatal = cnterr_ > kFatalFailures;
    }
  }
  if (fatal) host_.CloseForError("Fatal Error 3");

  if (ui_.IsUiThread()) {
    // Swapped whole: the UI thread sees the old list or the new one.
    if (decoded) TakeList(std::move(*decoded), std::move(*text), as_of);
    UpdateData();
    return;
  }
  auto list = decoded ? std::make_shared<ControllerList>(std::move(*decoded)) : nullptr;
  Post([this, list, text, as_of, generation] {
    // A page left (or a load begun) while the reply was on its way keeps the
    // list as it was then: the pages after it, and the load's own refresh,
    // work from a list read after that moment.
    if (generation != poll_generation_) return;
    if (list) TakeList(std::move(*list), std::move(*text), as_of);
    UpdateData();
  });
}

// Makes a set for each controller that has none and refreshes those in the list, without placing
// anything; UpdateView() does that. When a group shrinks, its surplus sets are kept but no longer
// refreshed.
void Page3::UpdateData() {
  ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  // A pointer without an owner: it refers to the static empty list and frees nothing, so the code
  // below never meets a null list.
  if (!list) list = std::shared_ptr<const ControllerList>(std::shared_ptr<void>(), &EmptyList());
  // Kept together with firstfree_, so that AutoAdress() and UpdateView() work from the same list
  // as the free slots.
  shown_list_ = list;
  firstfree_ = FirstFree(*list);
  int position = 0;
  for (std::size_t g = 0; g < kPortGroups; ++g) {
    const auto& group = list->groups[g];
    for (std::size_t d = 0; d < group.size(); ++d) {
      // Counts from 1 across the groups in order: with 1 controller in the first group and 2 in
      // the second, the third group starts at position 4. This differs from group[d], which is the
      // index into `records`.
      ++position;
      const Json& record = list->records[group[d]];
      if (d >= statusdev_[g].size()) CreateSet(g, d, group[d], position, record);
      Refresh(*statusdev_[g][d], record);
    }
  }
}

ControllerWidgets& Page3::CreateSet(std::size_t g, std::size_t d, std::size_t index, int position,
                                    const Json& record) {
  auto owned = std::make_unique<ControllerWidgets>();
  ControllerWidgets& s = *owned;
  s.id = index;
  s.position = position;
  s.prefix = area_->rows() + ".c" + N(static_cast<long long>(next_set_++));

  s.status = ui_.NewName("p3_status");
  s.info = ui_.NewName("p3_info");
  s.virt = ui_.NewName("p3_virt");
  s.customenab = ui_.NewName("p3_customenab");
  s.Profile = ui_.NewName("p3_profile");
  s.add_text = ui_.NewName("p3_add");
  s.port_text = ui_.NewName("p3_port");
  ui_.SetVar(s.status, "");
  ui_.SetVar(s.info, "");
  ui_.SetVar(s.virt, N(InitialVirt(record)));
  ui_.SetVar(s.customenab, "0");
  ui_.SetVar(s.Profile, "");
  ui_.SetVar(s.add_text, "");
  ui_.SetVar(s.port_text, "");

  s.label = s.prefix + "_label";
  s.labadd = s.prefix + "_addr";
  s.com_port = s.prefix + "_port";
  s.Add = s.prefix + "_add";
  s.LabProfile = s.prefix + "_profile";
  s.name = s.prefix + "_name";
  s.serial_number = s.prefix + "_serial";
  s.MyButton = s.prefix + "_load";

  Make({"ttk::label", s.label, "-textvariable", s.status, "-style", kCaptionStyle, "-anchor", "e"});
  Make({"ttk::label", s.labadd, "-text", "Addr. " + N(static_cast<long long>(d) + 1), "-style",
        kLinkStyle, "-cursor", "hand2"});
  Entry(ui_, s.name);
  area_->Join(s.name);
  Entry(ui_, s.serial_number);
  area_->Join(s.serial_number);
  const std::string profile_var = s.Profile;
  s.load_cmd = ui_.NewCommand(
      [this, position, profile_var](const Words&) { LoadProfile(position, profile_var); });

  // An erase would go out between an upload's chunks.
  s.winres = std::make_unique<CreateEraserWin>(host_, s.labadd, index, s.name,
                                               [this] { return loading(); });
  s.ttp = std::make_unique<CreateToolTip>(ui_, s.label, s.info);

  statusdev_[g].push_back(std::move(owned));
  return s;
}

// Takes a set apart from the outside in: the popup helpers while their widgets still exist, then
// the widgets, then the variables those were linked to, and last the command the Load button
// called.
void Page3::DestroySet(ControllerWidgets& s) {
  s.ttp.reset();
  s.winres.reset();
  Words destroy{"destroy", s.label, s.labadd, s.name, s.serial_number};
  destroy.insert(destroy.end(), s.extras.begin(), s.extras.end());
  Quietly(ui_, destroy);
  Quietly(ui_, {"unset", "-nocomplain", s.status, s.info, s.virt, s.customenab, s.Profile,
                s.add_text, s.port_text});
  if (!s.load_cmd.empty()) {
    // Swallowed because ~Page3() comes through here, and an exception leaving a destructor would
    // end the program.
    try {
      ui_.DeleteCommand(s.load_cmd);
    } catch (const std::exception&) {
    }
  }
}

void Page3::Refresh(ControllerWidgets& s, const Json& record) {
  const std::string unit_name = ShownText(record, "unit_name");
  if (!unit_name.empty() && EntryText(ui_, s.name).empty()) SetEntryText(ui_, s.name, unit_name);

  std::string info = InfoText(record);
  if (info != s.shown_info) {
    ui_.SetVar(s.info, info);
    s.shown_info = std::move(info);
  }

  if (record.contains("Profile")) {
    std::string profile = ShownText(record, "Profile");
    if (profile != s.shown_profile) {
      ui_.SetVar(s.Profile, profile);
      s.shown_profile = std::move(profile);
    }
    // The address follows the port: both are refilled once the port entry
    // is found empty.
    if (ui_.GetVar(s.port_text).value_or("").empty()) {
      const CustomFields custom = CustomFieldsOf(record);
      ui_.SetVar(s.add_text, custom.address);
      ui_.SetVar(s.port_text, custom.port);
      ui_.SetVar(s.customenab, custom.enabled ? "1" : "0");
    }
  }

  const std::string serial = ShownText(record, "serial_number");
  if (!serial.empty() && EntryText(ui_, s.serial_number).empty())
    SetEntryText(ui_, s.serial_number, serial);

  const ControllerStatus status = StatusOf(record);
  if (s.shown_status != status.text) {
    ui_.SetVar(s.status, status.text);
    s.shown_status = status.text;
  }
  if (s.shown_colour != status.colour) {
    ui_.Call({s.label, "configure", "-foreground", status.colour});
    s.shown_colour = status.colour;
  }
}

// --- Layout ------------------------------------------------------------------

int Page3::Selection() {
  // Gives -1 for text not in option_list, such as the empty string the page starts with.
  const std::string chosen = ui_.GetVar(selection_).value_or("");
  for (std::size_t i = 0; i < option_list.size(); ++i)
    if (option_list[i] == chosen) return static_cast<int>(i);
  return -1;
}

void Page3::UpdateView() {
  // Comes first because the code below dereferences shown_list_ and needs the sets to exist.
  UpdateData();
  if (!placed_.empty()) {
    // "grid forget" hides the widgets without destroying them, so typed text is still there when
    // the group is chosen again.
    Words forget{"grid", "forget"};
    forget.insert(forget.end(), placed_.begin(), placed_.end());
    ui_.Call(forget);
    placed_.clear();
    area_->Emptied();
  }
  // Another group starts at its first controller.
  area_->ToTop();
  const int s = Selection();
  // Custom shows the last group's controllers, but with the longer block of PlaceCustom().
  const int group = s == kCustomSelection ? static_cast<int>(kPortGroups) - 1 : s;
  if (group >= 1 && group <= 3) {
    Grid(ui_, autoaddress_button(),
         {"-row", N(kSelectorRow), "-column", "1", "-padx", N(kButtonPadX), "-sticky", "e"});
  } else {
    ui_.Call({"grid", "forget", autoaddress_button()});
  }
  if (group < 0) return;

  const auto& positions = shown_list_->groups[static_cast<std::size_t>(group)];
  auto& sets = statusdev_[static_cast<std::size_t>(group)];
  // Both limits are needed: after a group shrinks from 3 controllers to 2 there are still 3 sets,
  // and the third must stay off the page.
  for (std::size_t d = 0; d < positions.size() && d < sets.size(); ++d) {
    const int n = static_cast<int>(d);
    if (s == kCustomSelection) {
      PlaceCustom(*sets[d], kCustomRows * n);
    } else {
      PlaceCompact(*sets[d], static_cast<std::size_t>(group), kCompactRows * n);
    }
  }
}

// Records the widget in placed_, which is how UpdateView() knows what to remove. A widget put in
// the area by a direct grid call would stay there when the selection changes.
void Page3::Put(const std::string& widget, int row, int column, const Words& options) {
  Words words{"grid", widget, "-row", N(row), "-column", N(column)};
  words.insert(words.end(), options.begin(), options.end());
  ui_.Call(words);
  placed_.push_back(widget);
}

// Relies on Tk's order for creation commands, class first and path second, to find the path to
// join.
void Page3::Make(const Words& words) {
  ui_.Call(words);
  area_->Join(words.at(1));
}

// True the first time a path is seen, telling the caller to create the widget. The entry in
// `extras` also makes DestroySet() remove it.
bool Page3::Extra(ControllerWidgets& s, const std::string& path) {
  if (std::find(s.extras.begin(), s.extras.end(), path) != s.extras.end()) return false;
  s.extras.push_back(path);
  return true;
}

std::string Page3::Caption(ControllerWidgets& s, const std::string& key, const std::string& text) {
  const std::string path = s.prefix + "_" + key;
  if (Extra(s, path))
    Make({"ttk::label", path, "-text", text, "-style", kCaptionStyle, "-width", N(-kCaptionWidth)});
  return path;
}

std::string Page3::Check(ControllerWidgets& s, const std::string& key, const std::string& var) {
  const std::string path = s.prefix + "_" + key;
  if (Extra(s, path))
    Make({"ttk::checkbutton", path, "-text", "Enable", "-variable", var, "-onvalue", "1",
          "-offvalue", "0"});
  return path;
}

std::string Page3::Separator(ControllerWidgets& s, const std::string& key) {
  const std::string path = s.prefix + "_" + key;
  if (Extra(s, path)) Make({"ttk::separator", path, "-orient", "horizontal"});
  return path;
}

void Page3::PlaceCompact(ControllerWidgets& s, std::size_t group, int r) {
  const Words west{"-sticky", "w"};
  const Words east{"-sticky", "e"};
  Put(s.labadd, r, 0, west);
  // Read at layout time, with an unset variable counting as real. A real controller shows its
  // status here, any other a check box on the same variable.
  if (VarInt(ui_, s.virt, kVirtReal) == kVirtReal) {
    Put(s.label, r, 1, east);
  } else {
    Put(Check(s, "virtcheck", s.virt), r, 1, east);
  }
  // For Internal the two middle rows stay empty, and the separator keeps its row at r + 3.
  if (group >= 1) {
    Put(Caption(s, "namecap", "Name"), r + 1, 0, west);
    Put(s.name, r + 1, 1, east);
    Put(Caption(s, "serialcap", "Serial code "), r + 2, 0, west);
    Put(s.serial_number, r + 2, 1, east);
  }
  Put(Separator(s, "sep"), r + 3, 0, {"-columnspan", N(kSpanAll), "-sticky", "ew", "-pady", "0"});
}

void Page3::PlaceCustom(ControllerWidgets& s, int r) {
  const Words west{"-sticky", "w"};
  const Words east{"-sticky", "e"};
  const Words across{"-columnspan", N(kSpanAll), "-sticky", "ew", "-pady", "0"};
  Put(s.labadd, r, 0, west);
  // A virtual device switched on has nothing to configure here, so its block ends after two rows.
  if (VarInt(ui_, s.virt, kVirtReal) == kVirtOn) {
    Put(Caption(s, "virtualcap", "Virtual device selected"), r, 1, west);
    Put(Separator(s, "sep"), r + 1, 0, across);
    return;
  }
  // Must run before the Put() calls below, which can only grid widgets that exist.
  MakeCustomWidgets(s);
  Put(Check(s, "customcheck", s.customenab), r, 1, east);
  Put(Caption(s, "namecap", "Name"), r + 1, 0, west);
  Put(s.name, r + 1, 1, east);
  Put(Caption(s, "addcap", "Modbus Address"), r + 2, 0, west);
  Put(s.Add, r + 2, 1, east);
  Put(Caption(s, "portcap", "Comunication port"), r + 3, 0, west);
  Put(s.com_port, r + 3, 1, east);
  Put(s.MyButton, r + 4, 0, west);
  Put(s.LabProfile, r + 4, 1, west);
  // The block closes directly under its last row, as the compact one does.
  Put(Separator(s, "sep"), r + 5, 0, across);
}

void Page3::MakeCustomWidgets(ControllerWidgets& s) {
  if (!Extra(s, s.MyButton)) return;
  Entry(ui_, s.Add, {"-textvariable", s.add_text});
  area_->Join(s.Add);
  Entry(ui_, s.com_port, {"-textvariable", s.port_text});
  area_->Join(s.com_port);
  // The workbook's name, as the gateway reports it: a negative width is a
  // least width, so a long name widens the label (and the window) instead of
  // being cut.
  Make({"ttk::label", s.LabProfile, "-textvariable", s.Profile, "-style", kCaptionStyle, "-anchor",
        "e", "-width", N(-kProfileChars)});
  Make({"ttk::button", s.MyButton, "-text", "Load", "-takefocus", "0", "-command", s.load_cmd});
  if (loading()) SetEnabled(ui_, s.MyButton, false);
  s.extras.insert(s.extras.end(), {s.Add, s.com_port, s.LabProfile});
}

void Page3::_reset_option_menu(const std::vector<std::string>& options, std::optional<int> index) {
  const std::string menu = selector() + ".menu";
  ui_.Call({menu, "delete", "0", "end"});
  for (const auto& text : options)
    ui_.Call({menu, "add", "radiobutton", "-label", text, "-variable", selection_, "-value", text});
  // The index refers to option_list, not to `options`; the two agree because the short menu is the
  // start of the full one. Setting the variable also lays the page out again through the trace;
  // without an index the selection is untouched.
  if (index) ui_.SetVar(selection_, option_list[static_cast<std::size_t>(*index)]);
}

// --- Auto-addressing ---------------------------------------------------------

void Page3::AutoAdress() {
  // Its command would go out between an upload's chunks.
  if (loading()) return;
  const int s = Selection();
  if (s < 1 || s > 3 || !shown_list_) return;
  const int free = firstfree_[static_cast<std::size_t>(s)];
  if (free <= 0 || free >= kNoFreeSlot) {
    ShowError(ui_, "", "Autoaddress not allowed!");
    return;
  }
  const std::size_t first = shown_list_->groups[static_cast<std::size_t>(s)].front();
  const std::string message = WriteWire(UpdateDevice(*shown_list_, first, kEraseNone, free + 1));
  // The command waits its turn on the line behind a poll that may take
  // seconds on a large plant: it goes off the UI thread, with the button
  // disabled until the gateway has answered.
  auto reply = std::make_shared<std::string>();
  PageHost& host = host_;
  const bool started =
      aside_->Run([&host, message, reply] { *reply = host.WriteCmd(message); },
                  [this, reply](std::exception_ptr failure) {
                    if (!loading() && ui_.Call({"winfo", "exists", autoaddress_button()}) == "1")
                      SetEnabled(ui_, autoaddress_button(), true);
                    if (failure) {
                      try {
                        std::rethrow_exception(failure);
                      } catch (const tk::Closing&) {
                      } catch (const FatalError&) {
                      } catch (const std::exception& e) {
                        host_.Console(std::string("autoaddress: ") + e.what());
                      }
                      return;
                    }
                    const auto response = ReadResponse(*reply);
                    if (!response || *response != 0) ShowError(ui_, "", "Error writing command!");
                  });
  if (started) SetEnabled(ui_, autoaddress_button(), false);
}

// --- The apply page's view of the widget sets --------------------------------

WidgetValues Page3::Values(const ControllerWidgets& s) {
  WidgetValues v;
  v.name = EntryText(ui_, s.name);
  v.serial_number = EntryText(ui_, s.serial_number);
  // A variable that cannot be read counts as a real controller, and below as custom settings off.
  v.virt = VarInt(ui_, s.virt, kVirtReal);
  v.customenab = VarInt(ui_, s.customenab, 0);
  v.address = ui_.GetVar(s.add_text).value_or("");
  v.port = ui_.GetVar(s.port_text).value_or("");
  return v;
}

// --- Profile load --------------------------------------------------------------

void Page3::LoadProfile(int position, const std::string& profile_var) {
  // One upload at a time: a second press sends nothing.
  if (loading()) return;
  StopPoll();
  // The next poll writes the controller's profile name again, even when it
  // is the one shown before the load.
  for (auto& group : statusdev_)
    for (auto& set : group)
      if (set->Profile == profile_var) set->shown_profile = kWait;
  ui_.SetVar(profile_var, kWait);

  SetLoading(true);
  load_->Upload(position, [this](std::exception_ptr failure) {
    load_->HideProgress();
    // The poll resumes once, as the upload ends; a tick still armed from
    // before the load does not make a second chain. A close under way keeps
    // it stopped, and the page's controls with it.
    if (!host_.closing()) {
      timer_->Start();
      SetLoading(false);
    }
    // The link's failure goes on as it came: the close it began says why.
    if (failure) std::rethrow_exception(failure);
  });
}

void Page3::SetLoading(bool loading) {
  std::vector<std::string> buttons;
  // Autoaddress comes back when its own command has been answered.
  if (loading || !aside_->busy()) buttons.push_back(autoaddress_button());
  for (auto& group : statusdev_)
    for (auto& set : group) {
      // An erase pop-up open from before the load would send its command
      // between the chunks.
      if (loading && set->winres->open()) set->winres->hidetip();
      buttons.push_back(set->MyButton);  // made with the custom layout, if ever
    }
  for (const std::string& button : buttons)
    if (ui_.Call({"winfo", "exists", button}) == "1") SetEnabled(ui_, button, !loading);
  host_.SetNext(!loading);
  host_.SetPrev(!loading);
}

}  // namespace nivar
