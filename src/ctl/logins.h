#pragma once
/// Plant logins for the network way, one per gateway address. The companion
/// never takes a password on its command line (it would sit in the shell's
/// history and in every `ps` listing): a login comes from a file only its
/// owner can read, from the environment, or from a prompt on the terminal.
///
/// The file holds one login a line, `ADDRESS NAME PASSWORD`, fields
/// separated by blanks; a field with blanks in it (plant names often have
/// them) is written in double quotes, with \" and \\ inside. ADDRESS `*`
/// is the login for every gateway the file does not name. Blank lines and
/// lines starting with # are left out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivar::ctl {

struct Login {
  std::string name;
  std::string password;
};

/// The logins file is small; anything larger is not one.
inline constexpr std::size_t kMaxLoginsBytes = 64 * 1024;
/// No plant name or password is longer than this.
inline constexpr std::size_t kMaxLoginField = 256;

/// One line of the file, read.
struct LoginEntry {
  std::string address;  // "a.b.c.d", "a.b.c.d:port" or "*"
  Login login;
};

/// Reads the file's text. nullopt with what is wrong, and on which line, in
/// `err` (never quoting a password).
std::optional<std::vector<LoginEntry>> ParseLogins(std::string_view text, std::string* err);

/// The login for `address` among `entries`: its own line, else the `*`
/// line; nullopt when neither.
std::optional<Login> FindLogin(const std::vector<LoginEntry>& entries, std::string_view address);

/// Reads and parses the logins file at `path`. Refuses, with the reason, a
/// file that group or others may read or write (as ssh refuses a key file),
/// one that is not a regular file, and one larger than kMaxLoginsBytes.
std::optional<std::vector<LoginEntry>> ReadLoginsFile(const std::string& path, std::string* err);

}  // namespace nivar::ctl
