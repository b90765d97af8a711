#include "pages/text_window.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "pages/widgets.h"
#include "tk/ui.h"

namespace nivar {

namespace {

constexpr int kTextWidth = 62;  // characters
constexpr int kMostLines = 26;  // taller texts scroll
constexpr int kFewestLines = 6;
constexpr int kWrapMargin = 6;  // characters the indents and the proportional font take
constexpr int kPad = 8;
// Over the main window's top left corner, a little in.
constexpr int kOffset = 20;

// The names must match the tags the constructor configures: Tk takes an unknown tag without an
// error and shows its text plain.
const char* TagOf(TextWindow::Style style) {
  switch (style) {
    case TextWindow::Style::kHeading:
      return "heading";
    case TextWindow::Style::kFlag:
      return "flag";
    case TextWindow::Style::kNote:
      return "note";
    case TextWindow::Style::kText:
      break;
  }
  return "text";
}

/// The text's height in lines: what `lines` take once wrapped, within
/// bounds, so a short result does not sit in a tall empty window.
int HeightOf(const std::vector<TextWindow::Line>& lines) {
  constexpr std::size_t kPerLine = kTextWidth - kWrapMargin;
  std::size_t rows = 0;
  for (const TextWindow::Line& line : lines) rows += 1 + line.text.size() / kPerLine;
  // One spare row, then the bounds: three short lines give 4, raised to 6; forty give 41, cut to
  // 26, and the scrollbar reaches the rest.
  return static_cast<int>(std::clamp<std::size_t>(rows + 1, kFewestLines, kMostLines));
}

}  // namespace

TextWindow::TextWindow(tk::Ui& ui, std::string path, const std::string& title,
                       const std::vector<Line>& lines, std::vector<Button> buttons,
                       std::function<void()> on_close)
    : ui_(ui), path_(std::move(path)) {
  const std::string pad = std::to_string(kPad);
  ui_.Call({"toplevel", path_, "-background", "white"});
  ui_.Call({"wm", "withdraw", path_});
  ui_.Call({"wm", "title", path_, title});
  ui_.Call({"wm", "transient", path_, "."});
  ui_.Call({"wm", "protocol", path_, "WM_DELETE_WINDOW", Command(std::move(on_close))});

  const std::string text = this->text();
  const std::string scrollbar = path_ + ".scroll";
  ui_.Call({"text",
            text,
            "-width",
            std::to_string(kTextWidth),
            "-height",
            std::to_string(HeightOf(lines)),
            "-wrap",
            "word",
            "-font",
            "Helvetica 10",
            "-background",
            "white",
            "-relief",
            "flat",
            "-padx",
            pad,
            "-pady",
            pad,
            "-yscrollcommand",
            ui_.MakeList({scrollbar, "set"})});
  ui_.Call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
            ui_.MakeList({text, "yview"})});
  ui_.Call({text, "tag", "configure", "heading", "-font", "Helvetica 11 bold", "-spacing1", "8",
            "-spacing3", "2"});
  ui_.Call({text, "tag", "configure", "flag", "-foreground", "red", "-font", "Helvetica 10 bold"});
  ui_.Call({text, "tag", "configure", "note", "-foreground", "#555555"});
  ui_.Call({text, "tag", "configure", "text", "-lmargin1", "12", "-lmargin2", "24"});
  for (const Line& line : lines)
    ui_.Call({text, "insert", "end", line.text + "\n", TagOf(line.style)});
  ui_.Call({text, "configure", "-state", "disabled"});

  const std::string row = path_ + ".buttons";
  ui_.Call({"ttk::frame", row});
  for (Button& b : buttons) {
    const std::string widget = button(b.name);
    ui_.Call({"ttk::button", widget, "-text", b.text, "-command", Command(std::move(b.action))});
    ui_.Call({"pack", widget, "-side", "left", "-padx", pad, "-pady", pad});
  }
  ui_.Call({"grid", text, "-row", "0", "-column", "0", "-sticky", "nsew"});
  ui_.Call({"grid", scrollbar, "-row", "0", "-column", "1", "-sticky", "ns"});
  ui_.Call({"grid", row, "-row", "1", "-column", "0", "-columnspan", "2"});
  ui_.Call({"grid", "rowconfigure", path_, "0", "-weight", "1"});
  ui_.Call({"grid", "columnconfigure", path_, "0", "-weight", "1"});

  // Modal: once it is on screen nothing else of the wizard takes input.
  ui_.Call({"bind", path_, "<Map>", Command([this] {
              std::string ignored;
              ui_.TryCall({"grab", "set", path_}, &ignored, &ignored);
            })});
  const auto at = [&](const char* what) { return std::stoi(ui_.Call({"winfo", what, "."})); };
  MapOnScreen(ui_, path_, {at("rootx") + kOffset, at("rooty") + kOffset});
  ShowEveryLine(HeightOf(lines));
}

void TextWindow::ShowEveryLine(int height) {
  // HeightOf counts characters; wrapped proportional text and the headings'
  // larger font and spacing can take more rows. Grow, up to the most a
  // window shows, until the last line is in view.
  const std::string text = this->text();
  for (; height < kMostLines; ++height) {
    ui_.Call({"update", "idletasks"});
    ui_.Call({text, "count", "-update", "-ypixels", "1.0", "end"});
    const std::string view = ui_.Call({text, "yview"});  // "0.0 1.0": first and last fraction
    const auto space = view.find(' ');
    if (space == std::string::npos || std::stod(view.substr(space + 1)) >= 1.0) return;
    ui_.Call({text, "configure", "-height", std::to_string(height + 1)});
  }
}

TextWindow::~TextWindow() {
  // The window goes first, so that no widget is left that could call a deleted command. TryCall
  // keeps a failing destroy from throwing out of the destructor.
  std::string ignored;
  ui_.TryCall({"destroy", path_}, &ignored, &ignored);
  for (const std::string& cmd : commands_) {
    try {
      ui_.DeleteCommand(cmd);
    } catch (const std::exception&) {
      // The interpreter is going; its commands go with it.
    }
  }
}

std::string TextWindow::Command(std::function<void()> fn) {
  commands_.push_back(ui_.NewCommand([fn = std::move(fn)](const tk::Ui::Words&) {
    // An empty function still gets a valid command, one that does nothing, so callers need not
    // check.
    if (fn) fn();
  }));
  return commands_.back();
}

}  // namespace nivar
