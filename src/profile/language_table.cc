/*
 * Turns a workbook's language sheet into one flat table of fixed-size text fields behind a
 * three-word header. LoadLanguage calls CompileLanguage, which takes a result already held for the
 * chosen file or opens the workbook and has CompileLanguageFrom make one. The layout itself is
 * built in CompileLanguageSheet. Failures travel inside the result as text until CompileLanguage
 * hands them out.
 */
#include "profile/language_table.h"

#include <algorithm>

#include "profile/profile_table.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

constexpr std::string_view kLanguageSheet = "Language";
constexpr std::string_view kNameColumn = "Name";
constexpr std::string_view kNoText = "---";
constexpr std::string_view kLanguageErrorPrefix = "Cannot read the language texts: ";

}  // namespace

std::array<std::uint8_t, LenString> CastString(const Cell& value) {
  std::array<std::uint8_t, LenString> field{};
  if (value.is_text()) {
    const std::size_t n = std::min(value.text.size(), LenString);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(value.text.data()), n, field.begin());
  }
  return field;
}

bool CompileLanguageSheet(const Sheet& language, Bytes* table, std::string* err,
                          std::size_t* languages, std::size_t* strings) {
  const auto name = language.FindColumn(kNameColumn);
  if (!name) {
    SetErr(err, "sheet \"Language\" has no column \"Name\"");
    return false;
  }
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < language.row_count(); ++r) {
    const Cell& n = language.at(r, *name);
    // The rows are picked once and used for every language, so string k comes from the same row in
    // each. A number in the name column still counts as a name.
    if (n.missing() || (n.is_text() && n.text == kNoText)) continue;
    rows.push_back(r);
  }
  const std::size_t s = std::min(rows.size(), MaxVar);
  // The name column was found, so there is at least one column and the subtraction cannot wrap.
  const std::size_t l = std::min(language.column_count() - 1, MaxLang);

  Bytes out;
  // Three 2-byte words, then a title and s strings per language: 2 languages with 3 strings take 6
  // + 2 * 4 * 40 = 326 bytes.
  out.reserve(3 * 2 + l * (1 + s) * LenString);
  const auto header = printrow({static_cast<std::int64_t>(LenString), static_cast<std::int64_t>(l),
                                static_cast<std::int64_t>(s)});
  out = *header;  // 40, at most 10 and at most 250 always fit
  const auto append = [&out](const Cell& c) {
    const auto field = CastString(c);
    out.insert(out.end(), field.begin(), field.end());
  };
  std::size_t written = 0;
  for (std::size_t c = 0; c < language.column_count() && written < l; ++c) {
    // The name column may stand anywhere; skipping it does not advance `written`, so the header's
    // l still matches the languages that follow.
    if (c == *name) continue;
    append(language.title(c));
    for (std::size_t k = 0; k < s; ++k) append(language.at(rows[k], c));
    ++written;
  }
  if (languages) *languages = l;
  if (strings) *strings = s;
  *table = std::move(out);
  return true;
}

LoadMyProfile::LanguageResult LoadMyProfile::CompileLanguageFrom(const std::string& path,
                                                                 const Workbook& workbook) {
  LanguageResult r;
  r.file = path;
  std::string err;
  // As stored, not as text: a title or cell that holds a number is written
  // as 40 zero bytes, not as the number's digits.
  const auto sheet = workbook.ReadSheet(kLanguageSheet, CellMode::kAsStored, &err);
  r.ok =
      sheet && CompileLanguageSheet(*sheet, &r.table, &err, &r.counts.languages, &r.counts.strings);
  if (!r.ok) {
    r.message = std::string(kLanguageErrorPrefix) + err;
    r.detail = err;
  }
  return r;
}

bool LoadMyProfile::CompileLanguage(Bytes* table, std::string* message, std::string* detail) {
  table->clear();
  LanguageResult r;
  // A held result serves one call, failed or not, and only for the same file. Moving from it
  // leaves the optional engaged, hence the reset.
  if (language_ && language_->file == file) {
    r = std::move(*language_);
    language_.reset();
  } else if (file.empty()) {
    r.detail = "no workbook was chosen";
  } else {
    // Anything but exactly ".ods" is opened as .xlsx.
    const WorkbookKind kind = type == ".ods" ? WorkbookKind::kOds : WorkbookKind::kXlsx;
    const auto workbook = Workbook::Open(file, kind, &r.detail);
    if (workbook) r = CompileLanguageFrom(file, *workbook);
  }
  if (!r.ok) {
    // With no file chosen or a workbook that would not open, only `detail` was filled, so the
    // prefix is added here.
    SetErr(message, r.message.empty() ? std::string(kLanguageErrorPrefix) + r.detail : r.message);
    SetErr(detail, r.detail);
    return false;
  }
  language_counts = r.counts;
  *table = std::move(r.table);
  return true;
}

std::optional<CompiledTable> LoadMyProfile::LoadLanguage() {
  // Returns before CompileLanguage, which would make a failure message out of an empty path.
  if (file.empty()) return std::nullopt;
  Bytes table;
  std::string message;
  const bool ok = CompileLanguage(&table, &message);
  return Finish(ok, std::move(table), message);
}

}  // namespace nivar
