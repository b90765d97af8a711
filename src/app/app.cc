#include "app/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/placeholders.h"
#include "pages/widgets.h"

namespace nivar {

namespace {

constexpr const char* kTitle = "NIVAR V1091R03";
constexpr const char* kGeometry = "305x690";
constexpr const char* kIconImage = "nivar_icon";
constexpr std::chrono::seconds kActionWait{1};
constexpr std::chrono::seconds kErrorWait{2};
constexpr std::chrono::seconds kQuitWait{1};
constexpr std::chrono::seconds kControllerPollWait{3};

// ICO layout: 6-byte header, one 16-byte directory entry, then the image: a
// 40-byte bitmap header, 256 palette entries of 4 bytes, 16x16 pixels of one
// byte and a 1-bit transparency mask of 16 rows padded to 4 bytes.
constexpr std::size_t kIconHeader = 6, kIconEntry = 16, kBitmapHeader = 40, kPalette = 256 * 4,
                      kPixels = 16 * 16, kMask = 16 * 4;

void Put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::size_t at, unsigned v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

}  // namespace

std::string BlankIcon() {
  const std::size_t image = kBitmapHeader + kPalette + kPixels + kMask;
  std::string ico(kIconHeader + kIconEntry + image, '\0');
  Put16(ico, 2, 1);  // type: icon
  Put16(ico, 4, 1);  // one image
  std::size_t e = kIconHeader;
  ico[e] = 16;      // width
  ico[e + 1] = 16;  // height
  // colour count 0 (256), reserved 0
  Put16(ico, e + 4, 1);  // planes
  Put16(ico, e + 6, 8);  // bits per pixel
  Put32(ico, e + 8, static_cast<unsigned>(image));
  Put32(ico, e + 12, static_cast<unsigned>(kIconHeader + kIconEntry));
  std::size_t b = kIconHeader + kIconEntry;
  Put32(ico, b, kBitmapHeader);
  Put32(ico, b + 4, 16);
  Put32(ico, b + 8, 32);  // XOR image and mask stacked
  Put16(ico, b + 12, 1);
  Put16(ico, b + 14, 8);
  Put32(ico, b + 20, static_cast<unsigned>(kPixels + kMask));
  // Palette and pixels stay zero (black); every mask bit is set (transparent).
  for (std::size_t i = ico.size() - kMask; i < ico.size(); ++i) ico[i] = static_cast<char>(0xFF);
  return ico;
}

namespace {

AppOptions WithDefaults(AppOptions o) {
  if (!o.enumerate) o.enumerate = EnumerateSerialPorts;
  if (!o.now) o.now = [] { return std::time(nullptr); };
  if (!o.sleep) o.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!o.console) o.console = WriteConsole;
  return o;
}

}  // namespace

UsbStart::UsbStart(AppOptions options)
    : options_(WithDefaults(std::move(options))),
      link_([this](const std::string& m) { Raise(m); }, options_.console) {}

UsbStart::~UsbStart() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<UsbStart> UsbStart::Begin(AppOptions options) {
  auto usb = std::make_unique<UsbStart>(std::move(options));
  usb->thread_ = std::thread([p = usb.get()] { p->Read(); });
  return usb;
}

void UsbStart::Finish() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (!done_) {
    Read();
  }
  done_ = true;
}

void UsbStart::Read() {
  if (!link_.ser.InitSerial(options_.enumerate)) return;
  try {
    ReadDeviceUSB(link_.ser, snap_, [this](const std::string& m) { Raise(m); }, nullptr,
                  options_.now);
  } catch (const FatalError&) {
    return;  // held in fatal_, or already sent to the App
  }
  if (!snap_.set()) {
    // The gateway did not answer the plant-information read: there is
    // nothing the pages could show.
    Raise("Fatal Error 2");
  }
}

void UsbStart::Raise(const std::string& message) {
  FatalHook target;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!target_) {
      if (!fatal_) fatal_ = message;
      return;
    }
    target = target_;
  }
  target(message);
}

