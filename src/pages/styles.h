#pragma once
/// The names of the themed styles the window's widgets take. The
/// application configures them once (App::ConfigureStyles); the pages only
/// name them, and the UI tests read them back from a widget's -style.

namespace nivar {

/// A page title: black on white, large and centred.
inline constexpr const char* kTitleStyle = "TLabel";
/// A caption or a status text: black on white, left aligned.
inline constexpr const char* kCaptionStyle = "Bk.TLabel";
/// A text that opens something when clicked: blue on white.
inline constexpr const char* kLinkStyle = "B.TLabel";
/// An entry whose text is refused: white on red.
inline constexpr const char* kInvalidStyle = "R.TLabel";
/// An entry as it stands.
inline constexpr const char* kEntryStyle = "TEntry";

inline constexpr const char* kFrameStyle = "TFrame";
inline constexpr const char* kButtonStyle = "TButton";
inline constexpr const char* kRadiobuttonStyle = "TRadiobutton";
inline constexpr const char* kCheckbuttonStyle = "TCheckbutton";

}  // namespace nivar
