#pragma once
/// What the pages see of the application: a narrow interface that the
/// application object implements. The pages never include the application's
/// header, so the pages library depends on the link, the snapshot and the Tk
/// binding only, and a test can host a page without the whole wizard.

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace nivar {

struct DeviceSnapshot;
class SessionRecord;
namespace tk {
class Ui;
}

/// How often the self-re-arming page timers tick. The wizard uses the
/// defaults; tests shorten them so that no test sleeps through a period.
struct PagePeriods {
  std::chrono::milliseconds status{1000};       // plant page: command 30
  std::chrono::milliseconds clock{1000};        // date page: the clock text
  std::chrono::milliseconds controllers{5000};  // controllers page: command 11
  // Selection page: how long a browse may find nothing before the page
  // suggests checking the cable or typing the address (once per show).
  std::chrono::milliseconds nothing_found{5000};
  // How often the installer's edits are looked at for the draft: a draft is
  // written once they have stayed the same for one period.
  std::chrono::milliseconds draft{1000};
};

/// How a login over the network (PageHost::Login) ended.
struct LoginResult {
  enum class Outcome {
    kAnswered,     // the gateway answered the login; the snapshot's raw
                   // replies say whether it was accepted (see ReadDevice)
    kUnreachable,  // no connection could be opened
    kBrokenOff,    // the gateway stopped answering or dropped the connection
    kUnusable,     // the gateway answered with something the wizard cannot use
  };
  Outcome outcome = Outcome::kAnswered;
  /// What went wrong, in a few words about the gateway ("it announced
  /// 2147483647 controller messages"); empty when it answered.
  std::string fault;
  /// The failed step and the system's reason, for the console.
  std::string detail;
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  /// The one Tk interpreter; only the UI thread touches it.
  virtual tk::Ui& ui() = 0;
  /// The main frame; every page frame is its child, in its row 1.
  virtual const std::string& main_frame() const = 0;

  /// Sends one command message and returns the reply text: over USB when the
  /// port is open, otherwise over the network. A link that cannot go on
  /// raises the application's fatal error and throws (it does not return).
  virtual std::string WriteCmd(std::string_view message) = 0;
  /// The controllers page's periodic read of the controller list (command
  /// 11): over USB one request line, over the network the joined run of
  /// messages. Throws when a network read fails outright.
  virtual std::string ReadControllerList() = 0;
  /// Whether the USB link is open (otherwise the network way is in use).
  virtual bool usb() const = 0;
  /// Why the gateway's USB port could not be used, when a matching port was
  /// found at start-up but refused (the selection page shows it); empty
  /// otherwise.
  virtual std::string port_problem() const { return ""; }

  /// The device snapshot read at connection.
  virtual DeviceSnapshot& snap() = 0;

  /// The gateway chosen on the selection page, "a.b.c.d" or "a.b.c.d:port";
  /// empty before the first choice. A host without a network link (a bench
  /// of the USB way) keeps this default and the next.
  virtual const std::string& selected_address() const {
    static const std::string kNone;
    return kNone;
  }
  /// Logs in to selected_address() over the network with the typed plant
  /// name and password; when the gateway answers, its replies to the login
  /// and the initial reads are in snap()'s raw replies.
  virtual LoginResult Login(const std::string& /*name*/, const std::string& /*password*/) {
    return {LoginResult::Outcome::kUnreachable, "there is no network link", "no network link"};
  }

  /// What the wizard keeps of this session: the log of every exchange, the
  /// profile uploads, where backups go.
  virtual SessionRecord& session() = 0;
  /// How the gateway is reached, for backups and reports: the serial device
  /// on the USB way, the address on the network way.
  virtual std::string link_address() const = 0;

  /// The navigation buttons (disabled is also invisible).
  virtual void SetNext(bool enabled) = 0;
  virtual void SetPrev(bool enabled) = 0;

  /// The PC's clock, seconds since the epoch.
  virtual std::time_t Now() const = 0;
  /// The timers' periods.
  virtual const PagePeriods& periods() const = 0;
  /// Writes a diagnostic line to the console (never shown to the user).
  virtual void Console(const std::string& line) = 0;

  /// The apply page has written what the pages hold to the gateway (its
  /// write ended "Done!" or with the restart): the installer's draft is
  /// spent.
  virtual void PagesWritten() {}

  /// The two closing operations. Neither returns to its caller: once the
  /// close has run (or when it is already under way) they throw, so the
  /// action that called them ends there.
  [[noreturn]] virtual void CloseForAction(const std::string& text) = 0;
  [[noreturn]] virtual void CloseForError(const std::string& text) = 0;
  /// True once a close has begun: no timer re-arms and no exchange goes out.
  virtual bool closing() const = 0;
};

}  // namespace nivar
