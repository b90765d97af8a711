#include "app/window_fit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace nivar {

WindowFit::WindowFit(tk::Ui& ui, std::string root, std::string frame, std::string navigation,
                     WindowSize least)
    : ui_(ui),
      root_(std::move(root)),
      frame_(std::move(frame)),
      navigation_(std::move(navigation)),
      least_(least),
      size_(least) {
  SetSize(least_);
}

WindowFit::~WindowFit() {
  if (grow_cmd_.empty()) return;
  // The window may be gone already, and the binding with it.
  ui_.TryCall({"bind", frame_, "<Configure>", ""}, nullptr, nullptr);
  ui_.DeleteCommand(grow_cmd_);
}

int WindowFit::Number(const tk::Ui::Words& words) {
  try {
    return std::stoi(ui_.Call(words));
  } catch (const std::exception&) {
    return 0;
  }
}

WindowSize WindowFit::Needed(const std::string& page) {
  // The main frame stacks the navigation bar (row 0) over the page slot
  // (row 1), neither padded.
  const int nav_w = Number({"winfo", "reqwidth", navigation_});
  const int nav_h = Number({"winfo", "reqheight", navigation_});
  return {std::max(nav_w, Number({"winfo", "reqwidth", page})),
          nav_h + Number({"winfo", "reqheight", page})};
}

void WindowFit::Start(const std::vector<std::string>& pages) {
  ui_.Call({"wm", "withdraw", root_});
  ui_.UpdateIdleTasks();
  WindowSize want = least_;
  for (const std::string& page : pages) {
    const WindowSize need = Needed(page);
    want.width = std::max(want.width, need.width);
    want.height = std::max(want.height, need.height);
  }
  SetSize(want);
  if (grow_cmd_.empty()) {
    grow_cmd_ = ui_.NewCommand([this](const tk::Ui::Words&) { Grow(); });
    ui_.Call({"bind", frame_, "<Configure>", grow_cmd_});
  }
}

void WindowFit::Show() { ui_.Call({"wm", "deiconify", root_}); }

void WindowFit::Grow() {
  // The installer may have made the window smaller than what was given:
  // the window's own size counts once it is on the screen.
  WindowSize have = size_;
  if (Number({"winfo", "ismapped", root_}) == 1) {
    have = {Number({"winfo", "width", root_}), Number({"winfo", "height", root_})};
  }
  const WindowSize want{Number({"winfo", "reqwidth", frame_}),
                        Number({"winfo", "reqheight", frame_})};
  if (want.width <= have.width && want.height <= have.height) return;
  SetSize({std::max(have.width, want.width), std::max(have.height, want.height)});
}

void WindowFit::SetSize(WindowSize size) {
  // A window larger than the screen would put its own edges out of reach,
  // so growth stops at the screen; the starting size stays the least.
  const int screen_w = Number({"winfo", "screenwidth", root_});
  const int screen_h = Number({"winfo", "screenheight", root_});
  if (screen_w > 0) size.width = std::min(size.width, screen_w);
  if (screen_h > 0) size.height = std::min(size.height, screen_h);
  size.width = std::max(size.width, least_.width);
  size.height = std::max(size.height, least_.height);
  size_ = size;
  ui_.Call(
      {"wm", "geometry", root_, std::to_string(size.width) + "x" + std::to_string(size.height)});
}

}  // namespace nivar
