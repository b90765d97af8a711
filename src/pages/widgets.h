#pragma once
/// Small helpers over the Tk binding that every page uses: the layout
/// constants, entry text, styles, states and Tk's own dialogs. Every call
/// passes its words separately; nothing here builds script text.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tk/ui.h"

namespace nivar {

inline constexpr int colwidth = 200;
inline constexpr int buttonwidth = 15;
inline constexpr int colpadx = 5;
inline constexpr int colpady = 3;

using Words = tk::Ui::Words;

/// `grid` with the given options, e.g. Grid(ui, w, {"-row", "2", "-column", "0"}).
void Grid(tk::Ui& ui, const std::string& widget, const Words& options);

/// A themed option menu (Tk 8.6 has no ttk::optionmenu command): a
/// ttk::menubutton showing the Tk variable `var`, with a menu of `values`
/// that sets it. The variable's write traces are the menu's state rules.
void OptionMenu(tk::Ui& ui, const std::string& path, const std::string& var, const Words& values);

/// A themed entry in the style "TEntry", with `options` added. A themed
/// entry does not take its font from its style, so it is given the style's
/// font here; every entry of the wizard is made by this.
void Entry(tk::Ui& ui, const std::string& path, const Words& options = {});

/// An entry's text as real UTF-8.
std::string EntryText(tk::Ui& ui, const std::string& entry);
/// Replaces an entry's text.
void SetEntryText(tk::Ui& ui, const std::string& entry, std::string_view text);

/// A themed widget's -style.
void SetStyle(tk::Ui& ui, const std::string& widget, const std::string& style);
std::string StyleOf(tk::Ui& ui, const std::string& widget);

/// Enables or disables a themed widget (ttk state "disabled").
void SetEnabled(tk::Ui& ui, const std::string& widget, bool enabled);
bool IsEnabled(tk::Ui& ui, const std::string& widget);

/// A point on the screen, in pixels.
struct ScreenPoint {
  int x;
  int y;
};

/// Maps the pop-up window `window`, built in full, with its corner at `at`,
/// moved left and up as far as needed to keep it whole on the screen (a
/// pop-up opened beside a widget at the main window's right edge, with the
/// window at the screen's edge, would otherwise be cut). The pop-up is
/// measured while withdrawn, so it never shows at a place it then leaves.
void MapOnScreen(tk::Ui& ui, const std::string& window, ScreenPoint at);

/// Tk's message boxes. An empty title gives a box without a title.
/// Returns true for OK.
bool AskOkCancel(tk::Ui& ui, const std::string& title, const std::string& text);
void ShowWarning(tk::Ui& ui, const std::string& title, const std::string& text);
void ShowError(tk::Ui& ui, const std::string& title, const std::string& text);
void ShowInfo(tk::Ui& ui, const std::string& title, const std::string& text);

/// English abbreviated day and month names whatever the PC's locale:
/// "%a, %d %b %Y %H:%M:%S" -> "Tue, 31 Jan 2023 08:05:00".
std::string FormatDisplayTime(const std::tm& tm);

}  // namespace nivar
