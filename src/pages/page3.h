#pragma once
/// Page 3, "3. Controllers": the gateway's field controllers, one port group
/// at a time, with their live state polled every 5 seconds, their names and
/// serial codes, emulated and custom controllers, auto-addressing, the
/// tooltip and memory-erase pop-ups, and the profile Load button.
///
/// The page sends nothing of what is typed: the apply page reads the widget
/// sets (`statusdev`) and writes every controller back.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apply/controller_fields.h"
#include "pages/aside_work.h"
#include "pages/page.h"
#include "pages/profile_load.h"
#include "pages/scrolled_area.h"
#include "profile/profile_table.h"
#include "protocol/controllers.h"
#include "tk/page_timer.h"
#include "tk/ui.h"

namespace nivar {

class CreateToolTip;
class CreateEraserWin;

/// The widgets and variables of one controller position of one port group,
/// made the first time a refresh sees that position and kept for the run
/// (until `Clean`). The apply page reads them.
struct ControllerWidgets {
  ControllerWidgets();
  ~ControllerWidgets();

  // Tk variables. The custom fields' entries show `add_text` and
  // `port_text`, which the refresh and the apply page use.
  std::string status, info, virt, customenab, Profile, add_text, port_text;
  // Widgets. The custom layout's own ("com_port", "Add", "LabProfile",
  // "MyButton") are made the first time that layout shows the set: most
  // controllers never appear there, and entries are the dearest widgets.
  std::string label, labadd, com_port, Add, LabProfile, name, serial_number, MyButton;
  std::unique_ptr<CreateEraserWin> winres;
  std::unique_ptr<CreateToolTip> ttp;

  // Fixed at creation, whatever controller a later poll puts here.
  std::size_t id = 0;  // controller index given to the erase pop-up
  int position = 0;    // position number sent by the Load button
  std::string prefix;  // path prefix of this set's widgets

  // What the refresh last wrote, so an unchanged value costs no Tk call.
  std::string shown_status, shown_info, shown_colour, shown_profile;
  // Captions, check boxes and separators of the layouts, made the first
  // time a layout needs them and then kept (hidden while unused).
  std::vector<std::string> extras;
  std::string load_cmd;  // the Load button's command
};

class Page3 : public Page {
 public:
  /// The six selector texts, in selection-number order.
  static const std::array<std::string, 6> option_list;
  static constexpr int kCustomSelection = 5;
  static constexpr int kFatalFailures = 3;  // the next failure beyond these is fatal

  explicit Page3(PageHost& host);
  ~Page3() override;

  /// Starts the controller poll (its first read runs on the timer thread),
  /// offers the selector's entries, selects "Internal" and shows the page
  /// with the snapshot's list; the poll's reply refreshes it. Returns 3.
  int show();
  /// Stops the poll and hides the page; it can always be left.
  void hide();
  /// Drops every widget set (the next gateway starts with none) and restores
  /// the selector's six entries.
  void Clean();

  /// One tick of the controller poll. The timer runs it on its own thread,
  /// where it reads and decodes and hands the refresh to the UI thread; on
  /// the UI thread (tests) it refreshes at once.
  void foo();
  /// The refresh: texts, colours and entry contents, and widget sets for
  /// positions never seen before. UI thread.
  void UpdateData();
  /// The layout of the selected group. UI thread.
  void UpdateView();
  /// The "Autoaddress" button: command 12 off the UI thread, the button
  /// disabled until the gateway has answered.
  void AutoAdress();
  /// Whether the autoaddress command is still on the line.
  bool autoaddress_busy() const { return aside_->busy(); }
  /// Replaces the selector's entries; with `index`, selects option_list[index].
  void _reset_option_menu(const std::vector<std::string>& options,
                          std::optional<int> index = std::nullopt);

  /// The Load button of the controller at `position`, whose profile text is
  /// the Tk variable `profile_var`: the poll stops, ProfileLoad uploads (its
  /// chunks off the UI thread), the poll resumes once the upload has ended.
  /// Meanwhile the page is loading(): nothing on it that sends can be
  /// pressed, nor the page left, and a second Load does nothing.
  void LoadProfile(int position, const std::string& profile_var);
  /// See ProfileLoad::LoadProfileSep.
  bool LoadProfileSep(int position, std::optional<CompiledTable> compiled, std::string_view dest,
                      ProfileLoad::TableDone then) {
    return load_->LoadProfileSep(position, std::move(compiled), dest, std::move(then));
  }
  /// Whether a profile upload is under way.
  bool loading() const { return load_ && load_->busy(); }

