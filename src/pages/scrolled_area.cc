#include "pages/scrolled_area.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "pages/styles.h"

namespace nivar {

namespace {

using Words = tk::Ui::Words;

// What the canvas asks for before the page grid gives it the window's
// height: enough for a controller and a half, so that the page's own request
// never makes the window taller than it starts.
constexpr int kLeastHeight = 120;
// One notch of a wheel, as <MouseWheel> reports it in %D.
constexpr int kWheelNotch = 120;

/// Runs a Tk call whose failure only means the widget is already gone.
void Quietly(tk::Ui& ui, const Words& words) {
  std::string result, err;
  ui.TryCall(words, &result, &err);
}

}  // namespace

ScrolledArea::ScrolledArea(tk::Ui& ui, std::string canvas, std::string scrollbar)
    : ui_(ui),
      canvas_(std::move(canvas)),
      rows_(canvas_ + ".rows"),
      scrollbar_(std::move(scrollbar)),
      tag_(ui_.NewName("scrolled")) {
  // The canvas and the scrollbar tell each other through commands of ours:
  // the canvas reports its view (two fractions), the scrollbar asks for a new
  // one ("moveto 0.4", "scroll 1 units").
  yscroll_cmd_ = ui_.NewCommand([this](const Words& view) {
    if (view.size() != 2) return;
    Quietly(ui_, {scrollbar_, "set", view[0], view[1]});
    ShowScrollbar(Fraction(view[0]) > 0 || Fraction(view[1]) < 1);
  });
  yview_cmd_ = ui_.NewCommand([this](const Words& request) {
    Words yview{canvas_, "yview"};
    yview.insert(yview.end(), request.begin(), request.end());
    ui_.Call(yview);
  });
  resized_cmd_ = ui_.NewCommand([this](const Words& size) {
    if (size.size() == 2) RowsResized(size[0], size[1]);
  });
  up_cmd_ = ui_.NewCommand([this](const Words&) { Scroll(-1); });
  down_cmd_ = ui_.NewCommand([this](const Words&) { Scroll(1); });
  wheel_cmd_ = ui_.NewCommand([this](const Words& delta) {
    if (!delta.empty()) Wheel(delta[0]);
  });
  focus_cmd_ = ui_.NewCommand([this](const Words& widget) {
    if (!widget.empty()) See(widget[0]);
  });

  ui_.Call({"canvas", canvas_, "-highlightthickness", "0", "-borderwidth", "0", "-takefocus", "0",
            "-width", "1", "-height", std::to_string(kLeastHeight), "-yscrollcommand",
            yscroll_cmd_});
  // The canvas shows the page's own background around and under the rows.
  const std::string background = ui_.Call({"ttk::style", "lookup", kFrameStyle, "-background"});
  if (!background.empty()) ui_.Call({canvas_, "configure", "-background", background});
  ui_.Call({"ttk::frame", rows_, "-takefocus", "0"});
  ui_.Call({canvas_, "create", "window", "0", "0", "-anchor", "nw", "-window", rows_});
  ui_.Call({"ttk::scrollbar", scrollbar_, "-orient", "vertical", "-takefocus", "0", "-command",
            yview_cmd_});
  // The rows frame takes the size its rows ask for; the canvas follows it in
  // width and scrolls over its height.
  ui_.Call({"bind", rows_, "<Configure>", ui_.MakeList({resized_cmd_, "%w", "%h"})});

  // X11 reports the wheel as buttons 4 and 5; other systems as <MouseWheel>.
  ui_.Call({"bind", tag_, "<Button-4>", up_cmd_});
  ui_.Call({"bind", tag_, "<Button-5>", down_cmd_});
  ui_.Call({"bind", tag_, "<MouseWheel>", ui_.MakeList({wheel_cmd_, "%D"})});
  ui_.Call({"bind", tag_, "<FocusIn>", ui_.MakeList({focus_cmd_, "%W"})});
  Join(canvas_);
  Join(rows_);
}

ScrolledArea::~ScrolledArea() {
  // The widgets may outlive this object by a moment (the page destroys its
  // frame afterwards) or be gone already with the window.
  Quietly(ui_, {canvas_, "configure", "-yscrollcommand", ""});
  Quietly(ui_, {scrollbar_, "configure", "-command", ""});
  Quietly(ui_, {"bind", rows_, "<Configure>", ""});
  for (const char* event : {"<Button-4>", "<Button-5>", "<MouseWheel>", "<FocusIn>"})
    Quietly(ui_, {"bind", tag_, event, ""});
  for (const auto& cmd :
       {yscroll_cmd_, yview_cmd_, resized_cmd_, up_cmd_, down_cmd_, wheel_cmd_, focus_cmd_}) {
    try {
      ui_.DeleteCommand(cmd);
    } catch (const std::exception&) {
      // Off the UI thread nothing can be cleaned up; the interpreter goes too.
    }
  }
}

void ScrolledArea::Join(const std::string& widget) {
  auto tags = ui_.SplitList(ui_.Call({"bindtags", widget}));
  if (!tags) return;
  // Right after the widget's own tag: before its class, whose bindings may
  // end the event's handling.
  tags->insert(tags->begin() + std::min<std::ptrdiff_t>(1, std::ssize(*tags)), tag_);
  ui_.Call({"bindtags", widget, ui_.MakeList(*tags)});
}

void ScrolledArea::Emptied() {
  // Tk keeps a frame at the size of its last rows once none is left on its
  // grid; a size of its own lets it shrink, and rows placed later ask again.
  ui_.Call({rows_, "configure", "-width", "1", "-height", "1"});
}

void ScrolledArea::ToTop() { ui_.Call({canvas_, "yview", "moveto", "0"}); }

void ScrolledArea::Scroll(int steps) {
  ui_.Call({canvas_, "yview", "scroll", std::to_string(steps), "units"});
}

void ScrolledArea::Wheel(const std::string& delta) {
  int d = 0;
  try {
    d = std::stoi(delta);
  } catch (const std::exception&) {
    return;
  }
  if (d == 0) return;
  // Wheel up (a positive delta) shows what is above; a fine-grained wheel
  // that reports less than a notch still moves one step.
  const int notches = std::max(1, std::abs(d) / kWheelNotch);
  Scroll(d > 0 ? -notches : notches);
}

double ScrolledArea::Fraction(const std::string& text) {
  try {
    return std::stod(text);
  } catch (const std::exception&) {
    return 0;
  }
}

void ScrolledArea::ShowScrollbar(bool needed) {
  // Rows that fit need no scrollbar, and the page is the narrower for it.
  if (needed != scrollbar_hidden_) return;
  if (needed) {
    Quietly(ui_, {"grid", scrollbar_});
  } else {
    if (ui_.Call({"winfo", "manager", scrollbar_}) != "grid") return;
    ui_.Call({"grid", "remove", scrollbar_});
  }
  scrollbar_hidden_ = !needed;
}

int ScrolledArea::Number(const Words& words) {
  try {
    return static_cast<int>(std::stod(ui_.Call(words)));
  } catch (const std::exception&) {
    return 0;
  }
}

void ScrolledArea::See(const std::string& widget) {
  if (ui_.Call({"winfo", "parent", widget}) != rows_) return;
  const int total = Number({"winfo", "height", rows_});
  if (total <= 0) return;
  const int top = Number({canvas_, "canvasy", "0"});
  const int view = Number({"winfo", "height", canvas_});
  const int y = Number({"winfo", "y", widget});
  const int bottom = y + Number({"winfo", "height", widget});
  if (y >= top && bottom <= top + view) return;  // in view already
  const int target = y < top ? y : std::min(y, bottom - view);
  ui_.Call({canvas_, "yview", "moveto",
            std::to_string(static_cast<double>(target) / static_cast<double>(total))});
}

void ScrolledArea::RowsResized(const std::string& width, const std::string& height) {
  ui_.Call({canvas_, "configure", "-width", width, "-scrollregion",
            ui_.MakeList({"0", "0", width, height})});
}

}  // namespace nivar
