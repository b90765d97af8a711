// The workbook readers: what real writers put in .xlsx and .ods files, and
// what hostile files must not do to us.

#include "profile/workbook.h"

#include <gtest/gtest.h>

#include "profile/workbook_parts.h"
#include "support/examples.h"
#include "zip_builder.h"

namespace nivar {
namespace {

using testing::MinimalOds;
using testing::MinimalXlsx;

// File names are appended directly, so the value has to end in a path separator.
const std::string kFixtures = testing::WorkbookPath("");

/// A sheet as text, one line per row: "A|12|-" with '-' for a missing cell
/// and '#' before numbers.
std::vector<std::string> Dump(const Sheet& s) {
  std::vector<std::string> out;
  for (std::size_t r = 0; r <= s.row_count(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < s.column_count(); ++c) {
      const Cell& cell = r == 0 ? s.title(c) : s.at(r - 1, c);
      if (c) line += '|';
      if (cell.is_text()) line += cell.text;
      // The '#' tells the number 40001 ("#40001") from the text "40001", which is the difference
      // between the two cell modes.
      if (cell.is_number()) line.append("#").append(NumberText(cell.number));
      if (cell.missing()) line += '-';
    }
    out.push_back(line);
  }
  return out;
}

// Opening the workbook and reading the sheet both end in nullopt on failure, so a test cannot tell
// from the result which step refused; the text in `err` says why.
std::optional<Sheet> Read(const std::string& bytes, WorkbookKind kind, const std::string& sheet,
                          CellMode mode, std::string* err) {
  auto wb = Workbook::OpenMemory(bytes, kind, err);
  if (!wb) return std::nullopt;
  return wb->ReadSheet(sheet, mode, err);
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failure
// the caller gets an empty Sheet and goes on, with the reason already reported.
Sheet MustRead(const std::string& bytes, WorkbookKind kind, const std::string& sheet,
               CellMode mode = CellMode::kAsStored) {
  std::string err;
  auto s = Read(bytes, kind, sheet, mode, &err);
  EXPECT_TRUE(s) << err;
  return s ? *s : Sheet();
}

// If the read succeeds against expectation, this records a failure and returns whatever `err`
// holds, so the caller's search for a reason normally fails as well.
std::string ReadError(const std::string& bytes, WorkbookKind kind, const std::string& sheet) {
  std::string err;
  auto s = Read(bytes, kind, sheet, CellMode::kAsStored, &err);
  EXPECT_FALSE(s);
  return err;
}

TEST(NumberText, WholeNumbersHaveNoFraction) {
  // Very large and very small values are written out in full, without an exponent, and negative
  // zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {40001.0, "40001"},
      {10.05, "10.05"},
      {-500, "-500"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1.5e-7, "0.00000015"},
      {1e20, "100000000000000000000"},
      {65535.5, "65535.5"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(NumberText(v), text) << v;
}

TEST(ParseNumber, UsualFormsOnly) {
  // A parsed value is compared as a double, so the spelling does not matter: an exponent, blanks
  // around the number, one leading '+' and a missing leading zero are all accepted.
  EXPECT_EQ(ParseNumber("4.0001E4"), 40001.0);
  EXPECT_EQ(ParseNumber(" +12 "), 12.0);
  EXPECT_EQ(ParseNumber("1e-3"), 0.001);
  EXPECT_EQ(ParseNumber(".5"), 0.5);
  EXPECT_EQ(ParseNumber("-0"), 0.0);
  // The whole text has to be a number: "12x" and "1,5" are refused, not cut short to 12 and 1.
  // "1e999" does not fit a double, and "inf", "nan" and "0x10" are forms that strtod would take.
  for (const char* bad : {"", " ", "abc", "1,5", "inf", "nan", "1e999", "12x", "0x10", "++1"}) {
    EXPECT_FALSE(ParseNumber(bad)) << bad;
  }
}

TEST(WorkbookKind, DecidedByExactExtension) {
  // Just a final ".ods" in lower case selects the OpenDocument reader; everything else here falls
  // to .xlsx. The dot in a directory name does not count, and "/tmp/.ods" is a bare name with no
  // extension.
  const std::pair<const char*, WorkbookKind> cases[] = {
      {"/home/u/boiler.ods", WorkbookKind::kOds},
      {"C:\\dati\\boiler.ods", WorkbookKind::kOds},
      {"boiler.ODS", WorkbookKind::kXlsx},
      {"boiler.ods.xlsx", WorkbookKind::kXlsx},
      {"profiles.ods/boiler", WorkbookKind::kXlsx},
      {"/tmp/.ods", WorkbookKind::kXlsx},
      {"boiler", WorkbookKind::kXlsx},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(WorkbookKindOf(path), kind) << path;
  // The extension comes back with its dot and is sought in the last path component, so
  // "a/b.c/boiler" gives an empty string and not ".c/boiler".
  EXPECT_EQ(ExtensionOf("a/b.c/boiler.xlsx"), ".xlsx");
  EXPECT_EQ(ExtensionOf("a/b.c/boiler"), "");
}

TEST(XlsxReader, StringsAsExcelAndLibreOfficeWriteThem) {
  // Four shared strings, used below by index 0 to 3. In item 1 the runs join to "Bold text" and
  // the phonetic guide is left out. In item 2 _x000D_ and _x000A_ turn into CR and LF, while
  // _x005F_ is an escaped underscore: the result "_x0041_" must not be decoded a second time into
  // "A". Item 3 is a single blank that has to survive.
  const std::string sst =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>Bo</t></r><r><t xml:space=\"preserve\">ld text</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
      "<si><t>line_x000D__x000A_two _x005F_x0041_</t></si>"
      "<si><t xml:space=\"preserve\"> </t></si>";
  // A row without a number follows the one before it, so the last row here is row 4. Its t="str"
  // cell holds a formula's result and stays the text "12", though it looks like a number. The two
  // cells at its end have no value and do not widen the sheet beyond column C.
  const std::string rows =
      // Column B skipped, an inline rich string in C.
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)"
      R"(<c r="C1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c></row>)"
      // Row 2 skipped; cells without references follow one another.
      R"(<row r="3"><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="s"><v>3</v></c></row>)"
      R"(<row><c t="str"><f>A1</f><v>12</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c>)"
      R"(<c s="3"/><c t="s"/></row>)";
  const Sheet s = MustRead(MinimalXlsx({{"S", rows}}, sst), WorkbookKind::kXlsx, "S");
  // The skipped row 2 is present as a line of missing cells, so later rows keep their positions.
  EXPECT_EQ(Dump(s), (std::vector<std::string>{"plain|-|inline", "-|-|-",
                                               "Bold text|line\r\ntwo _x0041_| ", "12|TRUE|#N/A"}));
}

TEST(XlsxReader, NumbersInTheirUsualForms) {
  const std::string rows =
      R"(<row r="1"><c r="A1"><v>40001</v></c><c r="B1" t="n"><v>4.0001E4</v></c>)"
      R"(<c r="C1"><v>10.05</v></c><c r="D1"><v>-1.5e-3</v></c><c r="E1"><v>40001.0</v></c></row>)"
      // A writer that spells the namespace with a prefix.
      R"(<x:row xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="2">)"
      R"(<x:c r="A2"><x:v>7</x:v></x:c></x:row>)";
  // One workbook is read in both modes. In kAllText a number becomes its plain spelling, not the
  // characters in the file: "4.0001E4" reads as "40001", the same as its neighbour.
  const std::string book = MinimalXlsx({{"S", rows}});
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kXlsx, "S")),
            (std::vector<std::string>{"#40001|#40001|#10.05|#-0.0015|#40001", "#7|-|-|-|-"}));
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kXlsx, "S", CellMode::kAllText)),
            (std::vector<std::string>{"40001|40001|10.05|-0.0015|40001", "7|-|-|-|-"}));
}

