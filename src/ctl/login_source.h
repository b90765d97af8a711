#pragma once
/// Where a network gateway's plant login comes from once the empty login is
/// refused, in order: the logins file given with --logins, the environment,
/// the prompt on the terminal. The terminal is asked only when a gateway
/// needs it: once for every gateway neither the file nor the environment
/// covers, and again for a gateway that refuses that login. Backups run side
/// by side, so the asking is guarded by one mutex.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ctl/gateway.h"
#include "ctl/logins.h"
#include "ctl/target.h"

namespace nivar::ctl {

struct Io;

/// What nivarctl says of a gateway no source has a login for, naming where
/// one can come from.
inline constexpr const char* kNoLoginText =
    "no plant login for it: give one in a --logins FILE, in NIVAR_PLANT_NAME and "
    "NIVAR_PLANT_PASSWORD, or at the prompt when standard input is a terminal";

class LoginSource {
 public:
  /// Reads the logins file when one is given. False with why in `err` when
  /// it is refused.
  bool Load(const std::string& logins_file, std::string* err);

  /// Readies the logins of `targets` from the file and the environment;
  /// `io` (its prompt) must outlive the choices given.
  void Prepare(const std::vector<Target>& targets, const Io& io);

  /// Where Open finds the login of targets[i] of Prepare.
  LoginChoices ChoicesFor(std::size_t i);

 private:
  std::optional<Login> Given(std::size_t i);
  std::optional<Login> Own(std::size_t i);

  std::vector<LoginEntry> file_;
  std::vector<Target> targets_;
  std::vector<std::optional<Login>> known_;  // the file's or the environment's
  std::size_t uncovered_ = 0;
  const Io* io_ = nullptr;
  std::mutex mu_;  // guards the prompt and what it gave
  bool asked_for_all_ = false;
  std::optional<Login> typed_for_all_;
};

}  // namespace nivar::ctl
