#pragma once
/// Pages whose full behaviour comes with later work: the device selection
/// and login pages (network link), the controllers page and the apply page.
/// Each keeps the navigation contract so the wizard can be walked end to end.

#include <atomic>
#include <string>

#include "pages/page.h"

namespace nivar {

/// Page 0: device selection. Without the network link there is nothing to
/// select; the page says how to reach a gateway, or why the gateway's port
/// could not be used.
class PageS : public Page {
 public:
  /// The note when no gateway port was found.
  static constexpr const char* kNoGateway =
      "No gateway was found on USB. Connect the gateway with its USB cable and start the "
      "wizard again.";

  explicit PageS(PageHost& host);
  int show();
  /// The chosen gateway's address; empty while nothing is selected.
  std::string hide();

  std::string note() const { return W("note"); }

 private:
  void Note(const std::string& text);
};

/// Page -1: plant login.
class PageLogin : public Page {
 public:
  explicit PageLogin(PageHost& host);
  int show();
  bool hide();
  void hidenops();
};

/// Page 3: controllers.
class Page3 : public Page {
 public:
  explicit Page3(PageHost& host);
  int show();
  void hide();
  void Clean();
  bool stop_threads() const { return stop_threads_.load(); }
  void StopThreads() { stop_threads_ = true; }
  void ShutdownTimer() {}

 private:
  std::atomic<bool> stop_threads_{false};  // clear until the page is first left
};

/// Page 6: apply configuration.
class Page6 : public Page {
 public:
  explicit Page6(PageHost& host);
  int show();
  void hide();
};

}  // namespace nivar