TEST(XlsxReader, BrokenFilesEndWithAReason) {
  // `error_has` is a fragment of the message, so the wording around it may change without breaking
  // the test.
  struct Case {
    const char* what;
    std::string bytes;
    const char* sheet;
    const char* error_has;
  };
  // Each workbook has one fault. No shared strings are supplied, so index 5 points at nothing.
  // "ABCD1" has four column letters where the last column is XFD, and row numbers start at 1. The
  // "PK" signature by itself does not make an archive.
  const Case cases[] = {
      {"no such sheet", MinimalXlsx({{"Device", ""}}), "Interface", "no sheet \"Interface\""},
      {"sheet names are exact", MinimalXlsx({{"interface", ""}}), "Interface", "no sheet"},
      {"shared string out of range", MinimalXlsx({{"S", R"(<row><c t="s"><v>5</v></c></row>)"}}),
       "S", "shared string"},
      {"number that is not one", MinimalXlsx({{"S", R"(<row><c><v>12abc</v></c></row>)"}}), "S",
       "where a number belongs"},
      {"bad reference", MinimalXlsx({{"S", R"(<row><c r="ABCD1"><v>1</v></c></row>)"}}), "S",
       "bad cell reference"},
      {"bad row number", MinimalXlsx({{"S", R"(<row r="0"><c><v>1</v></c></row>)"}}), "S",
       "bad row number"},
      {"malformed XML", MinimalXlsx({{"S", "<row><c><v>1</c></row>"}}), "S", "not well-formed"},
      {"not a zip", "PK\x03\x04 but nothing else", "S", "not a zip"},
      {"a zip of something else", testing::BuildZip({{"readme.txt", "hello"}}), "S",
       "not an .xlsx workbook"},
  };
  for (const auto& c : cases) {
    // The second ReadError runs just when the check fails, to print the message that was found.
    EXPECT_NE(ReadError(c.bytes, WorkbookKind::kXlsx, c.sheet).find(c.error_has), std::string::npos)
        << c.what << ": " << ReadError(c.bytes, WorkbookKind::kXlsx, c.sheet);
  }
}

