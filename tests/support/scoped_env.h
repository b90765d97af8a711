#pragma once
// An environment variable, or the process's time zone, set for the scope of
// one test and put back after it.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace nivar::testing {

// Sets `name` to `value`, or unsets it for nullopt.
inline void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The C runtime's own copy of the environment, which getenv reads; an
  // empty value removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    SetEnv(name, value);
  }
  ~ScopedEnv() { SetEnv(name_.c_str(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const std::string name_;
  std::optional<std::string> old_;
};

// Runs the C library's local time by the zone `tz` names ("Europe/Rome").
// The Windows C runtime reads TZ in its own short form only ("CET-1CEST",
// with the US daylight-saving dates), so a test of a real zone's rules
// asks for ZoneRulesFollowTz() first.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_("TZ", std::string(tz)) { Apply(); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  static void Apply() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
  }

 private:
  struct Restore {
    ~Restore() { ScopedTimeZone::Apply(); }
  };
  // Members end in the reverse order: env_ puts the old TZ back, then
  // after_env_ applies it.
  Restore after_env_;
  ScopedEnv env_;
};

// Whether a zone named as in the tz database ("Europe/Rome") sets the C
// library's local time: true on Linux, false on Windows.
constexpr bool ZoneRulesFollowTz() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

}  // namespace nivar::testing
