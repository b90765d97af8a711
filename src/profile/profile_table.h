#pragma once
/// The profile compiler: a controller's profile workbook (sheets "Interface",
/// "Device" and "Variable") into the profile table of 20-byte rows that the
/// gateway stores for that controller, and the workbook's "Language" sheet
/// into the language table (language_table.h).
///
/// The compile itself knows no dialogs: `Compile` takes a path and returns the
/// table or the message the user is to see. `Load` wraps it in the file dialog
/// and the warning box that the controllers page supplies; the command-line
/// tool calls `Compile` directly.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profile/workbook.h"
#include "protocol/codec.h"

namespace nivar {

/// The words of a table row, little-endian, two bytes each; a negative value
/// is stored plus 65536. nullopt when a value does not fit (below -65536 or
/// above 65535): nothing is ever cut to fit.
std::optional<Bytes> printrow(std::span<const std::int64_t> values);
inline std::optional<Bytes> printrow(std::initializer_list<std::int64_t> values) {
  return printrow(std::span<const std::int64_t>(values.begin(), values.size()));
}

/// What one compile hands to the upload: the table and the workbook path, or
/// both empty after a failure the user has been told about.
struct CompiledTable {
  Bytes table;
  std::string path;
};

/// The texts the user sees when a compile fails.
inline constexpr std::string_view kRowErrorMessage = "Errore riga =";
inline constexpr std::string_view kFileErrorMessage =
    "Error in file: some cells are empty or you deleted some rows";

/// One Variable row after the preparation steps: every cell as text (missing
/// stays nullopt), the number columns stripped of the whole-number ".0". The
/// texts are views into the Variable sheet, which outlives the rows.
struct VariableRow {
  using Text = std::optional<std::string_view>;
  std::size_t position = 0;  // place among the sheet's data rows, from 0
  Text name;
  Text modbus_func;
  Text read_write;
  Text read_write_psw;
  Text mask;
  Text modbus_hr;
  Text min_value;
  Text max_value;
  Text decimal_point;
  Text unit;
  Text type_data_log;
  Text short_descrition;
  Text unidb_desc;
  Text unidb_emum;
};

/// Entries per Interface column of the last successful compile.
struct SectionCounts {
  std::size_t real_time = 0;
  std::size_t service = 0;
  std::size_t alarms = 0;
  std::size_t parameters = 0;
  std::size_t data_logger = 0;
};

/// Counts of the last language table compiled.
struct LanguageCounts {
  std::size_t languages = 0;
  std::size_t strings = 0;
};

/// One profile load's compiler: created for the load, used for both tables,
/// then dropped.
class LoadMyProfile {
 public:
  /// What `Load` needs from the user interface.
  struct Dialogs {
    /// The file-open dialog; returns "" when the user cancels.
    std::function<std::string()> ask_workbook;
    /// A warning box without a title of its own.
    std::function<void(const std::string& text)> warn;
  };

  LoadMyProfile() = default;
  explicit LoadMyProfile(Dialogs dialogs) : dialogs_(std::move(dialogs)) {}

  /// Asks for the workbook and compiles it. nullopt when the dialog was
  /// cancelled; (empty, empty) after a failure, which has been shown with
  /// `warn`; otherwise (profile table, path).
  std::optional<CompiledTable> Load();

  /// Compiles the workbook at `path` into `*table`. On failure returns false
  /// with the user's message in `*message` and, when asked for, what exactly
  /// was wrong in `*detail`. Sets `file` and `type` first and `hash` while
  /// building.
  bool Compile(const std::string& path, Bytes* table, std::string* message,
               std::string* detail = nullptr);

  /// The compile from sheets already read (the Variable sheet with every cell
  /// as text).
  bool CompileSheets(const Sheet& interface, const Sheet& device, const Sheet& variable,
                     Bytes* table, std::string* message, std::string* detail = nullptr);

  /// The language table of `file` (language_table.cc). nullopt when no
  /// workbook was chosen; (empty, empty) after a failure, shown with `warn`.
  std::optional<CompiledTable> LoadLanguage();

  /// The same without dialogs. After `Compile` of the same file it hands out
  /// the table compiled from the workbook as `Compile` read it, so a load
  /// reads the workbook once and both tables come from the same file
  /// contents; otherwise it reads `file`.
  bool CompileLanguage(Bytes* table, std::string* message, std::string* detail = nullptr);

  /// The 20-byte variable row built from the first of `rows` (the Variable
  /// rows whose Name matched one entry). Fails on no row and on any cell that
  /// does not convert or fit.
  static std::optional<Bytes> fillrow(std::span<const VariableRow* const> rows,
                                      std::string* err = nullptr);

  /// The serial-settings row from the Device sheet.
  static std::optional<Bytes> InfoSerial(const Sheet& device, std::string* err = nullptr);

  /// The device-info row; needs `hash` from the data-logger rows of the same
  /// compile.
  std::optional<Bytes> InfoDevice(const Sheet& device, std::string* err = nullptr) const;

  std::string file;  // the chosen workbook; empty until one is chosen
  std::string type;  // its extension, which picks the reader
  std::string hash;  // MD5 of the data-logger rows, 32 lower-case hex digits

  SectionCounts section_counts;
  LanguageCounts language_counts;

 private:
  /// A language table compile, kept between `Compile` and `LoadLanguage`.
  struct LanguageResult {
    std::string file;
    bool ok = false;
    Bytes table;
    std::string message;
    std::string detail;
    LanguageCounts counts;
  };

  static LanguageResult CompileLanguageFrom(const std::string& path, const Workbook& workbook);
  std::optional<CompiledTable> Finish(bool ok, Bytes table, const std::string& message);

  Dialogs dialogs_;
  std::optional<LanguageResult> language_;
};

}  // namespace nivar