TEST(OdsReader, RepeatsCoveredCellsAndLibreOfficeTrailers) {
  // The header row fills 1 + 1 + 1 + 1021 = 1024 columns; the covered cell takes up column C and
  // reads as missing. The rows add up to 1 + 3 + 1 + 1 + 1048570 = 1048576, a full sheet. The
  // number comes from office:value, 40001, and not from the displayed "40,001.00".
  const std::string table =
      R"(<table:table table:name="S"><table:table-column table:number-columns-repeated="1024"/>)"
      R"(<table:table-header-rows><table:table-row>)"
      R"(<table:table-cell office:value-type="string"><text:p>A</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string" table:number-columns-spanned="2">)"
      R"(<text:p>BC</text:p></table:table-cell><table:covered-table-cell/>)"
      R"(<table:table-cell table:number-columns-repeated="1021"/></table:table-row>)"
      R"(</table:table-header-rows>)"
      // The same row three times, each holding "---" in three columns.
      R"(<table:table-row table:number-rows-repeated="3"><table:table-cell )"
      R"(office:value-type="string" table:number-columns-repeated="3"><text:p>---</text:p>)"
      R"(</table:table-cell><table:table-cell table:number-columns-repeated="1021"/>)"
      R"(</table:table-row>)"
      // A group holding an empty row and a row that skips a column.
      R"(<table:table-row-group><table:table-row><table:table-cell )"
      R"(table:number-columns-repeated="16384"/></table:table-row><table:table-row>)"
      R"(<table:table-cell/><table:table-cell office:value-type="float" office:value="40001" )"
      R"(calcext:value-type="float"><text:p>40,001.00</text:p></table:table-cell>)"
      R"(</table:table-row></table:table-row-group>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell )"
      R"(table:number-columns-repeated="1024"/></table:table-row></table:table>)";
  const std::string book = MinimalOds(table);
  // A million trailing empty rows are counted, not stored.
  const Sheet s = MustRead(book, WorkbookKind::kOds, "S");
  // The empty row inside the group stays because a value follows it, while the empty rows at the
  // end are dropped. Repeated empty cells do not widen the sheet either: three columns remain out
  // of 1024 or 16384.
  EXPECT_EQ(Dump(s), (std::vector<std::string>{"A|BC|-", "---|---|---", "---|---|---",
                                               "---|---|---", "-|-|-", "-|#40001|-"}));
}

