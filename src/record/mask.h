#pragma once
/// Secrets never reach a file or a log in the clear: the plant password, the
/// login password, a Wi-Fi key. Everything the wizard keeps of a message
/// goes through MaskSecrets first.

#include <string>
#include <string_view>

namespace nivar {

/// The mask a secret's value is replaced with.
inline constexpr std::string_view kMasked = "********";

/// Whether a member named `key` holds a secret: its name contains "pass"
/// (password, passwd, passphrase, broker_pass), "psk", "secret" or "token",
/// in any case.
bool IsSecretKey(std::string_view key);

/// `text` with the value of every member whose key IsSecretKey replaced by
/// "********" (a string value keeps its quotes; a number, true/false or
/// null becomes the string "********"; an empty string stays empty, so the
/// log shows that no secret is set), and nothing else changed, byte for
/// byte. Works on any text, JSON or not: a member is a quoted key, blanks, a
/// colon, blanks and a value; a cut-off value is masked to the end. Never
/// throws, linear in the text's size.
std::string MaskSecrets(std::string_view text);

}  // namespace nivar
