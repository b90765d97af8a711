#include "link/snapshot.h"

#include <cctype>
#include <chrono>

#include "link/usb_link.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

std::time_t PcNow() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// Reads `min` to `max` digits at s[pos], as many as there are (a numeric
// field of strptime), advancing pos.
bool Digits(const std::string& s, std::size_t& pos, std::size_t min, std::size_t max, int& out) {
  std::size_t n = 0;
  out = 0;
  while (n < max && pos + n < s.size() && std::isdigit(static_cast<unsigned char>(s[pos + n]))) {
    out = out * 10 + (s[pos + n] - '0');
    ++n;
  }
  if (n < min) return false;
  pos += n;
  return true;
}

bool Literal(const std::string& s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kFieldDigits = 2;

// Local fields to seconds since the epoch with the PC's own daylight-saving
// rules. The gateway's text and the PC's clock both go through here, so an
// hour that the end of daylight saving repeats is read the same way for both.
std::time_t FromLocalFields(std::tm tm) {
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

std::optional<std::time_t> ParseGatewayTime(const std::string& text) {
  std::size_t p = 0;
  int y, mo, d, h, mi, s;
  if (!(Digits(text, p, kYearDigits, kYearDigits, y) && Literal(text, p, '-') &&
        Digits(text, p, 1, kFieldDigits, mo) && Literal(text, p, '-') &&
        Digits(text, p, 1, kFieldDigits, d) && Literal(text, p, 'T') &&
        Digits(text, p, 1, kFieldDigits, h) && Literal(text, p, ':') &&
        Digits(text, p, 1, kFieldDigits, mi) && Literal(text, p, ':') &&
        Digits(text, p, 1, kFieldDigits, s) && p == text.size()))
    return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 61)
    return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const std::time_t t = FromLocalFields(tm);
  if (t == static_cast<std::time_t>(-1) && !(y == 1969 || y == 1970)) return std::nullopt;
  return t;
}

std::time_t LocalRoundTrip(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return t;
  return FromLocalFields(tm);
}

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
  snap.deltatime = static_cast<std::int64_t>(*gateway) - static_cast<std::int64_t>(pc);
  return arg;
}

bool ReadDevice(DeviceSnapshot& snap, const FatalHook& fatal, const Clock& now,
                const ConsoleSink& console, std::string* why) {
  if (snap.Jcmd19Ln.empty()) return false;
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
  snap.freshness.Reset();  // a new connection's replies
  return true;
}

void ReadDeviceUSB(UsbLink& ser, DeviceSnapshot& snap, const FatalHook& fatal,
                   const std::function<void()>& disable_prev, const Clock& now,
                   const ConsoleSink& console) {
  if (disable_prev) disable_prev();
  ser.ReadStartup(snap);
  ReadDevice(snap, fatal, now, console);
}

}  // namespace nivar
