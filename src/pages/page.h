#pragma once
/// What every wizard page shares: its frame in the one page slot of the main
/// frame, and the application it belongs to.
///
/// A page builds its widgets once in its constructor and leaves itself
/// withdrawn; `show` fills it from the device snapshot and puts it in the
/// slot, `hide` checks it and takes it out. Navigation only moves a number.

#include <string>

namespace nivar {

class App;
namespace tk {
class Ui;
}

class Page {
 public:
  /// Creates the page's frame `path` (a child of the main frame) with two
  /// grid columns of at least `col0` and `col1` pixels, grids it in row 1,
  /// column 0 of the main frame and withdraws it at once, keeping its grid
  /// settings.
  Page(App& app, std::string path, int col0, int col1);
  virtual ~Page() = default;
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

  App& app_;
  tk::Ui& ui_;
  const std::string path_;
};

}  // namespace nivar