  bool stop_threads() const { return timer_->stop_threads(); }
  void StopThreads() { StopPoll(); }
  /// Cancels or waits out the pending tick (the application is ending).
  void ShutdownTimer() { timer_->Shutdown(); }
  /// Whether a chain of poll ticks is alive (armed or running).
  bool PollPending() const { return timer_->Pending(); }

  /// The widget sets of group `g` (the apply page reads them).
  const std::vector<std::unique_ptr<ControllerWidgets>>& statusdev(std::size_t g) const {
    return statusdev_[g];
  }
  /// What the apply page takes from a widget set.
  WidgetValues Values(const ControllerWidgets& set);

  const std::array<int, kPortGroups>& firstfree() const { return firstfree_; }
  int cnterr() const;

  // Widget paths and Tk variables, for tests.
  std::string selector() const { return W("selector"); }
  std::string autoaddress_button() const { return W("autoaddress"); }
  const std::string& selection_var() const { return selection_; }
  std::string progress() const { return load_->progress(); }
  std::string progress_table() const { return load_->progress_table(); }
  std::string progress_chunk() const { return load_->progress_chunk(); }
  /// Widgets placed by the last layout, in placing order.
  const std::vector<std::string>& placed() const { return placed_; }
  /// The scrolled area that holds the controllers' rows of the selected group.
  ScrolledArea& area() { return *area_; }

 private:
  void Build();
  /// Stops the poll; a reply still on its way is then dropped.
  void StopPoll();
  /// UI thread: a poll's list becomes the snapshot's, and its reply `text`
  /// the one a write's backup keeps (read as of `as_of`, ReplyFreshness).
  void TakeList(ControllerList list, std::string text, std::uint64_t as_of);
  ControllerWidgets& CreateSet(std::size_t g, std::size_t d, std::size_t index, int position,
                               const Json& record);
  void DestroySet(ControllerWidgets& set);
  void Refresh(ControllerWidgets& set, const Json& record);
  void PlaceCompact(ControllerWidgets& set, std::size_t group, int r);
  void PlaceCustom(ControllerWidgets& set, int r);
  /// Makes the custom layout's own widgets of `set` unless they exist.
  void MakeCustomWidgets(ControllerWidgets& set);
  void Put(const std::string& widget, int row, int column, const tk::Ui::Words& options = {});
  std::string Caption(ControllerWidgets& set, const std::string& key, const std::string& text);
  std::string Check(ControllerWidgets& set, const std::string& key, const std::string& var);
  std::string Separator(ControllerWidgets& set, const std::string& key);
  /// Records `path` among the set's layout widgets; false when it was there
  /// already (and so exists).
  bool Extra(ControllerWidgets& set, const std::string& path);
  /// Makes a widget in the controllers' rows: `words` is its creation
  /// command ("ttk::label", path, options...).
  void Make(const tk::Ui::Words& words);
  int Selection();
  /// The page's controls that send, and the navigation, while an upload runs.
  void SetLoading(bool loading);

  std::unique_ptr<tk::PageTimer> timer_;
  std::unique_ptr<ProfileLoad> load_;
  /// The autoaddress command's exchange, off the UI thread.
  std::unique_ptr<AsideWork> aside_;
  std::unique_ptr<ScrolledArea> area_;

  std::array<std::vector<std::unique_ptr<ControllerWidgets>>, kPortGroups> statusdev_;
  std::array<int, kPortGroups> firstfree_{};
  /// The list the last refresh showed; auto-addressing works from it, so
  /// `firstfree` and the controller it addresses come from the same list.
  ControllerStore::Ptr shown_list_;
  std::string selection_;
  std::vector<std::string> placed_;
  std::size_t next_set_ = 0;  // widget-set path numbers are never reused

  // Moves on at each stop of the poll, so that a reply read before it is
  // never shown after it.
  std::atomic<unsigned> poll_generation_{0};
  mutable std::mutex mu_;  // the poll ticks on two threads
  int cnterr_ = 0;         // guarded by mu_
};

}  // namespace nivar
