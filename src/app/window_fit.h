#pragma once
/// Keeps the main window large enough to show the page in its slot whole.
///
/// The layout's sizes were chosen for one font; a desktop whose "Helvetica"
/// is wider, or a screen of another resolution, makes a page ask for more
/// than the window's 305x690. The window therefore starts at the size the
/// widest of the built pages needs (never below 305x690), and grows when a
/// page later asks for more (another controller layout, a longer text). It
/// never shrinks by itself and never grows past the screen; the installer
/// may still resize it either way.

#include <string>
#include <vector>

#include "tk/ui.h"

namespace nivar {

/// A width and a height in pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
};

class WindowFit {
 public:
  /// `root` is the main window, `frame` the main frame in it whose row 0
  /// holds `navigation` and whose row 1 is the page slot; `least` is the
  /// smallest starting size.
  WindowFit(tk::Ui& ui, std::string root, std::string frame, std::string navigation,
            WindowSize least);
  ~WindowFit();
  WindowFit(const WindowFit&) = delete;
  WindowFit& operator=(const WindowFit&) = delete;

  /// Sets the starting geometry from the requests of the navigation bar and
  /// of each page frame in `pages`, shown or not, and from then on grows the
  /// window whenever the main frame asks for more than it has. Runs Tk's
  /// pending layout work (`update idletasks`) with the window withdrawn, so
  /// nothing is drawn before the caller maps it with `Show`.
  void Start(const std::vector<std::string>& pages);
  /// Maps the window at its starting geometry.
  void Show();

  /// The size the main frame needs with `page` in its slot.
  WindowSize Needed(const std::string& page);
  /// Grows the window to hold the main frame's current request (bounded by
  /// the screen). Runs on every change of the main frame's size.
  void Grow();

 private:
  int Number(const tk::Ui::Words& words);
  void SetSize(WindowSize size);

  tk::Ui& ui_;
  const std::string root_;
  const std::string frame_;
  const std::string navigation_;
  const WindowSize least_;
  WindowSize size_;  // the geometry last given
  std::string grow_cmd_;
};

}  // namespace nivar
