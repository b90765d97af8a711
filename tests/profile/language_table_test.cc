// The language table: counts, limits, 40-byte fields and the column rules.

#include "profile/language_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "profile/profile_table.h"
#include "zip_builder.h"

namespace nivar {
namespace {

// Compiles Language sheets and checks the table's bytes: a six-byte header, then one block per
// language made of a title field and one 40-byte field per string. Most sheets come from
// Languages, pass through Compile and are read back with Field at offsets worked out from that
// layout. The last two tests write workbook files instead and go through LoadMyProfile, setting
// its file and type before asking for the table. The tests share nothing but the constant missing
// cell M.
Cell T(std::string s) { return Cell::Text(std::move(s)); }
const Cell M;

/// A Language sheet with the given titles and `rows` rows whose cells are
/// "<title> <row>", Name cells "N<row>".
std::vector<std::vector<Cell>> Languages(const std::vector<std::string>& titles, int rows) {
  // Element 0 is the title row, so data row r sits at index r + 1. Titles {"Name", "English"} with
  // 2 rows give {Name, English}, {N0, English 0}, {N1, English 1}.
  std::vector<std::vector<Cell>> s(1);
  for (const auto& t : titles) s[0].push_back(T(t));
  for (int r = 0; r < rows; ++r) {
    s.emplace_back();
    for (const auto& t : titles) {
      const std::string prefix = t == "Name" ? "N" : t + " ";
      s.back().push_back(T(prefix + std::to_string(r)));
    }
  }
  return s;
}

Bytes Compile(const std::vector<std::vector<Cell>>& rows) {
  Bytes table;
  std::string err;
  EXPECT_TRUE(CompileLanguageSheet(Sheet::FromRows(rows), &table, &err)) << err;
  return table;
}

// Cuts the field at its first zero byte; a full field has none, so all 40 bytes come back. An
// offset too near the end yields a marker that matches no expected text, so a short table fails
// the comparison instead of being read out of range.
std::string Field(const Bytes& table, std::size_t offset) {
  if (table.size() < offset + LenString) return "<outside>";
  std::string s(table.begin() + static_cast<std::ptrdiff_t>(offset),
                table.begin() + static_cast<std::ptrdiff_t>(offset + LenString));
  return s.substr(0, s.find('\0'));
}

TEST(CastString, FortyBytesExactly) {
  using Field40 = std::array<std::uint8_t, LenString>;
  // The braces zero the array, so the 29 bytes after the 11 letters are compared too.
  Field40 temperatura{};
  std::memcpy(temperatura.data(), "Temperatura", 11);
  EXPECT_EQ(CastString(T("Temperatura")), temperatura);

  const std::string forty(40, 'x');
  Field40 full;
  full.fill('x');
  EXPECT_EQ(CastString(T(forty)), full);
  EXPECT_EQ(CastString(T(forty + "yz")), full);

  // The cut falls inside a two-byte character: its first byte stays.
  const Field40 cut = CastString(T(std::string(39, 'x') + "\u00e9"));
  // The 39 letters fill bytes 0 to 38. The character is C3 A9 in UTF-8, so C3 takes byte 39 and A9
  // is dropped.
  EXPECT_EQ(cut[38], 'x');
  EXPECT_EQ(cut[39], 0xC3);

  const Field40 zeros{};
  EXPECT_EQ(CastString(M), zeros);
  EXPECT_EQ(CastString(T("")), zeros);
  EXPECT_EQ(CastString(Cell::Number(3)), zeros);
}

TEST(LanguageTable, CountsAndLayout) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    int rows;
    std::size_t languages;
    std::size_t strings;
  };
  // The last two cases pass the limits: 300 rows are cut to 250 strings, twelve languages to 10.
  const Case cases[] = {
      {"only Name", {"Name"}, 7, 0, 7},
      {"no rows", {"English", "Name", "Italiano"}, 0, 2, 0},
      {"three by a hundred", {"Name", "English", "Italiano", "Deutsch"}, 100, 3, 100},
      {"more than 250 rows", {"Name", "English"}, 300, 1, 250},
      {"twelve languages",
       {"Name", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12"},
       3,
       10,
       3},
  };
  for (const auto& c : cases) {
    std::size_t l = 0;
    std::size_t s = 0;
    Bytes table;
    std::string err;
    ASSERT_TRUE(
        CompileLanguageSheet(Sheet::FromRows(Languages(c.titles, c.rows)), &table, &err, &l, &s))
        << c.what << ": " << err;
    EXPECT_EQ(l, c.languages) << c.what;
    EXPECT_EQ(s, c.strings) << c.what;
    // Three languages by a hundred strings give 6 + 3 * 101 * 40 = 12126. Asserting the size first
    // keeps the iterators below inside the table.
    ASSERT_EQ(table.size(), 6 + l * (1 + s) * LenString) << c.what;
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 6),
              (Bytes{40, 0, static_cast<std::uint8_t>(l), 0, static_cast<std::uint8_t>(s), 0}))
        << c.what;
    // Language j starts at 6 + (j - 1)(1 + S)40 with its title, then its
    // strings in row order.
    std::size_t j = 0;
    for (const auto& title : c.titles) {
      // Name gets no block wherever it stands, and once j reaches l the titles over the limit, L11
      // and L12, are passed over.
      if (title == "Name" || j == l) continue;
      const std::size_t start = 6 + j * (1 + s) * LenString;
      EXPECT_EQ(Field(table, start), title) << c.what;
      if (s > 0) {
        EXPECT_EQ(Field(table, start + LenString), title + " 0") << c.what;
        EXPECT_EQ(Field(table, start + s * LenString), title + " " + std::to_string(s - 1));
      }
      ++j;
    }
  }
  EXPECT_EQ(Compile(Languages({"Name", "A", "B", "C"}, 100)).size(), 12126u);
}