TEST(OdsReader, TextAndValueTypes) {
  // In the first cell text:c="3" gives three blanks and a text:s without a count gives one; a line
  // break and the start of a second paragraph both become "\n". Percentage and currency take
  // office:value, so "1,50 €" is not parsed. The date keeps its ISO attribute value instead of the
  // displayed text.
  const std::string table =
      R"(<table:table table:name="S"><table:table-row>)"
      // Blanks, a tab and a line break as elements, two paragraphs, a span,
      // and a comment that is not the cell's text.
      R"(<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p>)"
      R"(</office:annotation><text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d)"
      R"(</text:p><text:p><text:span>x</text:span><text:a>y</text:a><text:s/></text:p>)"
      R"(</table:table-cell>)"
      R"(<table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25%</text:p>)"
      R"(</table:table-cell><table:table-cell office:value-type="currency" office:value="1.5" )"
      R"(office:currency="EUR"><text:p>1,50 €</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="boolean" office:boolean-value="true">)"
      R"(<text:p>TRUE</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-03-04">)"
      R"(<text:p>04/03/24</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string" calcext:value-type="error">)"
      R"(<text:p>#N/A</text:p></table:table-cell>)"
      R"(<table:table-cell><text:p>no value type: empty</text:p></table:table-cell>)"
      R"(</table:table-row></table:table>)";
  const std::string book = MinimalOds(table);
  // Six columns from seven cells: the last one has text but no value type, so it counts as empty
  // and adds no column.
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kOds, "S")),
            (std::vector<std::string>{"a   b\tc\nd\nxy |#0.25|#1.5|TRUE|2024-03-04|#N/A"}));
  // The two numbers lose their '#'; the boolean, the date and the error were text already and read
  // the same in both modes.
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kOds, "S", CellMode::kAllText)),
            (std::vector<std::string>{"a   b\tc\nd\nxy |0.25|1.5|TRUE|2024-03-04|#N/A"}));
}