std::optional<std::string> UsbStart::fatal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fatal_;
}

void UsbStart::Attach(FatalHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  target_ = std::move(hook);
}

App::App(tk::Ui& ui_in, Options options, std::unique_ptr<UsbStart> usb)
    : ui(ui_in),
      usb_(usb ? std::move(usb) : std::make_unique<UsbStart>(options)),
      link(usb_->link()),
      snap(usb_->snap()),
      options_(WithDefaults(std::move(options))) {}

App::~App() {
  // Timer threads may still be finishing a tick; wait them out before the
  // pages (and their widgets' owner) go away.
  if (p1) p1->ShutdownTimer();
  if (p2) p2->ShutdownTimer();
  if (p3) p3->ShutdownTimer();
  if (!icon_path_.empty()) std::remove(icon_path_.c_str());
}

std::time_t App::Now() const { return options_.now(); }

void App::WriteIcon() {
  std::string dir = std::filesystem::temp_directory_path().string();
  std::string path = dir + "/nivar-icon-XXXXXX.ico";
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return;
  const std::string ico = BlankIcon();
  const bool ok = ::write(fd, ico.data(), ico.size()) == static_cast<ssize_t>(ico.size());
  ::close(fd);
  if (ok) icon_path_ = path;
}

void App::ConfigureStyles() {
  const std::string bw = std::to_string(buttonwidth);
  ui.Call({"ttk::style", "theme", "use", "alt"});
  ui.Call({"ttk::style", "configure", "TFrame", "-background", "white"});
  ui.Call({"ttk::style", "configure", "TButton", "-width", bw, "-font", "Helvetica 12",
           "-borderwidth", "0"});
  ui.Call({"ttk::style", "map", "TButton", "-foreground",
           ui.MakeList({"!pressed", "WHITE", "pressed", "WHITE"}), "-background",
           ui.MakeList({"disabled", "WHITE", "!pressed", "orange", "pressed", "#ffd382"})});
  ui.Call({"ttk::style", "configure", "TEntry", "-font", "Helvetica 10"});
  ui.Call({"ttk::style", "configure", "TRadiobutton", "-background", "WHITE"});
  ui.Call({"ttk::style", "configure", "TCheckbutton", "-background", "WHITE"});
  ui.Call({"ttk::style", "configure", "TLabel", "-foreground", "BLACK", "-background", "WHITE",
           "-width", bw, "-font", "Helvetica 12", "-borderwidth", "0", "-anchor", "center"});
  ui.Call({"ttk::style", "configure", "B.TLabel", "-foreground", "BLUE", "-background", "WHITE",
           "-font", "Helvetica 10", "-anchor", "w", "-width", "18"});
  ui.Call({"ttk::style", "configure", "R.TLabel", "-foreground", "WHITE", "-background", "RED",
           "-font", "Helvetica 10"});
  ui.Call({"ttk::style", "configure", "Bk.TLabel", "-foreground", "BLACK", "-background",
           "WHITE", "-font", "Helvetica 10", "-anchor", "w", "-width", "18"});
}

void App::BuildWindow() {
  ui.Call({"wm", "geometry", root, kGeometry});
  ui.Call({"wm", "resizable", root, "1", "1"});
  ui.Call({root, "configure", "-background", "white"});
  // X11 window managers take the icon as an image; the blank icon is fully
  // transparent, which an empty photo image is.
  ui.Call({"image", "create", "photo", kIconImage, "-width", "16", "-height", "16"});
  ui.Call({"wm", "iconphoto", root, "-default", kIconImage});
  ui.Call({"wm", "title", root, kTitle});

  ui.Call({"ttk::frame", frame});
  ui.Call({"ttk::frame", navigation});
  const std::string next_cmd = ui.NewCommand([this](const Words&) { nextb(); });
  const std::string prev_cmd = ui.NewCommand([this](const Words&) { prevb(); });
  ui.Call({"ttk::button", b1, "-text", "Next", "-command", next_cmd, "-takefocus", "0"});
  ui.Call({"ttk::button", b2, "-text", "Prev", "-command", prev_cmd, "-takefocus", "0"});
  Grid(ui, b1, {"-row", "0", "-column", "1", "-padx", std::to_string(colpadx)});
  Grid(ui, b2, {"-row", "0", "-column", "0", "-padx", std::to_string(colpadx)});
  Grid(ui, navigation, {"-row", "0", "-column", "0"});
}

