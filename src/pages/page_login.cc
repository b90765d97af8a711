/*
 * Builds the login form, logs in to the selected gateway with the typed texts, and words the
 * errors for each way that can fail. Both show() and hide() go through TryLogin, which has the
 * host log in and, once the gateway has answered, reads the device into the host's snapshot. They
 * differ in what they do with the result: show() places the page on a refusal, while hide()
 * withdraws it on success. The typed texts are held only by the Tk entries, so each attempt reads
 * them afresh.
 */
#include "pages/page_login.h"

#include "link/snapshot.h"
#include "pages/styles.h"
#include "pages/widgets.h"

namespace nivar {

namespace {

constexpr const char* kLoginTitle = "Plant Login";
constexpr int kCaptionPadY = 12;
// Starts with a space because it is appended straight after a full stop.
constexpr const char* kSameNetwork =
    " Check that the PC and the gateway are on the same network, then try again.";

}  // namespace

PageLogin::PageLogin(PageHost& host) : Page(host, host.main_frame() + ".plog", colwidth, 0) {
  Heading(kLoginTitle);
  const Words caption_place{
      "-sticky", "w", "-padx", std::to_string(colpadx), "-pady", std::to_string(kCaptionPadY)};
  auto place = [&](const std::string& widget, int row) {
    Words options{"-row", std::to_string(row), "-column", "0"};
    options.insert(options.end(), caption_place.begin(), caption_place.end());
    Grid(ui_, widget, options);
  };
  ui_.Call({"ttk::label", W("name_caption"), "-text", "Plant name:", "-style", kCaptionStyle});
  place(W("name_caption"), 1);
  Entry(ui_, name_entry());
  place(name_entry(), 2);
  ui_.Call({"ttk::label", W("password_caption"), "-text", "Password:", "-style", kCaptionStyle});
  place(W("password_caption"), 3);
  Entry(ui_, password_entry(), {"-show", "*"});
  place(password_entry(), 4);
}

std::string PageLogin::UnreachableText(const std::string& address) {
  return "The gateway at " + address + " could not be reached." + kSameNetwork;
}

std::string PageLogin::BrokenOffText(const std::string& address, const std::string& fault) {
  return "The connection to the gateway at " + address + " broke off: " + fault + "." +
         kSameNetwork;
}

std::string PageLogin::UnusableText(const std::string& address, const std::string& fault) {
  return "The gateway at " + address + " answered with something the wizard cannot use: " + fault +
         ". Restart the gateway, then try again.";
}

std::string PageLogin::UnreadableReplyText(const std::string& address, const std::string& why) {
  return "The gateway at " + address + " accepted the login, but " + why + ".";
}

PageLogin::Login PageLogin::TryLogin() {
  const LoginResult result =
      host_.Login(EntryText(ui_, name_entry()), EntryText(ui_, password_entry()));
  const std::string& address = host_.selected_address();
  if (result.outcome != LoginResult::Outcome::kAnswered) {
    // The console gets the technical detail; the boxes below show the address and, where there is
    // one, the shorter fault.
    host_.Console("fail: login: " + result.detail);
    switch (result.outcome) {
      case LoginResult::Outcome::kUnreachable:
        ShowError(ui_, "Error", UnreachableText(address));
        break;
      case LoginResult::Outcome::kBrokenOff:
        ShowError(ui_, "Error", BrokenOffText(address, result.fault));
        break;
      // An answered login never gets here, so this covers the outcomes other than unreachable and
      // broken off.
      default:
        ShowError(ui_, "Error", UnusableText(address, result.fault));
        break;
    }
    return Login::kFailed;
  }

  // The gateway answered: an empty plant-information reply is a refusal, an
  // unreadable reply ends the wizard with the fatal error, and the installer
  // reads which reply it was below the error's own text.
  std::string why;
  // `why` is captured by reference because it is still empty when the callback is made; its text
  // is read when the callback runs.
  const bool read = ReadDevice(
      host_.snap(),
      [this, &why, &address](const std::string& message) {
        host_.CloseForError(message + "\n\n" + UnreadableReplyText(address, why));
      },
      [this] { return host_.Now(); }, [this](const std::string& line) { host_.Console(line); },
      &why);
  return read ? Login::kAccepted : Login::kRefused;
}

int PageLogin::show() {
  // Set before the login is tried; after a failed one, the selection page's Resume() turns it off
  // again.
  host_.SetPrev(true);
  switch (TryLogin()) {
    case Login::kAccepted:
      return 1;
    case Login::kRefused:
      Place();
      return -1;
    case Login::kFailed:
      break;
  }
  return 0;
}

bool PageLogin::hide() {
  // A refusal and a failure both leave the page and its texts in place for another try.
  if (TryLogin() != Login::kAccepted) return false;
  Withdraw();
  return true;
}

void PageLogin::hidenops() { Withdraw(); }

}  // namespace nivar