TEST(OdsReader, TagsAreFoundOnlyWhereTheyAre) {
  // Tag-like text in comments, CDATA and processing instructions, and a '>'
  // inside a quoted attribute value, do not start or end anything.
  const std::string table =
      R"(<table:table table:name="S" table:style-name="a>b"><!-- <table:table-row> -->)"
      R"(<?pi <table:table-row>?><table:table-row><table:table-cell office:value-type="string" )"
      R"(note='x/>y'><text:p><![CDATA[<c>]]> &amp; &lt;</text:p></table:table-cell>)"
      R"(</table:table-row></table:table><!-- a second sheet --><table:table table:name="T"/>)";
  const std::string book = MinimalOds(table);
  // CDATA content is taken literally and entities are decoded, so "<c>" is text here and not a
  // tag.
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kOds, "S")), std::vector<std::string>{"<c> & <"});
  // A table with no rows is still a sheet that can be read. Its single line is the title row with
  // no columns.
  EXPECT_EQ(Dump(MustRead(book, WorkbookKind::kOds, "T")), std::vector<std::string>{""});
  std::string err;
  EXPECT_EQ(Workbook::OpenMemory(book, WorkbookKind::kOds, &err)->SheetNames(),
            (std::vector<std::string>{"S", "T"}));

  struct Case {
    const char* what;
    std::string bytes;
    const char* error_has;
  };
  // Faults outside the rows count too: the first two cases contain no complete row and must still
  // be refused. The UTF-16 bytes are given with their length, 10, because a plain C string would
  // end at the first zero byte.
  const Case cases[] = {
      {"mismatched tags outside any row",
       MinimalOds(R"(<table:table table:name="S"><table:shapes></table:table>)"),
       "not well-formed"},
      {"an unterminated comment", MinimalOds("<table:table table:name=\"S\"><!-- </table:table>"),
       "not well-formed"},
      {"a broken row",
       MinimalOds(R"(<table:table table:name="S"><table:table-row><a></b>)"
                  R"(</table:table-row></table:table>)"),
       "not well-formed"},
      {"UTF-16", testing::BuildZip({{"content.xml", std::string("\xFF\xFE<\0a\0/\0>\0", 10)}}),
       "not UTF-8"},
      {"not a content part", testing::BuildZip({{"content.xml", "<html/>"}}),
       "not an OpenDocument"},
  };
  for (const auto& c : cases) {
    const std::string e = ReadError(c.bytes, WorkbookKind::kOds, "S");
    EXPECT_NE(e.find(c.error_has), std::string::npos) << c.what << ": " << e;
  }

  // The same in a worksheet: a comment holding "</row>" ends no row.
  const std::string rows = R"(<row><c t="inlineStr"><is><t>a</t></is></c><!-- </row> -->)"
                           R"(<c t="inlineStr"><is><t>b</t></is></c></row>)";
  // Both cells land in one row. Had the comment ended it, "b" would be lost or moved to another
  // row.
  EXPECT_EQ(Dump(MustRead(MinimalXlsx({{"S", rows}}), WorkbookKind::kXlsx, "S")),
            std::vector<std::string>{"a|b"});
}

// `cells` is inserted as markup. The repeat count is a string so that a test can write any value,
// and an empty one leaves the attribute out.
std::string OdsRow(const std::string& cells, const std::string& repeat = "") {
  return "<table:table-row" +
         (repeat.empty() ? "" : " table:number-rows-repeated=\"" + repeat + "\"") + ">" + cells +
         "</table:table-row>";
}

// `text` is inserted without escaping, so it must not contain '<' or '&'. The count is a string
// because one test needs 99999999999, which does not fit in 32 bits.
std::string OdsText(const std::string& text, const std::string& repeat = "") {
  return "<table:table-cell office:value-type=\"string\"" +
         (repeat.empty() ? "" : " table:number-columns-repeated=\"" + repeat + "\"") + "><text:p>" +
         text + "</text:p></table:table-cell>";
}

