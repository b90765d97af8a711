#include "app/window_fit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace nivar {

namespace {

// The main frame's rows: the navigation bar over the page slot.
constexpr const char* kSlotRow = "1";

}  // namespace

WindowFit::WindowFit(tk::Ui& ui, std::string root, std::string frame, std::string navigation,
                     WindowSize least)
    : ui_(ui),
      root_(std::move(root)),
      frame_(std::move(frame)),
      navigation_(std::move(navigation)),
      least_(least),
      size_(least),
      start_(least),
      page_tag_(ui_.NewName("fit_page")),
      root_tag_(ui_.NewName("fit_root")) {
  SetSize(least_);
}

WindowFit::~WindowFit() {
  if (fit_cmd_.empty()) return;
  // The window may be gone already, and the bindings with it.
  ui_.TryCall({"bind", frame_, "<Configure>", ""}, nullptr, nullptr);
  ui_.TryCall({"bind", page_tag_, "<Map>", ""}, nullptr, nullptr);
  ui_.TryCall({"bind", root_tag_, "<Configure>", ""}, nullptr, nullptr);
  ui_.DeleteCommand(fit_cmd_);
  ui_.DeleteCommand(resized_cmd_);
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
  start_ = size_;
  shown_ = Shown();
  if (!shown_.empty()) shown_need_ = Needed(shown_);
  Stretch(size_.height);
  if (!fit_cmd_.empty()) return;
  fit_cmd_ = ui_.NewCommand([this](const tk::Ui::Words&) { Fit(); });
  resized_cmd_ = ui_.NewCommand([this](const tk::Ui::Words& args) {
    if (!args.empty()) Resized(args[0]);
  });
  ui_.Call({"bind", frame_, "<Configure>", fit_cmd_});
  // A page coming into the slot need not change the main frame's size, but
  // it is always mapped.
  ui_.Call({"bind", page_tag_, "<Map>", fit_cmd_});
  for (const std::string& page : pages) Tag(page, page_tag_);
  // The root window's own tag is on every widget; this one is on it alone.
  ui_.Call({"bind", root_tag_, "<Configure>", ui_.MakeList({resized_cmd_, "%h"})});
  Tag(root_, root_tag_);
}

void WindowFit::Show() { ui_.Call({"wm", "deiconify", root_}); }

void WindowFit::Fit() {
  const std::string page = Shown();
  if (page.empty()) return;
  const WindowSize need = Needed(page);
  if (page != shown_) {
    shown_ = page;
    shown_need_ = need;
    SetSize({std::max(start_.width, need.width), std::max(start_.height, need.height)});
    Stretch(size_.height);
    return;
  }
  const bool asks_more = need.width > shown_need_.width || need.height > shown_need_.height;
  shown_need_ = need;
  if (!asks_more) return;
  // The installer may have made the window smaller than what was given:
  // the window's own size counts once it is on the screen.
  WindowSize have = size_;
  if (Number({"winfo", "ismapped", root_}) == 1) {
    have = {Number({"winfo", "width", root_}), Number({"winfo", "height", root_})};
  }
  if (need.width <= have.width && need.height <= have.height) return;
  SetSize({std::max(have.width, need.width), std::max(have.height, need.height)});
  Stretch(size_.height);
}

void WindowFit::Resized(const std::string& height) {
  if (Shown() != shown_) {
    Fit();
    return;
  }
  try {
    Stretch(std::stoi(height));
  } catch (const std::exception&) {
  }
}

std::string WindowFit::Shown() {
  const auto slaves = ui_.SplitList(ui_.Call({"grid", "slaves", frame_, "-row", kSlotRow}));
  return slaves && !slaves->empty() ? slaves->front() : "";
}

bool WindowFit::FillsSlot(const std::string& page) {
  const auto info = ui_.SplitList(ui_.Call({"grid", "info", page}));
  if (!info) return false;
  for (std::size_t i = 0; i + 1 < info->size(); i += 2) {
    if ((*info)[i] != "-sticky") continue;
    const std::string& sticky = (*info)[i + 1];
    return sticky.find('n') != std::string::npos && sticky.find('s') != std::string::npos;
  }
  return false;
}

void WindowFit::Stretch(int window_height) {
  int minsize = 0;
  if (!shown_.empty() && FillsSlot(shown_))
    minsize = std::max(0, window_height - Number({"winfo", "reqheight", navigation_}));
  if (minsize == slot_minsize_) return;
  slot_minsize_ = minsize;
  ui_.Call({"grid", "rowconfigure", frame_, kSlotRow, "-minsize", std::to_string(minsize)});
}

void WindowFit::Tag(const std::string& widget, const std::string& tag) {
  auto tags = ui_.SplitList(ui_.Call({"bindtags", widget}));
  if (!tags) return;
  tags->insert(tags->begin(), tag);
  ui_.Call({"bindtags", widget, ui_.MakeList(*tags)});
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
