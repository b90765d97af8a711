#pragma once
/// Keeps the main window large enough to show the page in its slot whole.
///
/// The layout's sizes were chosen for one font; a desktop whose "Helvetica"
/// is wider, or a screen of another resolution, makes a page ask for more
/// than the window's 305x690. The window therefore starts at the size the
/// widest of the built pages needs (never below 305x690), grows when the
/// page shown asks for more (a longer text, a wider controller layout), and
/// goes back to the starting size when a page that needs less is shown. It
/// never grows past the screen.
///
/// A page gridded to fill the slot's height (`-sticky ns`, the controllers
/// page, whose rows scroll) is given the whole height the window leaves
/// below the navigation bar, whatever the window's height; what it asks for
/// itself is only its least height.
///
/// The installer may resize the window either way. That size holds while
/// the page stays; the next page shown starts again from the starting size
/// (or what it needs): a size chosen for one page says nothing of the next.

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
  /// of each page frame in `pages`, shown or not, and from then on fits the
  /// window to the page shown (see Fit). Runs Tk's pending layout work
  /// (`update idletasks`) with the window withdrawn, so nothing is drawn
  /// before the caller maps it with `Show`.
  void Start(const std::vector<std::string>& pages);
  /// Maps the window at its starting geometry.
  void Show();

  /// The size the main frame needs with `page` in its slot.
  WindowSize Needed(const std::string& page);
  /// The geometry Start gave.
  WindowSize start() const { return start_; }
  /// A page newly in the slot gets the starting size, or what it needs when
  /// that is more; the page that stays grows the window when it asks for
  /// more than the window has. Runs whenever a page is mapped into the slot
  /// and on every change of the main frame's size.
  void Fit();

 private:
  int Number(const tk::Ui::Words& words);
  void SetSize(WindowSize size);
  /// The page in the slot, or "" when none is.
  std::string Shown();
  bool FillsSlot(const std::string& page);
  /// Makes the slot `window_height` less the navigation bar tall while the
  /// page shown fills the slot, and leaves it to the page otherwise.
  void Stretch(int window_height);
  /// The window's height changed (the installer, or SetSize).
  void Resized(const std::string& height);
  /// Adds the bind tag `tag` to `widget`'s tags.
  void Tag(const std::string& widget, const std::string& tag);

  tk::Ui& ui_;
  const std::string root_;
  const std::string frame_;
  const std::string navigation_;
  const WindowSize least_;
  WindowSize size_;             // the geometry last given
  WindowSize start_;            // the geometry Start gave
  std::string shown_;           // the page Fit last saw in the slot
  WindowSize shown_need_;       // and what it needed then
  int slot_minsize_ = 0;        // the slot's least height last given
  const std::string page_tag_;  // on every page frame: its <Map>
  const std::string root_tag_;  // on the main window only: its <Configure>
  std::string fit_cmd_, resized_cmd_;
};

}  // namespace nivar