TEST(OdsReader, HostileRepeatsAndNestingEndWithAReason) {
  struct Case {
    const char* what;
    std::string rows;
    const char* error_has;
  };
  // Small inputs that ask for a lot. The first wants 16384 * 1048576 cells, about 17 billion. The
  // third puts a value in row 1048577, one past the end, after empty rows that would be harmless
  // if nothing followed them. The long text stays within the column limit, but 200000 * 16384
  // bytes is 3125 MiB, so text needs a cap of its own.
  const Case cases[] = {
      {"a full row repeated to the last row", OdsRow(OdsText("x", "16384"), "1048576"), "cells"},
      {"a text repeated past the last column", OdsRow(OdsText("x", "99999999999")),
       "past the last column"},
      {"a value below a million empty rows",
       OdsRow("<table:table-cell/>", "1048576") + OdsRow(OdsText("x")), "rows"},
      {"a billion blanks",
       OdsRow("<table:table-cell office:value-type=\"string\"><text:p>"
              "<text:s text:c=\"1000000000\"/></text:p></table:table-cell>"),
       "longer than"},
      {"a long text copied into every column", OdsRow(OdsText(std::string(200000, 'x'), "16384")),
       "MiB of text"},
      {"a number that is not one",
       OdsRow("<table:table-cell office:value-type=\"float\" office:value=\"1,5\"/>"),
       "where a number belongs"},
  };
  for (const auto& c : cases) {
    const std::string err =
        ReadError(MinimalOds("<table:table table:name=\"S\">" + c.rows + "</table:table>"),
                  WorkbookKind::kOds, "S");
    EXPECT_NE(err.find(c.error_has), std::string::npos) << c.what << ": " << err;
  }

  // Spans nested far deeper than any call stack would take.
  constexpr int kDepth = 200000;
  // This input is valid and has to be read, so neither building, walking nor freeing the tree may
  // recurse once per level. Its 400000 span tags, at the 128 bytes a tag used in
  // MarkupIsCountedExactly, come to 51.2 million bytes; a kMaxTreeBytes below that would make this
  // test fail.
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<text:span>";
  deep += "x";
  for (int i = 0; i < kDepth; ++i) deep += "</text:span>";
  const Sheet s = MustRead(MinimalOds("<table:table table:name=\"S\">" +
                                      OdsRow("<table:table-cell office:value-type=\"string\">"
                                             "<text:p>" +
                                             deep + "</text:p></table:table-cell>") +
                                      "</table:table>"),
                           WorkbookKind::kOds, "S");
  EXPECT_EQ(s.title(0).text, "x");
}

TEST(WorkbookLimits, PartsTreesAndCellsAreCapped) {
  // 40 MiB of one letter compresses to a few tens of kilobytes.
  std::string bomb = "<sst>" + std::string(WorkbookLimits::kMaxPartBytes + (8 << 20), 'x');
  // The <sst> element is left open on purpose: the reason must be the size and not bad XML, so the
  // size has to be checked before the part is parsed.
  const std::string book =
      testing::BuildZip({{"content.xml", bomb}, {"xl/workbook.xml", "<workbook/>"}});
  // The packed file is under 1 MiB, so the refusal below must come from the unpacked size of the
  // part.
  EXPECT_LT(book.size(), std::size_t{1} << 20);
  EXPECT_NE(ReadError(book, WorkbookKind::kOds, "S").find("larger than"), std::string::npos);

  // Little text, a great many elements in one row: refused before its tree
  // is built. Outside rows, markup is only scanned, never built.
  std::string tags;
  // At 128 bytes an element this is the smallest count that goes over the limit, although the tags
  // themselves take up just 4 bytes each, a thirty-second of it.
  for (std::size_t i = 0; i < WorkbookLimits::kMaxTreeBytes / 128 + 1; ++i) tags += "<a/>";
  EXPECT_NE(ReadError(MinimalOds("<table:table table:name=\"S\"><table:table-row>" + tags +
                                 "</table:table-row></table:table>"),
                      WorkbookKind::kOds, "S")
                .find("too much markup"),
            std::string::npos);
  // The same tags inside table:shapes, outside any row, must be accepted. This shows that the
  // limit applies to markup that gets built, not to the whole part.
  EXPECT_TRUE(Read(MinimalOds("<table:table table:name=\"S\"><table:shapes>" + tags +
                              "</table:shapes></table:table>"),
                   WorkbookKind::kOds, "S", CellMode::kAsStored, nullptr));

  // Cells far apart are stored densely up to each row's last cell, so they
  // count against the cell cap.
  std::string far;
  // XFD is column 16384, so each row holds one value yet is stored 16384 cells wide. Seventy rows
  // make 1,146,880 cells, which has to be above the cap.
  for (int r = 1; r <= 70; ++r) {
    far += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) +
           "\"><v>1</v></c></row>";
  }
  EXPECT_NE(ReadError(MinimalXlsx({{"S", far}}), WorkbookKind::kXlsx, "S").find("cells"),
            std::string::npos);
}