TEST(LanguageTable, RowsWithoutANameAreLeftOutEverywhere) {
  auto rows = Languages({"English", "Name", "Deutsch"}, 4);
  // Index 0 holds the titles, so rows[2] is data row 1. Two of the four rows stay, giving blocks
  // of 3 * 40 = 120 bytes at 6 and 126.
  rows[2][1] = T("---");  // row 1
  rows[3][1] = M;         // row 2
  rows[4][2] = M;         // row 3 keeps its place in German
  const Bytes table = Compile(rows);
  ASSERT_EQ(table.size(), 6u + 2 * 3 * LenString);
  EXPECT_EQ(Field(table, 6 + 40), "English 0");
  EXPECT_EQ(Field(table, 6 + 80), "English 3");
  EXPECT_EQ(Field(table, 6 + 160), "Deutsch 0");
  // A missing translation leaves a zero field instead of closing the gap, so a string number means
  // the same sheet row in both languages.
  EXPECT_EQ(Field(table, 6 + 200), "");
}

TEST(LanguageTable, TitlesAndMissingNameColumn) {
  auto rows = Languages({"English", "Name", "Deutsch"}, 1);
  rows[0][0] = M;  // an untitled language column: an empty title field
  const Bytes table = Compile(rows);
  EXPECT_EQ(Field(table, 6), "");
  EXPECT_EQ(Field(table, 6 + 40), "English 0");
  EXPECT_EQ(Field(table, 6 + 80), "Deutsch");

  Bytes out;
  std::string err;
  // The title is matched with its case: "name" does not count as the Name column.
  EXPECT_FALSE(
      CompileLanguageSheet(Sheet::FromRows(Languages({"English", "name"}, 2)), &out, &err));
  EXPECT_NE(err.find("\"Name\""), std::string::npos) << err;
}

