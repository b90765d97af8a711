#pragma once
/// The application object: the main window, the navigation bar, the link,
/// the device snapshot and the eight pages, owned in one place so that a test
/// can build a fresh wizard against a simulated gateway. The pages see it
/// through PageHost.

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_options.h"
#include "app/usb_start.h"
#include "app/window_fit.h"
#include "link/link.h"
#include "link/ws_link.h"
#include "pages/host.h"
#include "tk/ui.h"

namespace nivar {

class PageS;
class PageLogin;
class Page1;
class Page2;
class Page3;
class Page4;
class Page5;
class Page6;
class DraftKeeper;

class App : public PageHost {
 public:
  using Options = AppOptions;

  /// `usb` carries reads begun before the window (UsbStart::Begin); without
  /// it Start runs them itself.
  App(tk::Ui& ui, Options options, std::unique_ptr<UsbStart> usb = nullptr);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// Start-up up to the event loop: styles, window, navigation bar, the USB
  /// link and the snapshot read, the pages and the first page. Returns false
  /// when a fatal error closed the application during start-up.
  bool Start();
  /// Start() and then the event loop until the main window is gone.
  void Run();

  // Navigation (the Next and Prev buttons).
  void nextb();
  void prevb();

  // The ways out.
  void ask_quit();
  /// A stop signal came (StopSignals: Ctrl-C, a logout, a closed terminal):
  /// ends the application as a quit does, at once and without asking (the
  /// draft written, the timers stopped, the window ended). A close whose box
  /// is up ends with its box; one during start-up ends when Start gets past
  /// the start-up reads. Any thread; the end runs on the UI thread.
  void EndOnSignal();
  /// Shows `text` as a warning and ends the application. Any thread; the
  /// box and the close run once, on the UI thread. Throws tk::Closing.
  [[noreturn]] void CloseForAction(const std::string& text) override;
  /// Shows `text` as an error and ends the application, like CloseForAction.
  [[noreturn]] void CloseForError(const std::string& text) override;
  bool closing() const override { return closing_.load(); }

  // PageHost.
  tk::Ui& ui() override { return ui_; }
  const std::string& main_frame() const override { return frame; }
  /// Refused (tk::Closing) once a close has begun.
  std::string WriteCmd(std::string_view message) override;
  std::string ReadControllerList() override;
  bool usb() const override { return link_ && link_->kind() == LinkKind::kUsb; }
  std::string port_problem() const override;
  DeviceSnapshot& snap() override { return usb_->snap(); }
  const std::string& selected_address() const override { return IPselected; }
  LoginResult Login(const std::string& name, const std::string& password) override;
  void SetNext(bool enabled) override;
  void SetPrev(bool enabled) override;
  std::time_t Now() const override;
  const PagePeriods& periods() const override { return options_.periods; }
  void Console(const std::string& line) override { options_.console(line); }
  SessionRecord& session() override { return *options_.session; }
  std::string link_address() const override;
  void PagesWritten() override;

  /// Puts `link` in place of the one Start chose (tests give the network
  /// way exchanges of their own). UI thread, while no page's timer runs.
  void UseLink(std::unique_ptr<Link> link);

 private:
  tk::Ui& ui_;
  Options options_;
  std::unique_ptr<UsbStart> usb_;  // the start-up reads and the snapshot
  // The way to the gateway, chosen once in Start: the USB link when a port
  // opened, otherwise the network link. Destroyed before usb_, which takes
  // the USB link's fatal errors.
  std::unique_ptr<Link> link_;
  WsLink* network_ = nullptr;  // link_ on the network way, for the login

 public:
  // Widget paths.
  const std::string root = ".";
  const std::string frame = ".f";
  const std::string navigation = ".f.nav";
  const std::string b1 = ".f.nav.next";
  const std::string b2 = ".f.nav.prev";
  /// Tk variable "mutex": one memory-erase pop-up at a time.
  const std::string mutex = "mutex";

  int visible = 0;
  std::string IPselected;

  std::unique_ptr<PageS> pS;
  std::unique_ptr<PageLogin> plog;
  std::unique_ptr<Page1> p1;
  std::unique_ptr<Page2> p2;
  std::unique_ptr<Page3> p3;
  std::unique_ptr<Page4> p4;
  std::unique_ptr<Page5> p5;
  std::unique_ptr<Page6> p6;
  /// The installer's unwritten edits on disk, per gateway.
  std::unique_ptr<DraftKeeper> drafts;

  /// The icon file written at start-up (removed when the application ends).
  const std::string& icon_path() const { return icon_path_; }

 private:
  enum class CloseKind { kAction, kError };
  [[noreturn]] void Close(const std::string& text, CloseKind kind);
  /// The close on the UI thread: the box, the stop flags, the wait, the end
  /// of the window.
  void FinishClose(const std::string& text, CloseKind kind);
  /// Sets the three stop flags; false when the pages do not exist yet.
  bool StopTimers();
  /// The quit once decided: the draft, the timers, the window. `at_once`
  /// leaves out the pauses that let the gateway's last answers in (the
  /// destructor still waits the timer threads out).
  void Quit(bool at_once);
  /// EndOnSignal's work on the UI thread.
  void EndForSignal();
  /// Runs one exchange unless a close has begun; a link failure met while
  /// closing ends the caller like the close itself (tk::Closing).
  template <typename Fn>
  std::string Exchange(Fn&& exchange);
  void ConfigureStyles();
  void BuildWindow();
  void ShowFirstPage();
  /// The gateway's snapshot is read: offers its draft, if any, then shows
  /// the plant page (at once, or after the installer's choice).
  void EnterGateway();
  void ShowPlantPage();

  std::atomic<bool> closing_{false};
  bool started_ = false;    // Start has reached the event loop; UI thread
  bool signalled_ = false;  // a stop signal asked for the end; UI thread
  std::string icon_path_;
  std::unique_ptr<WindowFit> fit_;  // the main window's size
  // Last member: the close posted from a timer thread never runs on a
  // destroyed App.
  tk::Lifetime lifetime_;
};

}  // namespace nivar