TEST(WorkbookLimits, MarkupIsCountedExactly) {
  // Two tags and k '=' in text are estimated at 2 * 128 + 40k bytes; the
  // largest k within the limit passes and one more is refused, whatever the
  // alignment of the text.
  constexpr std::size_t kTagBytes = 128;
  constexpr std::size_t kAttrBytes = 40;
  // The division rounds down, so k leaves fewer than 40 bytes unused and one more '=' must exceed
  // the limit. With a limit of 1000, k would be (1000 - 256) / 40 = 18: 256 + 720 = 976 passes,
  // and 19 gives 1016, which is refused.
  const std::size_t k = (WorkbookLimits::kMaxTreeBytes - 2 * kTagBytes) / kAttrBytes;
  // The padding letters add nothing to the estimate, so the same k holds for each pad while the
  // run of '=' starts at a different offset.
  for (std::size_t pad : {0, 1, 7, 15}) {
    std::string err;
    const std::string head = "<r>" + std::string(pad, 'x');
    // An '=' in plain text is charged like an attribute, since the estimate is made before
    // anything is parsed. A document near the limit can thus be refused for its text alone.
    EXPECT_TRUE(ParseXml(head + std::string(k, '=') + "</r>", "part", &err)) << pad << err;
    EXPECT_FALSE(ParseXml(head + std::string(k + 1, '=') + "</r>", "part", &err)) << pad;
  }
}

TEST(Fixtures, XlsxAndOdsReadAlike) {
  // Each stem exists as a pair of files with the same content, so a change to one has to be made
  // in the other.
  for (const char* stem : {"boiler", "dashes"}) {
    std::string err;
    const auto xlsx = Workbook::Open(kFixtures + stem + ".xlsx", WorkbookKind::kXlsx, &err);
    ASSERT_TRUE(xlsx) << err;
    const auto ods = Workbook::Open(kFixtures + stem + ".ods", WorkbookKind::kOds, &err);
    ASSERT_TRUE(ods) << err;
    // The order of the sheets is compared as well as their names.
    EXPECT_EQ(xlsx->SheetNames(), ods->SheetNames());
    for (const auto& name : xlsx->SheetNames()) {
      // Both modes are needed: kAsStored shows, through the '#' in Dump, that the two readers
      // agree on which cells are numbers, and kAllText that they spell them alike.
      for (CellMode mode : {CellMode::kAsStored, CellMode::kAllText}) {
        const auto a = xlsx->ReadSheet(name, mode, &err);
        ASSERT_TRUE(a) << err;
        const auto b = ods->ReadSheet(name, mode, &err);
        ASSERT_TRUE(b) << err;
        EXPECT_EQ(Dump(*a), Dump(*b)) << stem << " " << name;
      }
    }
  }
}

TEST(Fixtures, ColumnsAreFoundByTitle) {
  std::string err;
  const auto wb = Workbook::Open(kFixtures + "boiler.ods", WorkbookKind::kOds, &err);
  ASSERT_TRUE(wb) << err;
  const auto device = wb->ReadSheet("Device", CellMode::kAsStored, &err);
  ASSERT_TRUE(device) << err;
  EXPECT_EQ(device->FindColumn("Value"), 0u);
  EXPECT_EQ(device->FindColumn("Description"), 1u);
  // Titles match by exact case, and an unknown title gives no index instead of a default column.
  EXPECT_FALSE(device->FindColumn("value"));
  // Data rows count from 0 below the title row, so at(1, 0) is in the third row of the sheet.
  EXPECT_EQ(device->at(1, 0).number, 9600);  // the row under "Model"
  // Row 99 holds nothing, and asking for it yields a missing cell instead of a failure.
  EXPECT_TRUE(device->at(99, 0).missing());
}

}  // namespace
}  // namespace nivar
