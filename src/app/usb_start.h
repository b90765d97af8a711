#pragma once
/// The USB half of start-up: finding the gateway's port and the six initial
/// reads, with the link and the snapshot they fill.
///
/// Tk takes about 100 ms to start, nearly as long as the reads, so the wizard
/// begins the reads on a thread of their own before it creates its window
/// (`Begin`) and the App waits for them before the first page is built. A
/// fatal link error on that thread is held and shown by the App once the
/// window exists.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app_options.h"
#include "link/snapshot.h"
#include "link/usb_link.h"

namespace nivar {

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

  /// After Finish: the USB link for the App to hold when a gateway port
  /// opened; null (the link staying here) when none did. Its fatal errors
  /// go through this object, which must outlive it.
  std::unique_ptr<UsbLink> TakeOpenLink();
  /// After Finish: why a matching port was refused, when one was.
  std::optional<PortProblem> port_problem() const { return port_problem_; }
  /// The session's record, which the start-up reads were logged into.
  const std::shared_ptr<SessionRecord>& session() const { return options_.session; }
  DeviceSnapshot& snap() { return snap_; }

 private:
  void Read();
  void Raise(const std::string& message);

  AppOptions options_;
  mutable std::mutex mu_;
  FatalHook target_;
  std::optional<std::string> fatal_;
  std::unique_ptr<UsbLink> link_;
  std::optional<PortProblem> port_problem_;
  DeviceSnapshot snap_;
  std::thread thread_;
  bool done_ = false;
};

}  // namespace nivar
