#include "pages/controller_popups.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "link/snapshot.h"
#include "pages/aside_work.h"
#include "pages/host.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "protocol/fatal.h"
#include "tk/ui.h"

namespace nivar {

namespace {

// The tooltip opens this far right of and below the status label's corner.
constexpr int kTipOffsetX = 10;
constexpr int kTipOffsetY = 20;
constexpr int kTipWidthChars = 28;
constexpr int kTipPadX = 1;
constexpr const char* kTipFont = "Helvetica 8";

// The erase pop-up opens right of and above the address label's corner.
constexpr int kEraseOffsetX = 10;
constexpr int kEraseOffsetY = -25;
constexpr int kButtonPadX = 5;
constexpr int kButtonPadY = 3;

std::string N(int v) { return std::to_string(v); }

// Throws when the reply does not begin with a number, as std::stoi does.
int Number(tk::Ui& ui, const Words& words) { return std::stoi(ui.Call(words)); }

// Screen position of the widget's top left corner, shifted by dx and dy. A negative dy moves up: a
// root y of 300 with -25 gives 275.
ScreenPoint Corner(tk::Ui& ui, const std::string& widget, int dx, int dy) {
  return {Number(ui, {"winfo", "rootx", widget}) + dx, Number(ui, {"winfo", "rooty", widget}) + dy};
}

/// The tooltip's width in characters: 28, or more when 28 of the font's
/// characters are narrower than the wrap length, so that no wrapped line is
/// cut at the label's edges.
int TipWidthChars(tk::Ui& ui, const std::string& font, int wrap) {
  // At least 1, because the result is used as a divisor below.
  const int zero = std::max(1, Number(ui, {"font", "measure", font, "0"}));
  // Rounds up: a wrap of 180 pixels with a 5-pixel zero gives 184 / 5 = 36 characters, while a
  // 7-pixel zero gives 26 and the minimum of 28 applies.
  return std::max(kTipWidthChars, (wrap + zero - 1) / zero);
}

/// Runs a Tk call whose failure only means the widget is already gone.
void Quietly(tk::Ui& ui, const Words& words) {
  std::string result, err;
  ui.TryCall(words, &result, &err);
}

}  // namespace

// --- Tooltip -----------------------------------------------------------------

CreateToolTip::CreateToolTip(tk::Ui& ui, std::string widget, std::string text)
    : ui_(ui), widget_(std::move(widget)), text_(std::move(text)), tw_path_(widget_ + ".tip") {
  enter_cmd_ = ui_.NewCommand([this](const Words&) { enter(); });
  leave_cmd_ = ui_.NewCommand([this](const Words&) { leave(); });
  show_cmd_ = ui_.NewCommand([this](const Words&) { showtip(); });
  // Without a leading "+" in the script, bind replaces a script already set on this widget for the
  // same event.
  ui_.Call({"bind", widget_, "<Enter>", enter_cmd_});
  ui_.Call({"bind", widget_, "<Leave>", leave_cmd_});
  ui_.Call({"bind", widget_, "<ButtonPress>", leave_cmd_});
}

CreateToolTip::~CreateToolTip() {
  // The timer goes before its command is deleted, or it could fire into a command that no longer
  // exists.
  if (!id_.empty()) Quietly(ui_, {"after", "cancel", id_});
  if (open_) Quietly(ui_, {"destroy", tw_path_});
  for (const auto& cmd : {enter_cmd_, leave_cmd_, show_cmd_}) {
    try {
      ui_.DeleteCommand(cmd);
    } catch (const std::exception&) {
      // Off the UI thread nothing can be cleaned up; the interpreter goes too.
    }
  }
}

void CreateToolTip::enter() { schedule(); }

void CreateToolTip::leave() {
  unschedule();
  hidetip();
}

void CreateToolTip::schedule() {
  // Drops a timer still pending, so that repeated enter events leave one timer and not several.
  unschedule();
  id_ = ui_.Call({"after", N(waittime), show_cmd_});
}

void CreateToolTip::unschedule() {
  if (id_.empty()) return;
  ui_.Call({"after", "cancel", id_});
  id_.clear();
}

void CreateToolTip::showtip() {
  // The timer has just fired, so its id is spent and there is nothing left to cancel.
  id_.clear();
  if (open_) return;
  const ScreenPoint at = Corner(ui_, widget_, kTipOffsetX, kTipOffsetY);
  ui_.Call({"toplevel", tw_path_});
  // Set as soon as the window exists: if a later call throws, hidetip() or the destructor still
  // destroys it.
  open_ = true;
  ui_.Call({"wm", "overrideredirect", tw_path_, "1"});
  const std::string label = tw_path_ + ".text";
  const std::string width = N(TipWidthChars(ui_, kTipFont, wraplength));
  // text_ is the name of a Tcl variable, not the wording itself, so the label follows the variable
  // while the tip is open.
  ui_.Call({"label", label, "-textvariable", text_, "-justify", "left"});
  ui_.Call({label, "configure", "-background", "#ffffff", "-relief", "solid", "-borderwidth", "1"});
  ui_.Call({label, "configure", "-font", kTipFont, "-wraplength", N(wraplength), "-width", width,
            "-padx", N(kTipPadX)});
  ui_.Call({"pack", label});
  MapOnScreen(ui_, tw_path_, at);
}

void CreateToolTip::hidetip() {
  if (!open_) return;
  open_ = false;
  Quietly(ui_, {"destroy", tw_path_});
}

// --- Memory-erase pop-up -----------------------------------------------------

CreateEraserWin::CreateEraserWin(PageHost& host, std::string widget, std::size_t myid,
                                 std::string entry, std::function<bool()> line_taken)
    : host_(host),
      ui_(host.ui()),
      widget_(std::move(widget)),
      id_(myid),
      entry_(std::move(entry)),
      line_taken_(std::move(line_taken)),
      choise_(ui_.NewName("choise")),
      work_(std::make_unique<AsideWork>(
          [this](std::function<void()> fn) { return ui_.Post(lifetime_, std::move(fn)); })) {
  show_cmd_ = ui_.NewCommand([this](const Words&) { showtip(); });
  close_cmd_ = ui_.NewCommand([this](const Words&) { hidetip(); });
  erase_cmd_ = ui_.NewCommand([this](const Words&) { Erase(); });
  destroy_cmd_ = ui_.NewCommand([this](const Words& args) {
    if (!args.empty()) Destroyed(args[0]);
  });
  ui_.Call({"bind", widget_, "<Button-1>", show_cmd_});
}

CreateEraserWin::~CreateEraserWin() {
  // An erase on the line ends first; what would follow it is dropped.
  work_.reset();
  if (in_flight_) {
    in_flight_ = false;
    try {
      ui_.SetVar(kEraserMutexVar, "0");
    } catch (const std::exception&) {
    }
  }
  hidetip();
  for (const auto& cmd : {show_cmd_, close_cmd_, erase_cmd_, destroy_cmd_}) {
    try {
      ui_.DeleteCommand(cmd);
    } catch (const std::exception&) {
    }
  }
}

std::string CreateEraserWin::section_button(int section) const {
  return window() + ".s" + N(section);
}

void CreateEraserWin::showtip() {
  if (line_taken_ && line_taken_()) return;
  if (ui_.GetVar(kEraserMutexVar).value_or("0") == "1") return;
  ui_.SetVar(kEraserMutexVar, "1");
  tw_ = window();
  const ScreenPoint at = Corner(ui_, widget_, kEraseOffsetX, kEraseOffsetY);
  ui_.Call({"toplevel", tw_, "-borderwidth", "1", "-relief", "solid", "-background", "WHITE"});
  // However the window goes (Close, Erase, or its label destroyed with the
  // page's widget sets), the flag is freed with it.
  ui_.Call({"bind", tw_, "<Destroy>", ui_.MakeList({destroy_cmd_, "%W"})});
  ui_.Call({"wm", "overrideredirect", tw_, "1"});
  ui_.SetVar(choise_, "0");

  const std::string title = tw_ + ".title";
  ui_.Call(
      {"label", title, "-text", "Erase memory", "-font", "Helvetica 12", "-background", "WHITE"});
  ui_.Call({"pack", title});
  const std::pair<const char*, int> mem[] = {{"Device configuration", kEraseConfiguration},
                                             {"Device data recording", kEraseDataRecording}};
  for (const auto& [text, section] : mem) {
    const std::string radio = section_button(section);
    ui_.Call(
        {"ttk::radiobutton", radio, "-text", text, "-variable", choise_, "-value", N(section)});
    ui_.Call({"pack", radio, "-anchor", "w"});
  }
  ui_.Call(
      {"ttk::button", close_button(), "-text", "Close", "-takefocus", "0", "-command", close_cmd_});
  ui_.Call(
      {"pack", close_button(), "-side", "left", "-padx", N(kButtonPadX), "-pady", N(kButtonPadY)});
  ui_.Call(
      {"ttk::button", erase_button(), "-text", "Erase", "-takefocus", "0", "-command", erase_cmd_});
  ui_.Call(
      {"pack", erase_button(), "-side", "right", "-padx", N(kButtonPadX), "-pady", N(kButtonPadY)});
  MapOnScreen(ui_, tw_, at);
}

void CreateEraserWin::Erase() {
  const std::string chosen = ui_.GetVar(choise_).value_or("0");
  const int section = chosen == N(kEraseConfiguration)   ? kEraseConfiguration
                      : chosen == N(kEraseDataRecording) ? kEraseDataRecording
                                                         : 0;
  if (section == 0) return;

  // The pop-up closes whatever happens below: a refused confirmation, a
  // link failure, or the application closing under us.
  struct CloseAfter {
    CreateEraserWin& win;
    ~CloseAfter() { win.hidetip(); }
  } close_after{*this};

  if (!AskOkCancel(ui_, "Nivar", "The section will be erased")) return;
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  if (!list || id_ >= list->records.size()) {
    host_.Console("erase: controller " + N(static_cast<int>(id_) + 1) +
                  " is no longer in the controller list; nothing sent");
    return;
  }
  // The exchange waits its turn on the line (a poll of a large plant may be
  // on it for seconds), so it goes off the UI thread. The pop-up closes at
  // once; no other erase pop-up opens until the gateway has answered.
  const std::string message = WriteWire(UpdateDevice(*list, id_, section, kKeepAddress));
  PageHost& host = host_;
  in_flight_ = work_->Run([&host, message] { host.WriteCmd(message); },
                          [this](std::exception_ptr failure) { Erased(failure); });
}

void CreateEraserWin::Erased(std::exception_ptr failure) {
  in_flight_ = false;
  ui_.SetVar(kEraserMutexVar, "0");
  if (!failure) {
    SetEntryText(ui_, entry_, "");
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const tk::Closing&) {
    // The application is closing and says why.
  } catch (const FatalError&) {
    // The link has raised the application's close.
  } catch (const std::exception& e) {
    host_.Console(std::string("erase: ") + e.what());
  }
}

void CreateEraserWin::hidetip() {
  if (tw_.empty()) return;
  const std::string tw = std::move(tw_);
  tw_.clear();
  Quietly(ui_, {"destroy", tw});
  // Destroyed() has normally freed the flag already; this covers a window
  // that was gone before we got here. An erase on the line keeps it.
  try {
    if (!in_flight_) ui_.SetVar(kEraserMutexVar, "0");
  } catch (const std::exception&) {
  }
}

void CreateEraserWin::Destroyed(const std::string& path) {
  if (path != window()) return;
  tw_.clear();
  if (!in_flight_) ui_.SetVar(kEraserMutexVar, "0");
}

}  // namespace nivar
