#pragma once
/// What every wizard page shares: its frame in the one page slot of the main
/// frame, the application it sees through PageHost, and the Tk things it
/// owns.
///
/// A page builds its widgets once in its constructor and leaves itself
/// withdrawn; `show` fills it from the device snapshot and puts it in the
/// slot, `hide` checks it and takes it out. Navigation only moves a number.
/// The page owns its widgets: its destructor removes its frame (and every
/// widget inside), the Tcl commands it made with Command and the variable
/// traces it made with Trace, and work it posted with Post that has not run
/// yet never runs, so nothing in Tk can call into a page that is gone.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pages/host.h"
#include "pages/widgets.h"
#include "tk/ui.h"

namespace nivar {

/// The minimum widths in pixels of a page's two grid columns.
struct Columns {
  int first;
  int second;
};
/// Two columns of half the column width each: most pages.
inline constexpr Columns kHalfColumns{colwidth / 2, colwidth / 2};
/// A caption column a little wider than the column width beside a narrow
/// value column: the date, IP address pages.
inline constexpr Columns kCaptionColumns{202, 100};

class Page {
 public:
  /// Creates the page's frame `path` (a child of the main frame) with two
  /// grid columns of at least `col0` and `col1` pixels, grids it in row 1,
  /// column 0 of the main frame and withdraws it at once, keeping its grid
  /// settings.
  Page(PageHost& host, std::string path, int col0, int col1);
  Page(PageHost& host, std::string path, Columns columns)
      : Page(host, std::move(path), columns.first, columns.second) {}
  /// Removes the frame, the commands and the traces. UI thread.
  virtual ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const std::string& path() const { return path_; }
  /// Whether the page is in the slot now.
  bool shown() const;

 protected:
  void Place();     // into the slot, with its kept grid settings
  void Withdraw();  // out of the slot

  /// A child widget path of this page: W("name") is "<page>.name".
  std::string W(const std::string& name) const { return path_ + "." + name; }

  /// The page title in row 0 across both columns (style "TLabel", `width`
  /// characters wide when given) and a horizontal separator in row 1.
  void Heading(const std::string& text, std::optional<int> width = std::nullopt);
  /// A horizontal separator named `name` across both columns in `row`.
  void Separator(const std::string& name, int row);

  /// A Tcl command that runs `fn`, deleted with the page; returns its name
  /// for -command options and bindings.
  std::string Command(std::function<void()> fn);
  /// A write trace on the Tk variable `var`, removed with the page.
  void Trace(const std::string& var, tk::Ui::TraceFn fn);
  /// Queues widget work from a timer thread; it never runs once the page is
  /// gone. Returns false when the window is already closed.
  bool Post(std::function<void()> work);

  PageHost& host_;
  tk::Ui& ui_;
  const std::string path_;

 private:
  std::vector<std::string> commands_;
  std::vector<tk::Ui::TraceId> traces_;
  tk::Lifetime lifetime_;
};

}  // namespace nivar
