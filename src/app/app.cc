#include "app/app.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/blank_icon.h"
#include "app/screen_scaling.h"
#include "pages/draft_keeper.h"
#include "pages/draft_pages.h"
#include "pages/network_login.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "pages/styles.h"
#include "pages/widgets.h"

namespace nivar {

namespace {

constexpr const char* kTitle = "NIVAR V1091R03";
// The window's starting size; it starts larger when a page needs more.
constexpr WindowSize kGeometry{305, 690};
constexpr const char* kIconImage = "nivar_icon";
constexpr std::chrono::seconds kActionWait{1};
constexpr std::chrono::seconds kErrorWait{2};
constexpr std::chrono::seconds kQuitWait{1};
constexpr std::chrono::seconds kControllerPollWait{3};
constexpr const char* kNoLink =
    "no link to the gateway: no USB port is open and no network link is set";

}  // namespace

App::App(tk::Ui& ui, Options options, std::unique_ptr<UsbStart> usb)
    : ui_(ui),
      options_(WithDefaults(std::move(options))),
      usb_(usb ? std::move(usb) : std::make_unique<UsbStart>(options_)) {
  // One record for the whole session, the start-up reads included.
  options_.session = usb_->session();
}

App::~App() {
  // Timer threads may still be finishing a tick; wait them out before the
  // pages (and their widgets' owner) go away. A tick that fails now must not
  // reach this App's close.
  usb_->Attach(nullptr);
  if (p1) p1->ShutdownTimer();
  if (p2) p2->ShutdownTimer();
  if (p3) p3->ShutdownTimer();
  // The keeper reads the pages; it goes first.
  drafts.reset();
  // Each page removes its own widgets, commands and traces.
  p6.reset();
  p5.reset();
  p4.reset();
  p3.reset();
  p2.reset();
  p1.reset();
  plog.reset();
  pS.reset();
  fit_.reset();
  if (!icon_path_.empty()) {
    // The path is UTF-8; the temporary folder may be under a user name
    // with letters beyond ASCII.
    std::error_code ignored;
    std::filesystem::remove(
        std::filesystem::path(std::u8string(icon_path_.begin(), icon_path_.end())), ignored);
  }
}

std::time_t App::Now() const { return options_.now(); }

template <typename Fn>
std::string App::Exchange(Fn&& exchange) {
  if (closing_) throw tk::Closing{};
  try {
    return exchange();
  } catch (const FatalError&) {
    // A link that failed once stays failed and throws without raising the
    // error again; the close it raised the first time is under way.
    if (closing_) throw tk::Closing{};
    throw;
  }
}

std::string App::WriteCmd(std::string_view message) {
  return Exchange([&] {
    if (!link_) throw NoLinkError(kNoLink);
    snap().freshness.Sent(message);
    return link_->WriteCmd(message);
  });
}

std::string App::link_address() const {
  // Before the login the network way has no address of its own yet.
  return usb() ? link_->address() : IPselected;
}

std::string App::port_problem() const {
  const auto problem = usb_->port_problem();
  return problem ? problem->message : "";
}

LoginResult App::Login(const std::string& name, const std::string& password) {
  if (!network_) return PageHost::Login(name, password);
  return LoginOverNetwork(*network_, IPselected, name, password, snap());
}

std::string App::ReadControllerList() {
  return Exchange([&] {
    if (!link_) throw NoLinkError(kNoLink);
    return link_->ReadControllerList();
  });
}

void App::UseLink(std::unique_ptr<Link> link) {
  link_ = std::move(link);
  network_ = nullptr;  // a link of the test's own has no login
}

void App::ConfigureStyles() {
  const std::string bw = std::to_string(buttonwidth);
  ui_.Call({"ttk::style", "theme", "use", "alt"});
  ui_.Call({"ttk::style", "configure", kFrameStyle, "-background", "white"});
  ui_.Call({"ttk::style", "configure", kButtonStyle, "-width", bw, "-font", "Helvetica 12",
            "-borderwidth", "0"});
  ui_.Call({"ttk::style", "map", kButtonStyle, "-foreground",
            ui_.MakeList({"!pressed", "WHITE", "pressed", "WHITE"}), "-background",
            ui_.MakeList({"disabled", "WHITE", "!pressed", "orange", "pressed", "#ffd382"})});
  ui_.Call({"ttk::style", "configure", kEntryStyle, "-font", "Helvetica 10"});
  ui_.Call({"ttk::style", "configure", kRadiobuttonStyle, "-background", "WHITE"});
  ui_.Call({"ttk::style", "configure", kCheckbuttonStyle, "-background", "WHITE"});
  ui_.Call({"ttk::style", "configure", kTitleStyle, "-foreground", "BLACK", "-background", "WHITE",
            "-width", bw, "-font", "Helvetica 12", "-borderwidth", "0", "-anchor", "center"});
  ui_.Call({"ttk::style", "configure", kLinkStyle, "-foreground", "BLUE", "-background", "WHITE",
            "-font", "Helvetica 10", "-anchor", "w", "-width", "18"});
  ui_.Call({"ttk::style", "configure", kInvalidStyle, "-foreground", "WHITE", "-background", "RED",
            "-font", "Helvetica 10"});
  ui_.Call({"ttk::style", "configure", kCaptionStyle, "-foreground", "BLACK", "-background",
            "WHITE", "-font", "Helvetica 10", "-anchor", "w", "-width", "18"});
}

void App::BuildWindow() {
  fit_ = std::make_unique<WindowFit>(ui_, root, frame, navigation, kGeometry);
  ui_.Call({"wm", "resizable", root, "1", "1"});
  ui_.Call({root, "configure", "-background", "white"});
  // X11 window managers take the icon as an image; the blank icon is fully
  // transparent, which an empty photo image is.
  ui_.Call({"image", "create", "photo", kIconImage, "-width", "16", "-height", "16"});
  ui_.Call({"wm", "iconphoto", root, "-default", kIconImage});
  ui_.Call({"wm", "title", root, kTitle});

  ui_.Call({"ttk::frame", frame});
  ui_.Call({"ttk::frame", navigation});
  const std::string next_cmd = ui_.NewCommand([this](const Words&) { nextb(); });
  const std::string prev_cmd = ui_.NewCommand([this](const Words&) { prevb(); });
  ui_.Call({"ttk::button", b1, "-text", "Next", "-command", next_cmd, "-takefocus", "0"});
  ui_.Call({"ttk::button", b2, "-text", "Prev", "-command", prev_cmd, "-takefocus", "0"});
  Grid(ui_, b1, {"-row", "0", "-column", "1", "-padx", std::to_string(colpadx)});
  Grid(ui_, b2, {"-row", "0", "-column", "0", "-padx", std::to_string(colpadx)});
  Grid(ui_, navigation, {"-row", "0", "-column", "0"});
}

bool App::Start() {
  icon_path_ = WriteBlankIconFile();
  // Before any font is measured: points to pixels as the monitor has them.
  MatchScalingToMonitor(ui_, root);
  ConfigureStyles();
  BuildWindow();
  ui_.SetVar(mutex, "0");

  // The reads began before the window when main started them; otherwise
  // they run here. Either way the window is not drawn before they end.
  usb_->Finish();
  // The way is chosen here, once: the USB port start-up opened, or else the
  // network link that the login page opens.
  if (auto usb = usb_->TakeOpenLink()) {
    link_ = std::move(usb);
  } else {
    auto network = std::make_unique<WsLink>();
    network->set_observer(
        [session = options_.session](std::string_view direction, std::string_view text) {
          session->log().Add("network", direction, text);
        });
    network_ = network.get();
    link_ = std::move(network);
  }
  if (usb()) SetPrev(false);
  try {
    if (auto fatal = usb_->fatal()) CloseForError(*fatal);
  } catch (const tk::Closing&) {
    return false;
  }
  usb_->Attach([this](const std::string& m) { CloseForError(m); });

  pS = std::make_unique<PageS>(*this, OpenInBrowser,
                               options_.browse_network ? options_.browse : BrowseStarter{});
  plog = std::make_unique<PageLogin>(*this);
  p1 = std::make_unique<Page1>(*this);
  p2 = std::make_unique<Page2>(*this);
  p3 = std::make_unique<Page3>(*this);
  p4 = std::make_unique<Page4>(*this);
  p5 = std::make_unique<Page5>(*this);
  p6 = std::make_unique<Page6>(*this, *p2, *p3, *p4, *p5);
  drafts = std::make_unique<DraftKeeper>(*this, DraftPages(*this, *p1, *p2, *p3, *p4, *p5),
                                         options_.drafts_root);

  // The plant page's first status poll runs inside its show: a link that
  // fails there closes the application before the event loop. A draft for
  // this gateway is offered before that page, once the window is up.
  bool offer = false;
  try {
    if (usb()) {
      offer = drafts->Connect();
      if (!offer) ShowPlantPage();
    } else {
      visible = pS->show();
    }
  } catch (const tk::Closing&) {
    return false;
  } catch (const FatalError&) {
    return false;
  }
  if (closing_) return false;

  Grid(ui_, frame, {"-row", "0", "-column", "0"});
  const std::string quit_cmd = ui_.NewCommand([this](const Words&) { ask_quit(); });
  ui_.Call({"wm", "protocol", root, "WM_DELETE_WINDOW", quit_cmd});
  fit_->Start({pS->path(), plog->path(), p1->path(), p2->path(), p3->path(), p4->path(), p5->path(),
               p6->path()});
  fit_->Show();
  started_ = true;
  if (signalled_) {
    // A signal came during start-up: it ends the wizard now.
    Quit(/*at_once=*/true);
    return false;
  }
  if (offer) {
    try {
      drafts->Offer([this] { ShowPlantPage(); });
    } catch (const tk::Closing&) {
      return false;
    } catch (const FatalError&) {
      return false;
    }
  }
  return !closing_;
}

void App::EnterGateway() {
  if (drafts->Connect()) {
    drafts->Offer([this] { ShowPlantPage(); });
  } else {
    ShowPlantPage();
  }
}

void App::ShowPlantPage() {
  visible = p1->show();
  drafts->Shown(visible);
}

void App::PagesWritten() {
  if (drafts) drafts->Written();
}

void App::Run() {
  if (Start()) ui_.MainLoop();
}

void App::SetNext(bool enabled) { SetEnabled(ui_, b1, enabled); }
void App::SetPrev(bool enabled) { SetEnabled(ui_, b2, enabled); }

void App::nextb() {
  switch (visible) {
    case 0:
      IPselected = pS->hide();
      if (!IPselected.empty()) {
        visible = plog->show();
        if (visible == 1) EnterGateway();
        // The login failed (the login page said why): back to the selection
        // as it was, so Next tries the same gateway again.
        if (visible == 0) pS->Resume();
      }
      // Without an address the selection page has said what is missing.
      break;
    case -1:
      if (plog->hide()) EnterGateway();
      break;
    case 1:
      if (p1->hide(Page1::Direction::kFort)) visible = p2->show();
      break;
    case 2:
      p2->hide();
      visible = p3->show();
      break;
    case 3:
      p3->hide();
      visible = p4->show();
      break;
    case 4:
      if (p4->hide()) {
        visible = p5->show();
        if (visible != 5) visible = p6->show();
      }
      break;
    case 5:
      if (p5->hide()) visible = p6->show();
      break;
    default:
      return;
  }
  drafts->Shown(visible);
}

void App::prevb() {
  if (!usb()) {
    if (visible == -1) {
      plog->hidenops();
      visible = pS->show();
    }
    if (visible == 1) {
      // What is typed for this gateway is kept before the pages empty.
      drafts->Disconnect();
      visible = pS->show();
      p1->hide(Page1::Direction::kBack);
      p3->Clean();
    }
  }
  switch (visible) {
    case 2:
      p2->hide();
      visible = p1->show();
      break;
    case 3:
      p3->hide();
      visible = p2->show();
      break;
    case 4:
      if (p4->hide()) visible = p3->show();
      break;
    case 5:
      if (p5->hide()) visible = p4->show();
      break;
    case 6:
      p6->hide();
      visible = p5->show();
      if (visible != 5) visible = p4->show();
      break;
    default:
      return;
  }
  drafts->Shown(visible);
}

bool App::StopTimers() {
  if (!p1 || !p2 || !p3) return false;
  p1->StopThreads();
  p2->StopThreads();
  p3->StopThreads();
  return true;
}

void App::Quit(bool at_once) {
  if (closing_.exchange(true)) return;
  // What was typed in the last moment is kept too.
  if (drafts) drafts->Flush();
  p1->StopThreads();
  p2->StopThreads();
  if (!p3->stop_threads()) {
    p3->StopThreads();
    if (!at_once) options_.sleep(kControllerPollWait);
  }
  if (!at_once) options_.sleep(kQuitWait);
  ui_.Shutdown();
}

void App::ask_quit() {
  if (closing_) return;
  const auto quit = [this] { Quit(/*at_once=*/false); };
  // A write under way is the apply page's to stop: it asks, ends the write
  // after the exchange on the line, says what went out, then quits.
  if (p6 && p6->writing()) return p6->CloseDuringWrite(quit);
  bool ok = false;
  try {
    ok = AskOkCancel(ui_, "Nivar", "The application will be closed");
  } catch (const tk::TclError&) {
    // A stop signal ended the application while the question was up.
    if (ui_.MainWindowExists()) throw;
  }
  if (ok) quit();
}

void App::EndOnSignal() {
  ui_.Post(lifetime_, [this] { EndForSignal(); });
}

void App::EndForSignal() {
  signalled_ = true;
  if (closing_) {
    // A close is under way, its box perhaps up: ending the window ends the
    // box's wait, and the close goes on from there without its pause.
    ui_.Shutdown();
    return;
  }
  // Start ends it once the window and the pages are there.
  if (!started_) return;
  // No question, not even during a write: the write stops after the
  // exchange on the line when the apply page goes, and nothing more is sent
  // (WriteCmd refuses once the close began).
  Quit(/*at_once=*/true);
}

void App::CloseForAction(const std::string& text) { Close(text, CloseKind::kAction); }

void App::CloseForError(const std::string& text) { Close(text, CloseKind::kError); }

void App::Close(const std::string& text, CloseKind kind) {
  // The first close wins; a second fatal error, or a button pressed while the
  // box is up, ends its own action here.
  if (closing_.exchange(true)) throw tk::Closing{};
  // From here no timer re-arms and no exchange goes out (WriteCmd refuses).
  StopTimers();
  if (ui_.IsUiThread()) {
    FinishClose(text, kind);
  } else {
    // A timer thread hit the error: the box and the end of the window belong
    // to the UI thread.
    ui_.Post(lifetime_, [this, text, kind] { FinishClose(text, kind); });
  }
  throw tk::Closing{};
}

void App::FinishClose(const std::string& text, CloseKind kind) {
  // A close during start-up comes before the window was ever drawn. The box
  // must not end up under it when the window maps behind it (without a
  // window manager nothing keeps a dialog above its parent), so the window
  // stays unmapped: it is destroyed right after the box anyway.
  if (!started_) ui_.Call({"wm", "withdraw", root});
  // The link is gone, not the installer's work: what the pages hold is
  // kept for the next connection to this gateway.
  if (drafts) drafts->Flush();
  try {
    if (kind == CloseKind::kAction) {
      ShowWarning(ui_, "Warning", text);
    } else {
      ShowError(ui_, "Error", text);
    }
  } catch (const tk::TclError&) {
    // A stop signal ended the window under the box; the box fails on its
    // way out (its grab is gone with the application), and that is its end.
    if (ui_.MainWindowExists()) throw;
  }
  if (!StopTimers()) Console("Fail thread");
  // A stop signal ended the box: no pause before the end.
  if (!signalled_) options_.sleep(kind == CloseKind::kAction ? kActionWait : kErrorWait);
  ui_.Shutdown();
}

}  // namespace nivar
