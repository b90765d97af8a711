#pragma once
/// The application object: the main window, the navigation bar, the link,
/// the device snapshot and the eight pages, owned in one place so that a test
/// can build a fresh wizard against a simulated gateway.

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/link.h"
#include "link/snapshot.h"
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

/// What a test may replace; the wizard itself takes no settings.
struct AppOptions {
  /// Lists the serial ports (the system's by default).
  PortEnumerator enumerate = EnumerateSerialPorts;
  /// The PC's clock (the system clock by default).
  std::function<std::time_t()> now;
  /// The exits' waits (a real sleep by default).
  std::function<void(std::chrono::milliseconds)> sleep;
  /// Diagnostic console ("fail", "Fail thread"); stderr by default.
  ConsoleSink console;
};

/// The link and the snapshot, and the USB half of start-up: finding the
/// gateway's port and the six initial reads. Tk takes about 100 ms to start,
/// nearly as long as the reads, so the wizard begins the reads on a thread of
/// their own before it creates its window (`Begin`) and the App waits for
/// them before the first page is built. A fatal link error on that thread is
/// held and shown by the App once the window exists.
class UsbStart {
 public:
  explicit UsbStart(AppOptions options);
  ~UsbStart();
  UsbStart(const UsbStart&) = delete;
  UsbStart& operator=(const UsbStart&) = delete;

  /// Starts the port search and the reads on a thread of their own.
  static std::unique_ptr<UsbStart> Begin(AppOptions options);

  /// Runs the port search and the reads on the calling thread, unless Begin
  /// started them; then waits for that thread. Idempotent.
  void Finish();

  /// After Finish: the fatal message raised during the reads, if any.
  std::optional<std::string> fatal() const;

  /// From now on fatal link errors go to `hook` (the App's CloseForError).
  void Attach(FatalHook hook);

  Link& link() { return link_; }
  DeviceSnapshot& snap() { return snap_; }

 private:
  void Read();
  void Raise(const std::string& message);

  AppOptions options_;
  mutable std::mutex mu_;
  FatalHook target_;
  std::optional<std::string> fatal_;
  Link link_;
  DeviceSnapshot snap_;
  std::thread thread_;
  bool done_ = false;
};

class App {
 public:
  using Options = AppOptions;

  /// `usb` carries reads begun before the window (UsbStart::Begin); without
  /// it Start runs them itself.
  App(tk::Ui& ui, Options options, std::unique_ptr<UsbStart> usb = nullptr);
  ~App();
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

  // The three ways out.
  void ask_quit();
  /// Shows `text` as a warning and ends the application. Any thread.
  void CloseForAction(const std::string& text);
  /// Shows `text` as an error and ends the application. Any thread; the box
  /// and the close run once on the UI thread even when two errors race.
  void CloseForError(const std::string& text);
  /// True once a close has begun.
  bool closing() const { return closing_.load(); }

  /// Enables or disables a navigation button (disabled is also invisible).
  void SetNext(bool enabled);
  void SetPrev(bool enabled);

  /// The PC's clock, as the pages read it.
  std::time_t Now() const;
  /// Writes a diagnostic line to the console.
  void Console(const std::string& line) const { options_.console(line); }
  /// Sends one command message and returns the reply text.
  std::string WriteCmd(std::string_view message) { return link.WriteCmd(message); }

  tk::Ui& ui;

 private:
  std::unique_ptr<UsbStart> usb_;  // owns the link and the snapshot

 public:
  Link& link;  // link.ser is the serial port object
  DeviceSnapshot& snap;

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

  /// The icon file written at start-up (removed when the application ends).
  const std::string& icon_path() const { return icon_path_; }

 private:
  enum class CloseKind { kAction, kError };
  void Close(const std::string& text, CloseKind kind);
  void StopAllThreads();
  void WriteIcon();
  void ConfigureStyles();
  void BuildWindow();

  Options options_;
  std::atomic<bool> closing_{false};
  std::string icon_path_;
};

/// The 16x16 blank window icon in the Windows icon format (1406 bytes).
std::string BlankIcon();

}  // namespace nivar
