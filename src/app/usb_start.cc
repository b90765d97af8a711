/*
 * Runs the port search and the first reads, on a thread of their own after Begin or else inside
 * Finish, which joins that thread. Fatal errors go through Raise, which holds the first one until
 * a hook is attached and forwards those that come after. The link and the snapshot have no lock,
 * so they belong to the reading thread until Finish returns.
 */
#include "app/usb_start.h"

#include <utility>

namespace nivar {

UsbStart::UsbStart(AppOptions options)
    : options_(WithDefaults(std::move(options))),
      link_(
          std::make_unique<UsbLink>([this](const std::string& m) { Raise(m); }, options_.console)) {
  // The session log sees the start-up reads too.
  link_->set_observer(
      [session = options_.session](std::string_view direction, std::string_view text) {
        session->log().Add("usb", direction, text);
      });
}

UsbStart::~UsbStart() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<UsbStart> UsbStart::Begin(AppOptions options) {
  auto usb = std::make_unique<UsbStart>(std::move(options));
  // The raw pointer stays good: the object does not move on the heap, and its destructor joins the
  // thread.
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
  const bool open = link_->InitSerial(options_.enumerate);
  port_problem_ = link_->port_problem();
  if (!open) return;
  try {
    ReadDeviceUSB(
        *link_, snap_, [this](const std::string& m) { Raise(m); }, nullptr, options_.now,
        options_.console);
  } catch (const FatalError&) {
    return;  // held in fatal_, or already sent to the App
  }
  if (!snap_.set()) {
    // The gateway did not answer the plant-information read: there is
    // nothing the pages could show.
    Raise("Fatal Error 2");
  }
}

std::unique_ptr<UsbLink> UsbStart::TakeOpenLink() {
  if (!link_ || !link_->is_open()) return nullptr;
  return std::move(link_);
}

void UsbStart::Raise(const std::string& message) {
  FatalHook target;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!target_) {
      if (!fatal_) fatal_ = message;
      return;
    }
    // Copied so that the hook runs outside the lock and may itself call fatal() or Attach.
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

}  // namespace nivar
