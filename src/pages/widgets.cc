/*
 * Wraps the Tk commands for placing, building and reading widgets, so that callers handle paths
 * and C++ values. Each helper passes its command as a list of words and keeps no state here; what
 * a widget holds is asked of Tk again every time. The message boxes share one routine that sets
 * their label width first, and the time format at the end works without Tk.
 */
#include "pages/widgets.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "pages/styles.h"

namespace nivar {

void Grid(tk::Ui& ui, const std::string& widget, const Words& options) {
  Words words{"grid", widget};
  words.insert(words.end(), options.begin(), options.end());
  ui.Call(words);
}

// The window stays withdrawn while idle tasks run, because its requested size is known only after
// its layout is computed; it then appears at its final place without a jump. On a screen 1920
// wide, a window asking for 600 at x 1500 moves to 1320. The outer max wins for a window larger
// than the screen, which starts at 0 and keeps its top left corner visible.
void MapOnScreen(tk::Ui& ui, const std::string& window, ScreenPoint at) {
  const auto number = [&](const char* what) { return std::stoi(ui.Call({"winfo", what, window})); };
  ui.Call({"wm", "withdraw", window});
  ui.UpdateIdleTasks();
  const int x = std::max(0, std::min(at.x, number("screenwidth") - number("reqwidth")));
  const int y = std::max(0, std::min(at.y, number("screenheight") - number("reqheight")));
  ui.Call({"wm", "geometry", window, "+" + std::to_string(x) + "+" + std::to_string(y)});
  ui.Call({"wm", "deiconify", window});
}

void OptionMenu(tk::Ui& ui, const std::string& path, const std::string& var, const Words& values) {
  const std::string menu = path + ".menu";
  // Button and menu entries share `var`: choosing an entry writes its value there, and the button
  // shows it.
  ui.Call({"ttk::menubutton", path, "-textvariable", var, "-menu", menu, "-direction", "flush"});
  ui.Call({"menu", menu, "-tearoff", "0"});
  for (const auto& v : values)
    ui.Call({menu, "add", "radiobutton", "-label", v, "-variable", var, "-value", v});
}

void Entry(tk::Ui& ui, const std::string& path, const Words& options) {
  const std::string font = ui.Call({"ttk::style", "lookup", kEntryStyle, "-font"});
  // A ttk entry takes its font from its own option, not from its style, so the style's font is
  // looked up and passed on. The caller's options come last and override these.
  Words words{"ttk::entry", path, "-style", kEntryStyle, "-font", font};
  words.insert(words.end(), options.begin(), options.end());
  ui.Call(words);
}

std::string EntryText(tk::Ui& ui, const std::string& entry) { return ui.Call({entry, "get"}); }

void SetEntryText(tk::Ui& ui, const std::string& entry, std::string_view text) {
  ui.Call({entry, "delete", "0", "end"});
  ui.Call({entry, "insert", "0", std::string(text)});
}

void SetStyle(tk::Ui& ui, const std::string& widget, const std::string& style) {
  ui.Call({widget, "configure", "-style", style});
}

std::string StyleOf(tk::Ui& ui, const std::string& widget) {
  return ui.Call({widget, "cget", "-style"});
}

void SetEnabled(tk::Ui& ui, const std::string& widget, bool enabled) {
  ui.Call({widget, "state", enabled ? "!disabled" : "disabled"});
}

bool IsEnabled(tk::Ui& ui, const std::string& widget) {
  // instate answers whether the disabled flag is set, so "0" means enabled.
  return ui.Call({widget, "instate", "disabled"}) == "0";
}

namespace {

// Returns the name of the pressed button, such as "ok". The widths are added at the lowest
// priority, so other settings in the option database still win.
std::string Box(tk::Ui& ui, const char* type, const char* icon, const std::string& title,
                const std::string& text) {
  // Tk's box shows its text in a ttk::label, which takes the "TLabel"
  // style's fixed width of a caption (15 characters) unless told otherwise:
  // "Application restart!" came out cut at the right edge. Through the option
  // database the box's labels take their text's own width (the box still
  // wraps long texts at its usual 3 inches).
  for (const char* label : {"*Dialog.msg.width", "*Dialog.dtl.width"})
    ui.Call({"option", "add", label, "0", "widgetDefault"});
  return ui.Call(
      {"tk_messageBox", "-type", type, "-icon", icon, "-title", title, "-message", text});
}

}  // namespace

bool AskOkCancel(tk::Ui& ui, const std::string& title, const std::string& text) {
  return Box(ui, "okcancel", "question", title, text) == "ok";
}

void ShowWarning(tk::Ui& ui, const std::string& title, const std::string& text) {
  Box(ui, "ok", "warning", title, text);
}

void ShowError(tk::Ui& ui, const std::string& title, const std::string& text) {
  Box(ui, "ok", "error", title, text);
}

void ShowInfo(tk::Ui& ui, const std::string& title, const std::string& text) {
  Box(ui, "ok", "info", title, text);
}

std::string FormatDisplayTime(const std::tm& tm) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[48];
  // The double remainder keeps the index inside the table even for negative fields: a tm_wday of
  // -1 gives 6, "Sat". Only the names wrap like this; the other numbers print as given.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d", kDays[(tm.tm_wday % 7 + 7) % 7],
                tm.tm_mday, kMonths[(tm.tm_mon % 12 + 12) % 12], tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace nivar
