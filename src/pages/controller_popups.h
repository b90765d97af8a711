#pragma once
/// The two small pop-ups the controllers page attaches to every controller:
/// the tooltip on its status label and the memory-erase pop-up on its
/// address label. Both live as long as the controller's widget set and run
/// on the UI thread only, but for the erase's exchange, which waits its turn
/// on the line off it.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "pages/aside_work.h"
#include "tk/ui.h"

namespace nivar {

class PageHost;

/// The Tk variable that is "1" while a memory-erase pop-up is open anywhere
/// in the application, so that only one is open at a time.
inline constexpr const char* kEraserMutexVar = "mutex";

/// Shows a text variable in a borderless window while the pointer rests on a
/// widget. The window shows the variable itself, so a refresh that changes
/// the text while it is open changes it on screen too.
class CreateToolTip {
 public:
  static constexpr int waittime = 500;    // ms the pointer rests before it opens
  static constexpr int wraplength = 180;  // pixels

  /// Binds pointer enter, leave and button press of `widget`.
  CreateToolTip(tk::Ui& ui, std::string widget, std::string text);
  /// Cancels a pending opening and closes the window. Safe after the
  /// widgets are gone.
  ~CreateToolTip();
  CreateToolTip(const CreateToolTip&) = delete;
  CreateToolTip& operator=(const CreateToolTip&) = delete;

  void enter();
  void leave();
  void schedule();
  void unschedule();
  void showtip();
  void hidetip();

  /// The tooltip window's path (it exists only while open).
  const std::string& window() const { return tw_path_; }
  /// The pending opening timer's Tk id, empty when none.
  const std::string& pending() const { return id_; }

 private:
  tk::Ui& ui_;
  const std::string widget_;
  const std::string text_;
  const std::string tw_path_;
  std::string id_;
  bool open_ = false;
  std::string enter_cmd_, leave_cmd_, show_cmd_;
};

/// The memory-erase pop-up of one controller: a click on its address label
/// opens it (unless another one is open), the user picks "Device
/// configuration" or "Device data recording" and erases it with command 12.
class CreateEraserWin {
 public:
  /// `myid` is the controller's index in the controller list, fixed when the
  /// widget set was made; `entry` is its name entry on the controllers page.
  /// While `line_taken` holds (the page's upload is on the line) the pop-up
  /// does not open.
  CreateEraserWin(PageHost& host, std::string widget, std::size_t myid, std::string entry,
                  std::function<bool()> line_taken = {});
  /// Closes the pop-up (freeing the one-at-a-time flag) if it is open.
  ~CreateEraserWin();
  CreateEraserWin(const CreateEraserWin&) = delete;
  CreateEraserWin& operator=(const CreateEraserWin&) = delete;

  void showtip();
  /// Erases the chosen section after the confirmation. The pop-up closes
  /// afterwards whatever happened, unless no section was chosen.
  ///
  /// When the controller's index is no longer in the current controller
  /// list (the list shrank since the page first saw it), nothing is sent:
  /// an erase must never land on another controller or on none. The name
  /// entry keeps its text and a console line records it.
  void Erase();
  void hidetip();

  std::size_t id() const { return id_; }
  bool open() const { return !tw_.empty(); }
  /// Whether an erase it sent is still waiting for the gateway's answer.
  bool busy() const { return in_flight_; }
  // Paths, for tests.
  std::string window() const { return widget_ + ".erase"; }
  std::string close_button() const { return window() + ".close"; }
  std::string erase_button() const { return window() + ".erase"; }
  std::string section_button(int section) const;
  const std::string& choise() const { return choise_; }

 private:
  void Destroyed(const std::string& path);
  /// UI thread: the erase's exchange has ended (`failure` when it threw).
  void Erased(std::exception_ptr failure);

  PageHost& host_;
  tk::Ui& ui_;
  const std::string widget_;
  const std::size_t id_;
  const std::string entry_;
  const std::function<bool()> line_taken_;
  std::string tw_;
  std::string choise_;
  std::string show_cmd_, close_cmd_, erase_cmd_, destroy_cmd_;
  bool in_flight_ = false;
  tk::Lifetime lifetime_;
  std::unique_ptr<AsideWork> work_;  // last: its thread may post to the above
};

}  // namespace nivar