TEST(LanguageTable, NumbersInTheWorkbookAreNotTexts) {
  // Titles: Name, English, 2024 (a number), Deutsch. Row 1: N1, Hello, 7,
  // nothing. Row 2: 5 (a number, still a name), 3.5, x, Hallo.
  const std::string xlsx = testing::MinimalXlsx(
      {{"Language",
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c>)"
        R"(<c r="B1" t="inlineStr"><is><t>English</t></is></c><c r="C1"><v>2024</v></c>)"
        R"(<c r="D1" t="inlineStr"><is><t>Deutsch</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>N1</t></is></c>)"
        R"(<c r="B2" t="inlineStr"><is><t>Hello</t></is></c><c r="C2"><v>7</v></c></row>)"
        R"(<row r="3"><c r="A3"><v>5</v></c><c r="B3"><v>3.5</v></c>)"
        R"(<c r="C3" t="inlineStr"><is><t>x</t></is></c>)"
        R"(<c r="D3" t="inlineStr"><is><t>Hallo</t></is></c></row>)"}});
  const auto text = [](const char* t) {
    return std::string(R"(<table:table-cell office:value-type="string"><text:p>)") + t +
           "</text:p></table:table-cell>";
  };
  // The number stands both in office:value and as display text, so a reader that took the
  // paragraph alone would deliver it as text.
  const auto number = [](const char* v) {
    return std::string(R"(<table:table-cell office:value-type="float" office:value=")") + v +
           R"("><text:p>)" + v + "</text:p></table:table-cell>";
  };
  const std::string ods = testing::MinimalOds(
      R"(<table:table table:name="Language"><table:table-row>)" + text("Name") + text("English") +
      number("2024") + text("Deutsch") + "</table:table-row><table:table-row>" + text("N1") +
      text("Hello") + number("7") + "<table:table-cell/></table:table-row><table:table-row>" +
      number("5") + number("3.5") + text("x") + text("Hallo") + "</table:table-row></table:table>");

  const std::array<std::uint8_t, LenString> zeros{};
  // Keeps all 40 bytes, where Field would stop at the first zero and miss stray bytes after it. It
  // has no bounds check and relies on the size assertion made before its use.
  const auto field = [](const Bytes& table, std::size_t offset) {
    std::array<std::uint8_t, LenString> f{};
    std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(offset), LenString, f.begin());
    return f;
  };
  const std::pair<const char*, const std::string*> books[] = {{".xlsx", &xlsx}, {".ods", &ods}};
  for (const auto& [ext, bytes] : books) {
    const std::string path = ::testing::TempDir() + "numbers" + ext;
    {
      std::ofstream out(path, std::ios::binary);
      out << *bytes;
    }
    // CompileLanguage takes no path; it works on the workbook named by these members, set by hand
    // because Compile is not run here.
    LoadMyProfile c;
    c.file = path;
    c.type = ext;
    Bytes table;
    std::string message;
    ASSERT_TRUE(c.CompileLanguage(&table, &message)) << ext << ": " << message;
    // Blocks of 120 bytes start at 6, 126 and 246. The number 5 counts as a name, so its row
    // stays, and the column titled 2024 is still a language.
    ASSERT_EQ(table.size(), 6u + 3 * 3 * LenString) << ext;  // 3 languages, 2 strings
    EXPECT_EQ(Field(table, 6), "English") << ext;
    EXPECT_EQ(Field(table, 6 + 40), "Hello") << ext;
    EXPECT_EQ(field(table, 6 + 80), zeros) << ext;    // 3.5
    EXPECT_EQ(field(table, 126), zeros) << ext;       // the title 2024
    EXPECT_EQ(field(table, 126 + 40), zeros) << ext;  // 7
    EXPECT_EQ(Field(table, 126 + 80), "x") << ext;
    EXPECT_EQ(Field(table, 246), "Deutsch") << ext;
    EXPECT_EQ(field(table, 246 + 40), zeros) << ext;  // missing
    EXPECT_EQ(Field(table, 246 + 80), "Hallo") << ext;
  }
}

TEST(LanguageTable, AWorkbookWithoutTheSheetIsReportedNotSent) {
  const std::string path = ::testing::TempDir() + "no_language.xlsx";
  {
    std::ofstream out(path, std::ios::binary);
    out << testing::MinimalXlsx({{"Interface", ""}});
  }
  std::vector<std::string> warnings;
  LoadMyProfile c({[&] { return path; }, [&](const std::string& w) { warnings.push_back(w); }});
  c.file = path;
  c.type = ".xlsx";
  const auto result = c.LoadLanguage();
  // A failure gives a result with an empty table and path, which callers can tell from a cancelled
  // choice, where there is no result at all.
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->table.empty());
  EXPECT_TRUE(result->path.empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no sheet \"Language\""), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace nivar