bool App::Start() {
  WriteIcon();
  ConfigureStyles();
  BuildWindow();
  ui.SetVar(mutex, "0");

  // The reads began before the window when main started them; otherwise
  // they run here. Either way the window is not drawn before they end.
  usb_->Finish();
  if (link.ser.is_open()) SetPrev(false);
  if (auto fatal = usb_->fatal()) {
    CloseForError(*fatal);
    return false;
  }
  usb_->Attach([this](const std::string& m) { CloseForError(m); });

  pS = std::make_unique<PageS>(*this);
  plog = std::make_unique<PageLogin>(*this);
  p1 = std::make_unique<Page1>(*this);
  p2 = std::make_unique<Page2>(*this);
  p3 = std::make_unique<Page3>(*this);
  p4 = std::make_unique<Page4>(*this);
  p5 = std::make_unique<Page5>(*this);
  p6 = std::make_unique<Page6>(*this);

  try {
    visible = link.ser.is_open() ? p1->show() : pS->show();
  } catch (const FatalError&) {
    return false;
  }
  if (closing_) return false;

  Grid(ui, frame, {"-row", "0", "-column", "0"});
  const std::string quit_cmd = ui.NewCommand([this](const Words&) { ask_quit(); });
  ui.Call({"wm", "protocol", root, "WM_DELETE_WINDOW", quit_cmd});
  return true;
}

void App::Run() {
  if (Start()) ui.MainLoop();
}

void App::SetNext(bool enabled) { SetEnabled(ui, b1, enabled); }
void App::SetPrev(bool enabled) { SetEnabled(ui, b2, enabled); }

void App::nextb() {
  switch (visible) {
    case 0:
      IPselected = pS->hide();
      if (!IPselected.empty()) {
        visible = plog->show();
        if (visible == 1) p1->show();
      } else {
        ShowWarning(ui, "Warning", "Select a device!");
      }
      break;
    case -1:
      if (plog->hide()) visible = p1->show();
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
      break;
  }
}

void App::prevb() {
  if (!link.ser.is_open()) {
    if (visible == -1) {
      plog->hidenops();
      visible = pS->show();
    }
    if (visible == 1) {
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
      break;
  }
}

void App::StopAllThreads() {
  if (!p1 || !p2 || !p3) {
    Console("Fail thread");
    return;
  }
  p1->StopThreads();
  p2->StopThreads();
  p3->StopThreads();
}

void App::ask_quit() {
  if (closing_) return;
  if (!AskOkCancel(ui, "Nivar", "The application will be closed")) return;
  closing_ = true;
  p1->StopThreads();
  p2->StopThreads();
  if (!p3->stop_threads()) {
    p3->StopThreads();
    options_.sleep(kControllerPollWait);
  }
  options_.sleep(kQuitWait);
  ui.Shutdown();
}

void App::CloseForAction(const std::string& text) { Close(text, CloseKind::kAction); }

void App::CloseForError(const std::string& text) { Close(text, CloseKind::kError); }

void App::Close(const std::string& text, CloseKind kind) {
  if (!ui.IsUiThread()) {
    // A timer thread hit the error: the box and the end of the window belong
    // to the UI thread. The caller goes on to fail its own tick.
    ui.Post([this, text, kind] { Close(text, kind); });
    return;
  }
  if (closing_.exchange(true)) return;
  if (kind == CloseKind::kAction) {
    ShowWarning(ui, "Warning", text);
  } else {
    ShowError(ui, "Error", text);
  }
  StopAllThreads();
  options_.sleep(kind == CloseKind::kAction ? kActionWait : kErrorWait);
  ui.Shutdown();
}

}  // namespace nivar
