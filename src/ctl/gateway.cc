#include "ctl/gateway.h"

#include <algorithm>

#include "ctl/login_source.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar::ctl {

namespace {

// The companion has no console window; what the link would say there is
// summed up in the reason it returns.
void Quiet(const std::string&) {}

// Part seconds are cut off, but never below one: 2900 ms reads "2 s" and 400 ms reads "1 s".
std::string Seconds(std::chrono::milliseconds ms) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(ms).count();
  return std::to_string(std::max<long long>(1, s)) + " s";
}

}  // namespace

WsLimits LimitsFor(int seconds) {
  WsLimits limits;
  // Widened before multiplying, so a large number of seconds does not overflow an int.
  const std::chrono::milliseconds answer{static_cast<long long>(seconds) * 1000};
  limits.frame_timeout = answer;
  // The connect limit is only ever shortened: a longer answer time leaves its default in place.
  limits.connect_timeout = std::min(limits.connect_timeout, answer);
  return limits;
}

Gateway::~Gateway() = default;

std::unique_ptr<Gateway> Gateway::Open(const Target& target, const LoginChoices& logins,
                                       const ConnectSettings& settings, std::string* err,
                                       const StepSink& step) {
  std::unique_ptr<Gateway> gw(new Gateway(settings));
  if (!target.network()) {
    if (step) step("reading its settings over USB");
    return gw->OpenUsb(target, err) ? std::move(gw) : nullptr;
  }
  return gw->OpenNetwork(target, logins, step, err) ? std::move(gw) : nullptr;
}

bool Gateway::OpenUsb(const Target& target, std::string* err) {
  auto owned = std::make_unique<UsbLink>(nullptr, Quiet);
  UsbLink& usb = *owned;
  link_ = std::move(owned);
  usb.set_observer([this](std::string_view direction, std::string_view text) {
    log_.Add("usb", direction, text);
  });
  usb.set_line_limits(settings_.line);
  PortEnumerator enumerate = settings_.enumerate;
  if (target.kind == Target::Kind::kDevice) {
    // A device named on the command line is a gateway because the
    // integrator says so (an adapter with another vendor id, a test line);
    // it is opened with the same settings and lock as the wizard's pick.
    enumerate = [device = target.text] {
      return std::vector<SerialPortInfo>{{device, "", "USB VID:PID=0483:5740"}};
    };
  }
  if (!usb.InitSerial(enumerate)) {
    if (const auto problem = usb.port_problem()) {
      *err = problem->message;
    } else {
      *err = target.kind == Target::Kind::kDevice ? "it cannot be opened"
                                                  : "no gateway is plugged in on USB";
    }
    return false;
  }
  address_ = usb.address();
  try {
    ReadDeviceUSB(usb, snap_, nullptr, nullptr, settings_.now, Quiet);
  } catch (const std::exception& e) {
    *err = Reason(e);
    return false;
  }
  if (!snap_.set()) {
    *err = "it did not answer on " + address_;
    return false;
  }
  return true;
}

bool Gateway::OpenNetwork(const Target& target, const LoginChoices& logins, const StepSink& step,
                          std::string* err) {
  address_ = target.text;
  if (step) step("logging in");
  // The empty login first, as the wizard's login page tries it on entry: an
  // open gateway needs none.
  Try tried = TryLogin(Login{}, err);
  if (tried != Try::kRefused) return tried == Try::kAccepted;
  const auto given = logins.given ? logins.given() : std::nullopt;
  if (!given) {
    *err = kNoLoginText;
    return false;
  }
  tried = TryLogin(*given, err);
  if (tried == Try::kRefused && logins.own) {
    // The login given for every gateway is not this one's: ask for its own.
    if (const auto own = logins.own()) tried = TryLogin(*own, err);
  }
  if (tried == Try::kRefused) *err = "the plant login was refused";
  return tried == Try::kAccepted;
}

Gateway::Try Gateway::TryLogin(const Login& login, std::string* err) {
  // Each try on a link of its own: a refused login leaves nothing behind.
  auto owned = std::make_unique<WsLink>(settings_.ws);
  WsLink& ws = *owned;
  link_ = std::move(owned);
  ws.set_observer([this](std::string_view direction, std::string_view text) {
    log_.Add("network", direction, text);
  });
  try {
    ws.WsDeviceDiscover(WsEndpoint(address_), login.name, login.password, snap_);
  } catch (const std::exception& e) {
    *err = Reason(e);
    return Try::kFailed;
  }
  std::string why;
  try {
    if (!ReadDevice(snap_, nullptr, settings_.now, Quiet, &why)) return Try::kRefused;
  } catch (const FatalError&) {
    *err = why.empty() ? "its start-up replies could not be read" : why;
    return Try::kFailed;
  }
  return Try::kAccepted;
}

std::string Gateway::WriteCmd(std::string_view message) { return link_->WriteCmd(message); }

std::string Gateway::ReadControllerList() { return link_->ReadControllerList(); }

std::optional<std::string> Gateway::ReadModbus() {
  try {
    std::string reply = WriteCmd(kCmd36);
    // The reply is decoded only to check that it reads; the caller gets the raw text.
    if (ReadArg(reply)) return reply;
  } catch (const FatalError&) {
    // This handler must stand before the general one, which would otherwise turn a fatal link
    // error into "no Modbus settings".
    throw;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::time_t Gateway::Now() const { return settings_.now ? settings_.now() : std::time(nullptr); }

std::string Gateway::Reason(const std::exception& e) const {
  if (const auto* net = dynamic_cast<const NetworkError*>(&e)) {
    if (net->kind == NetworkError::Kind::kTimeout)
      return "no answer within " + Seconds(settings_.ws.frame_timeout);
    // Each timeout names the limit that ran out: the frame limit above, the connect limit here.
    // The fault is recognised by its exact text, so a change of wording where it is thrown must be
    // made here as well.
    if (net->kind == NetworkError::Kind::kUnreachable && net->fault == "it did not answer")
      return "no answer within " + Seconds(settings_.ws.connect_timeout);
    return net->fault;
  }
  if (dynamic_cast<const FatalError*>(&e)) {
    // Also matched by exact text; any other FatalError is reported as the gateway having stopped
    // answering.
    return std::string(e.what()) == "Fatal Error 2"
               ? "its replies on " + address_ + " could not be read"
               : "it stopped answering on " + address_;
  }
  return e.what();
}

}  // namespace nivar::ctl
