/*
 * Turns the raw start-up replies in a DeviceSnapshot into JSON objects and measures the gateway's
 * clock against the PC's. Over USB, the raw texts are first read from the link, then parsed one
 * after another, the clock last. An unreadable reply ends in the fatal path, and what was parsed
 * before it stays in the snapshot.
 */
#include "link/snapshot.h"

#include <chrono>

#include "link/usb_link.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

std::time_t PcNow() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

}  // namespace

std::optional<Json> ReadTime(DeviceSnapshot& snap, const Clock& now, std::string* err) {
  auto arg = ReadArg(snap.Jcmd13Ln, err);
  if (!arg) return std::nullopt;
  auto it = arg->find("rtc_value");
  if (it == arg->end() || !it->is_string()) {
    if (err) *err = "clock reply has no \"rtc_value\"";
    return std::nullopt;
  }
  auto gateway = ParseGatewayTime(it->get<std::string>());
  if (!gateway) {
    if (err) *err = "clock reply \"rtc_value\" is not YYYY-MM-DDTHH:MM:SS";
    return std::nullopt;
  }
  const std::time_t pc = LocalRoundTrip(now ? now() : PcNow());
  // Positive when the gateway is ahead: 1000 against a PC at 940 gives 60.
  snap.deltatime = static_cast<std::int64_t>(*gateway) - static_cast<std::int64_t>(pc);
  return arg;
}

bool ReadDevice(DeviceSnapshot& snap, const FatalHook& fatal, const Clock& now,
                const ConsoleSink& console, std::string* why) {
  // Tested before anything is assigned, so a refused network login, which clears only this text,
  // leaves the earlier parsed values alone.
  if (snap.Jcmd19Ln.empty()) return false;
  // Must not return: the dereferences after each check rely on RaiseFatal throwing when the hook
  // comes back.
  auto fail = [&](const char* what) {
    if (why) *why = what;
    RaiseFatal(fatal, "Fatal Error 2");
  };

  auto j19 = ReadArg(snap.Jcmd19Ln);
  if (!j19) fail("its plant information could not be read");
  snap.Jcmd19 = std::move(*j19);
  auto j10 = ReadArg(snap.Jcmd10Ln);
  if (!j10) fail("its firmware information could not be read");
  snap.Jcmd10 = std::move(*j10);
  auto j21 = ReadArg(snap.Jcmd21Ln);
  if (!j21) fail("its network settings could not be read");
  snap.Jcmd21 = std::move(*j21);
  auto j26 = ReadArg(snap.Jcmd26Ln);
  if (!j26) fail("its data-sending settings could not be read");
  snap.Jcmd26 = std::move(*j26);
  auto list = JsonDecodeChunk(snap.Jcmd11FullLn, nullptr, console);
  if (!list) fail("its controller list could not be read");
  snap.Jcmd11Full.set(std::move(*list));
  auto j13 = ReadTime(snap, now);
  if (!j13) fail("its clock could not be read");
  snap.Jcmd13 = std::move(*j13);
  // Reached only once every reply has parsed.
  snap.freshness.Reset();  // a new connection's replies
  return true;
}

void ReadDeviceUSB(UsbLink& ser, DeviceSnapshot& snap, const FatalHook& fatal,
                   const std::function<void()>& disable_prev, const Clock& now,
                   const ConsoleSink& console) {
  if (disable_prev) disable_prev();
  // Throws FatalError when an exchange fails, so ReadDevice never parses a half-read set.
  ser.ReadStartup(snap);
  ReadDevice(snap, fatal, now, console);
}

}  // namespace nivar
