#pragma once
/// A modal window over the wizard that shows a few paragraphs and asks for
/// one of a row of buttons: the apply page's preview of a write and its
/// read-back result. The text sits in a read-only, scrollable text widget,
/// so a 250-controller preview fits on any screen; each line is inserted as
/// one word with its tag, never as script.

#include <functional>
#include <string>
#include <vector>

namespace nivar {

namespace tk {
class Ui;
}

class TextWindow {
 public:
  enum class Style {
    kText,     // a plain line
    kHeading,  // a section's title, bold
    kFlag,     // something the installer must not miss, in red
    kNote,     // a quieter remark, in grey
  };
  struct Line {
    Style style;
    std::string text;
  };
  struct Button {
    std::string name;  // the widget's last path component
    std::string text;
    std::function<void()> action;
  };

  /// Builds and maps the window `path` (a toplevel) with `title`, the lines
  /// and the buttons left to right, and grabs the pointer and keyboard for
  /// it. The window manager's close runs `on_close`. An action may destroy
  /// this object.
  TextWindow(tk::Ui& ui, std::string path, const std::string& title, const std::vector<Line>& lines,
             std::vector<Button> buttons, std::function<void()> on_close);
  /// Destroys the window and its commands.
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  const std::string& path() const { return path_; }
  std::string text() const { return path_ + ".text"; }
  std::string button(const std::string& name) const { return path_ + ".buttons." + name; }

 private:
  std::string Command(std::function<void()> fn);
  /// Makes the text `height` lines or more, until every line shows.
  void ShowEveryLine(int height);

  tk::Ui& ui_;
  const std::string path_;
  std::vector<std::string> commands_;
};

}  // namespace nivar
