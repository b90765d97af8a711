#pragma once
/// Page -1: plant login, on the network way. Next on the selection page
/// logs in with the texts typed here (empty the first time); the page is
/// shown only when the gateway refuses them. Its two entries are never
/// cleared, so what was typed is tried again, also on another gateway.

#include <string>

#include "pages/page.h"

namespace nivar {

class PageLogin : public Page {
 public:
  /// The login runs through the host (PageHost::Login) to the gateway the
  /// selection page chose (PageHost::selected_address).
  explicit PageLogin(PageHost& host);

  /// 1 when the login and the snapshot read succeeded (the page is never
  /// shown), -1 when the gateway refused (the page is shown), 0 when the
  /// login failed otherwise (the installer is told why in an error box; the
  /// page is not shown and the selection page should come back).
  int show();
  /// A new login with the typed texts: true when it succeeded (the page is
  /// withdrawn), false otherwise (it stays).
  bool hide();
  /// Withdraws the page without any exchange.
  void hidenops();

  std::string name_entry() const { return W("name"); }
  std::string password_entry() const { return W("password"); }

  // The error box's text for each way a login can fail.
  /// No connection to the gateway at `address` could be opened.
  static std::string UnreachableText(const std::string& address);
  /// The gateway went silent or dropped the connection; `fault` says which.
  static std::string BrokenOffText(const std::string& address, const std::string& fault);
  /// The gateway answered with something the wizard cannot use.
  static std::string UnusableText(const std::string& address, const std::string& fault);
  /// Below the fatal error's own text when the gateway accepted the login
  /// but one of its replies cannot be read (`why`, from ReadDevice).
  static std::string UnreadableReplyText(const std::string& address, const std::string& why);

 private:
  enum class Login { kAccepted, kRefused, kFailed };
  Login TryLogin();
};

}  // namespace nivar
