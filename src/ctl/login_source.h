#pragma once
/// Where a network gateway's plant login comes from, in order: the logins
/// file given with --logins, the environment, the prompt on the terminal.

#include <optional>
#include <string>
#include <vector>

#include "ctl/logins.h"
#include "ctl/target.h"

namespace nivar::ctl {

struct Io;

class LoginSource {
 public:
  /// Reads the logins file when one is given. False with why in `err` when
  /// it is refused.
  bool Load(const std::string& logins_file, std::string* err);

  /// The login of each network target, in order (nullopt for USB ones and
  /// for those no source has). The terminal is asked at most once, for every
  /// gateway that neither the file nor the environment covers.
  std::vector<std::optional<Login>> For(const std::vector<Target>& targets, const Io& io);

 private:
  std::vector<LoginEntry> file_;
};

}  // namespace nivar::ctl
