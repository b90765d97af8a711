#pragma once
/// A part of a page that scrolls vertically: a canvas that shows a frame of
/// rows, with a ttk scrollbar beside it. The controllers page keeps its
/// per-controller rows in one, so that a port group of any length fits the
/// window and every controller can still be reached.
///
/// The canvas asks for the rows' width and for only a small height: the
/// page grid gives it the rest. The scrollbar, which the page grids beside
/// the canvas, shows only while the rows do not fit. Widgets made in
/// `rows()` join the area (`Join`) so that the mouse wheel scrolls it
/// wherever the pointer is over the area, and keyboard focus coming to a
/// row that is out of view scrolls it into view. Every Tk callback is a
/// command of its own; no script text is made. UI thread only.

#include <string>

#include "tk/ui.h"

namespace nivar {

class ScrolledArea {
 public:
  /// The canvas is `canvas`, its rows frame `canvas + ".rows"`; both and the
  /// scrollbar are made here but placed by the page.
  ScrolledArea(tk::Ui& ui, std::string canvas, std::string scrollbar);
  /// Deletes the area's commands and bindings. The widgets go with the page.
  ~ScrolledArea();
  ScrolledArea(const ScrolledArea&) = delete;
  ScrolledArea& operator=(const ScrolledArea&) = delete;

  const std::string& canvas() const { return canvas_; }
  const std::string& rows() const { return rows_; }
  const std::string& scrollbar() const { return scrollbar_; }

  /// Lets the wheel over `widget` scroll the area and focus coming to it
  /// bring it into view. Once per widget, when it is made.
  void Join(const std::string& widget);

  /// Tells the area that its rows were all taken off the grid, before the
  /// next ones are placed.
  void Emptied();
  /// Shows the top of the rows.
  void ToTop();
  /// Scrolls by `steps` wheel steps (negative: up).
  void Scroll(int steps);
  /// Scrolls the least that shows the whole of `widget`, a child of the rows
  /// frame (all of its top when it is taller than the view).
  void See(const std::string& widget);

 private:
  int Number(const tk::Ui::Words& words);
  static double Fraction(const std::string& text);
  void ShowScrollbar(bool needed);
  void RowsResized(const std::string& width, const std::string& height);
  void Wheel(const std::string& delta);

  tk::Ui& ui_;
  const std::string canvas_;
  const std::string rows_;
  const std::string scrollbar_;
  const std::string tag_;  // the bind tag every joined widget carries
  bool scrollbar_hidden_ = false;
  std::string yscroll_cmd_, yview_cmd_, resized_cmd_, up_cmd_, down_cmd_, wheel_cmd_, focus_cmd_;
};

}  // namespace nivar
