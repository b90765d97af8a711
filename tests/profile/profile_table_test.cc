// The profile table: its word encoding, fixed rows and section offsets, the
// variable rows, the data-log digest, and every way a workbook is refused.

#include "profile/profile_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include "profile/language_table.h"
#include "support/examples.h"

namespace nivar {
namespace {

// Builds small workbooks in memory, compiles them with LoadMyProfile and compares the resulting
// bytes with tables worked out by hand. A Book starts with valid device settings, a test adds
// variables and section entries or spoils one cell, and MustCompile or FailureMessage runs the
// compile on a fresh compiler. The table is a run of 20-byte rows of ten little-endian words,
// which RowAt cuts out by index. The last two tests read workbook files, first to compare the two
// formats and then to go through the choosing and warning callbacks of Load.
const std::string kFixtures = testing::WorkbookPath("");

Cell T(std::string s) { return Cell::Text(std::move(s)); }
Cell N(double v) { return Cell::Number(v); }
const Cell M;  // a missing cell

// Blanks may stand between bytes but not inside one, since two characters are read at a time once
// a digit is met. Adjacent string literals therefore need no blank at the joint.
Bytes Hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

/// Bytes [offset, offset + 20) of a table.
Bytes RowAt(const Bytes& table, std::size_t row) {
  // A table that is too short gives an empty result instead of a read past its end. Tests that
  // index into the row check its size first.
  if (table.size() < (row + 1) * 20) return {};
  return Bytes(table.begin() + static_cast<std::ptrdiff_t>(row * 20),
               table.begin() + static_cast<std::ptrdiff_t>(row * 20 + 20));
}

// The titles are matched letter for letter, odd spellings included. A Var key that is not in this
// list is ignored by Book::Compile, so a mistyped key in a test changes nothing.
const std::vector<std::string> kVariableTitles = {
    "Name",          "MODBUS_FUNC",      "READ_WRITE", "READ_WRITE_PSW", "MASK",
    "MODBUS_HR",     "MIN_VALUE",        "MAX_VALUE",  "DECIMAL_POINT",  "UNIT",
    "TYPE_DATA_LOG", "Short_descrition", "UNIDB_DESC", "UNIDB_EMUM"};

/// One Variable row as column title -> text (nullopt: missing).
using Var = std::map<std::string, std::optional<std::string>>;

/// The worked example: "Temp" at any position.
Var TempVar(const std::string& name = "Temp") {
  return {{"Name", name},
          {"MODBUS_FUNC", "Holding regs(3,16)"},
          {"READ_WRITE", "READ/WRITE"},
          {"READ_WRITE_PSW", "READ"},
          {"MASK", "INT16"},
          {"MODBUS_HR", "100"},
          {"MIN_VALUE", "-500"},
          {"MAX_VALUE", "1500"},
          {"DECIMAL_POINT", "#0.0"},
          {"UNIT", "Celsius"},
          {"TYPE_DATA_LOG", "Normal"},
          {"Short_descrition", "Temp"},
          {"UNIDB_DESC", "0"},
          {"UNIDB_EMUM", "0"}};
}

// Words are stored low byte first: 64 00 is register 100, 0C FE is -500 and DC 05 is 1500. The
// short name is swapped within each pair, so Temp reads e T p m. 03 F0 is 0xF000 plus position 3,
// the value filled in when UNIDB_DESC is 0.
const Bytes kTempAt3 = Hex("06 01 64 00 0C FE DC 05 80 11 00 00 65 54 70 6D 03 F0 00 00");

/// A profile workbook in memory, sheets as the reader hands them over.
struct Book {
  std::vector<std::vector<Cell>> interface = {
      {T("Real Time"), T("Service"), T("Alarms"), T("Parameters"), T("Data Logger")}};
  // These values give the first row of the table. The delay of 100.7 is cut to 100, the blanks
  // around the stop bit are dropped and the password -1 becomes FFFF. Some tests reach rows by
  // index, such as 7 for Password, so the order matters.
  std::vector<std::vector<Cell>> device = {
      {T("Description"), T("Value")},
      {T("Baud rate"), N(9600)},
      {T("Parity"), T("even")},
      {T("Stop bit"), T(" 1 ")},
      {T("Delay between polls (msecs)"), N(100.7)},
      {T("Slave response timeout (msecs)"), N(500)},
      {T("Sample time data logging (minutes)"), N(15)},
      {T("Password"), N(-1)},
      {T("Device name"), T("Boiler")},
  };
  std::vector<Var> variables;

  /// Puts `entries` into the Interface column `column`, top to bottom,
  /// filling the other columns with "---".
  void Entries(std::size_t column, const std::vector<Cell>& entries) {
    // Entries start below the title row. The sheet grows by one row at a time and never shrinks,
    // so a second, shorter call for the same column leaves the tail of the first in place.
    for (std::size_t r = 0; r < entries.size(); ++r) {
      if (interface.size() <= r + 1) interface.push_back(std::vector<Cell>(5, T("---")));
      interface[r + 1][column] = entries[r];
    }
  }

  void SetDevice(const std::string& description, Cell value) {
    for (auto& row : device) {
      // Only the first row with this description is changed, and an unknown description changes
      // nothing without any notice.
      if (row[0].text == description) {
        row[1] = std::move(value);
        return;
      }
    }
  }

  bool Compile(LoadMyProfile& c, Bytes* table, std::string* message,
               std::string* detail = nullptr) const {
    std::vector<std::vector<Cell>> rows;
    rows.emplace_back();
    for (const auto& t : kVariableTitles) rows.back().push_back(T(t));
    for (const auto& v : variables) {
      rows.emplace_back();
      for (const auto& t : kVariableTitles) {
        const auto it = v.find(t);
        // A key that is left out and a key set to nullopt both become a missing cell under a title
        // that is still there.
        rows.back().push_back(it != v.end() && it->second ? T(*it->second) : M);
      }
    }
    return c.CompileSheets(Sheet::FromRows(interface), Sheet::FromRows(device),
                           Sheet::FromRows(rows), table, message, detail);
  }

  /// The table, or a failure naming the message and detail.
  Bytes MustCompile() const {
    LoadMyProfile c;
    Bytes table;
    std::string message;
    std::string detail;
    // An ASSERT cannot be used in a function that returns a value, so after a failure the caller
    // still gets the table, possibly empty.
    EXPECT_TRUE(Compile(c, &table, &message, &detail)) << message << " / " << detail;
    return table;
  }

  /// The message of a compile that must fail.
  std::string FailureMessage(std::string* detail = nullptr) const {
    LoadMyProfile c;
    Bytes table;
    std::string message;
    EXPECT_FALSE(Compile(c, &table, &message, detail));
    // A failed compile must not hand out a partly built table.
    EXPECT_TRUE(table.empty());
    return message;
  }
};

TEST(Printrow, LittleEndianWordsWithNegativesWrapped) {
  // Values from -65536 to 65535 are accepted and negatives have 65536 added. -500 becomes 65036,
  // or FE0C, stored as 0C FE, and -65536 becomes 0.
  EXPECT_EQ(printrow({0, 1, 258, 65535, -1, -500, -65536}),
            Hex("0000 0100 0201 FFFF FFFF 0CFE 0000"));
  // An empty list is a success with no bytes, which differs from the refusal, an empty optional,
  // in the lines below.
  EXPECT_EQ(printrow({}), Bytes{});
  EXPECT_FALSE(printrow({65536}));
  EXPECT_FALSE(printrow({-65537}));
  EXPECT_FALSE(printrow({1, 2, 115200}));
}

TEST(Fillrow, TheTwoWorkedExamples) {
  VariableRow temp{3,
                   "Temp",
                   "Holding regs(3,16)",
                   "READ/WRITE",
                   "READ",
                   "INT16",
                   "100",
                   "-500",
                   "1500",
                   "#0.0",
                   "Celsius",
                   "Normal",
                   "Temp",
                   "0",
                   "0"};
  // Bit 3 has mask code 12 + 3 = 15, the 0F in the first byte. UNIDB_DESC is 7 and not 0, so it is
  // stored as it stands and position 9 does not appear. The two-letter name is padded in front
  // with two blanks.
  VariableRow p1{9,   "P1", "Coils(1,15)", "READ",  "HIDDEN", "Bit 3", "12", "0",
                 "1", "#0", "NONE",        "Event", "P1",     "7",     "0"};
  const VariableRow* one[] = {&temp};
  EXPECT_EQ(LoadMyProfile::fillrow(one), kTempAt3);
  const VariableRow* other[] = {&p1};
  EXPECT_EQ(LoadMyProfile::fillrow(other),
            Hex("0F C8 0C 00 00 00 01 00 7F 01 80 00 20 20 31 50 07 00 00 00"));
  // Several matches: the first one counts.
  const VariableRow* both[] = {&p1, &temp};
  EXPECT_EQ(LoadMyProfile::fillrow(both), LoadMyProfile::fillrow(other));
  std::string err;
  // Without a match there is no row to build, so the call fails and must leave a reason.
  EXPECT_FALSE(LoadMyProfile::fillrow({}, &err));
  EXPECT_FALSE(err.empty());
}

TEST(ProfileTable, AllDashesGivesTheTenFixedRows) {
  Book b;
  b.Entries(0, {T("---"), T("---")});
  LoadMyProfile c;
  Bytes table;
  std::string message;
  ASSERT_TRUE(b.Compile(c, &table, &message)) << message;
  // In the section rows the first word is a count and the second an offset in words from the start
  // of RowStart. Realtime shows 1 even without entries because it also counts the RowActivAl row
  // that follows its entries.
  EXPECT_EQ(table, Hex("8025 0100 0100 6400 F401 0F00 FFFF 0000 0000 0000"     // serial settings
                       "0000 0A00 0000 FE00 0000 0080 454D 554E 0000 0100"     // RowStart
                       "0100 1E00 0100 0C00 0000 0080 4552 4C41 3200 0000"     // RowRealtime 1/30
                       "5500 0000 0000 0100 7F00 0100 4C41 5241 4702 1400"     // RowActivAl
                       "0000 2800 0100 0D00 0000 0080 6553 5672 3400 0000"     // RowService 0/40
                       "0000 3200 0100 0E00 0000 0080 4C41 5241 3500 0000"     // RowAlarms 0/50
                       "0000 3C00 0100 0100 0000 0080 5020 5241 5D04 0000"     // RowParams 0/60
                       "0280 0000 0100 0900 0000 0080 4C44 474F 0000 0000"     // RowDatalogs
                       "1DD4 D98C 01C0 0100 FF00 0680 6C69 7265 0000 D1DE"     // device info
                       "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"));  // terminator
  // The hash is the digest in its usual order, d41d8cd9 and so on. The device info row holds the
  // first four bytes swapped in pairs, as 1D D4 D9 8C.
  EXPECT_EQ(c.hash, "d41d8cd98f00b204e9800998ecf8427e");                       // MD5 of nothing
}

TEST(ProfileTable, SectionOffsetsFollowTheEntryCounts) {
  Book b;
  b.variables = {TempVar("A"), TempVar("B")};
  b.Entries(0, {T("A"), T("B")});
  b.Entries(1, {T("A")});
  b.Entries(2, {T("A"), T("B"), T("A")});
  // The same variable may be listed more than once in a section, and each mention gets its own
  // row.
  b.Entries(3, {T("B"), T("B"), T("A"), T("A")});
  const Bytes table = b.MustCompile();
  ASSERT_EQ(table.size(), (10u + 2 + 1 + 3 + 4) * 20);
  const auto words01 = [&](std::size_t row) {
    const Bytes r = RowAt(table, row);
    return std::pair<int, int>(r[0] | r[1] << 8, r[2] | r[3] << 8);
  };
  // serial 0, start 1, realtime 2, 2 rows, actival 5, service 6, 1 row,
  // alarms 8, 3 rows, params 12, 4 rows, datalogs 17.
  EXPECT_EQ(words01(2), std::make_pair(3, 50));
  EXPECT_EQ(words01(6), std::make_pair(1, 70));
  EXPECT_EQ(words01(8), std::make_pair(3, 110));
  EXPECT_EQ(words01(12), std::make_pair(4, 160));
  // RowDatalogs stands 160 words after the first word of RowStart.
  EXPECT_EQ(RowAt(table, 1 + 160 / 10)[1], 0x80);
  EXPECT_EQ(RowAt(table, 1 + 160 / 10)[0], 0x02);
}

TEST(ProfileTable, DataLoggerRowsAndTheirDigest) {
  Book b;
  b.variables = {TempVar("A"), TempVar("B")};
  b.variables[1]["UNIDB_DESC"] = "77";
  // A missing cell is skipped only in this column. In Real Time it makes the whole compile fail.
  b.Entries(4, {T("B"), M, T("---"), T("A")});  // blanks and "---" skipped
  LoadMyProfile c;
  Bytes table;
  std::string message;
  ASSERT_TRUE(b.Compile(c, &table, &message)) << message;
  // ... RowDatalogs 7, device info 8, B and A, terminator 11.
  ASSERT_EQ(table.size(), 12u * 20);
  EXPECT_EQ(RowAt(table, 9)[16], 77);
  EXPECT_EQ(RowAt(table, 10)[17], 0xF0);
  // The digest covers just the two data-log rows, in the order in which they are listed, B before
  // A.
  const Bytes datalog(table.begin() + 9 * 20, table.begin() + 11 * 20);
  const auto d =
      Md5(std::string_view(reinterpret_cast<const char*>(datalog.data()), datalog.size()));
  const Bytes info = RowAt(table, 8);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), (Bytes{d[1], d[0], d[3], d[2]}));
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", d[0]);
  EXPECT_EQ(c.hash.size(), 32u);
  EXPECT_EQ(c.hash.substr(0, 2), hex);
}

TEST(ProfileTable, VariableRowsComeFromTheFirstMatchAtItsOwnPosition) {
  Book b;
  // Temp stands at index 3 counted from 0, and the row named "---" still takes up a position. The
  // second Temp has another register, so picking it would change the row.
  b.variables = {TempVar("X"), TempVar("---"), TempVar("Y"), TempVar("Temp"), TempVar("Temp")};
  b.variables[4]["MODBUS_HR"] = "999";
  b.Entries(0, {T("Temp")});
  EXPECT_EQ(RowAt(b.MustCompile(), 3), kTempAt3);
}

TEST(ProfileTable, OnlyAWholeNumberTailIsRemoved) {
  // The worked example with one number column changed; nullopt: must fail.
  struct Case {
    const char* column;
    const char* text;
    std::optional<int> word;
  };
  // A single closing ".0" is dropped, so "40001.0" reads as 40001. "1.00" does not end that way,
  // and "10.05" has the same characters only in its middle, so both are refused instead of losing
  // digits.
  const Case cases[] = {
      {"MODBUS_HR", "40001.0", 40001},
      {"MIN_VALUE", "-1", 65535},
      {"MIN_VALUE", "-5.0", 65531},
      {"MAX_VALUE", "100.0", 100},
      {"MAX_VALUE", "10.05", std::nullopt},   // once read as 105
      {"MAX_VALUE", "1.00", std::nullopt},    // once read as 10
      {"MIN_VALUE", "0.05", std::nullopt},    // once read as 5
      {"UNIDB_EMUM", "2.0.0", std::nullopt},  // once read as 2
      {"UNIDB_EMUM", " 7 ", 7},
      {"UNIDB_DESC", "12.0", 12},
      {"MODBUS_HR", "10.05", std::nullopt},  // the row is dropped, its entry fails
      {"MODBUS_HR", "1.00", std::nullopt},
  };
  // Gives the index of the word each column ends up in. Word w lies in bytes 2w and 2w + 1, so
  // MAX_VALUE, word 3, is read from bytes 6 and 7.
  const std::map<std::string, std::size_t> word_of = {
      {"MODBUS_HR", 1}, {"MIN_VALUE", 2}, {"MAX_VALUE", 3}, {"UNIDB_DESC", 8}, {"UNIDB_EMUM", 9}};
  for (const auto& c : cases) {
    Book b;
    b.variables = {TempVar()};
    b.variables[0][c.column] = c.text;
    b.Entries(0, {T("Temp")});
    if (c.word) {
      const Bytes row = RowAt(b.MustCompile(), 3);
      ASSERT_EQ(row.size(), 20u);
      const std::size_t w = word_of.at(c.column);
      EXPECT_EQ(row[2 * w] | row[2 * w + 1] << 8, *c.word) << c.column << " " << c.text;
    } else {
      EXPECT_EQ(b.FailureMessage(), kFileErrorMessage) << c.column << " " << c.text;
    }
  }
}

TEST(ProfileTable, UnnamedRowsWithBadRegistersVanish) {
  Book b;
  b.variables = {TempVar(), TempVar("Stray")};
  // A negative register drops the row without a message as long as no section names it. A missing
  // register is stricter and fails the compile even for an unnamed row.
  b.variables[1]["MODBUS_HR"] = "-5";
  b.Entries(0, {T("Temp")});
  const Bytes with_stray = b.MustCompile();
  b.variables.pop_back();
  EXPECT_EQ(with_stray, b.MustCompile());
  // Named in a section, the same row fails the compile.
  b.variables.push_back(TempVar("Stray"));
  b.variables[1]["MODBUS_HR"] = "-5";
  b.Entries(1, {T("Stray")});
  EXPECT_EQ(b.FailureMessage(), kFileErrorMessage);
}

TEST(ProfileTable, MissingRegisterNamesTheRow) {
  Book b;
  // Sheet rows 2 to 7; row 7 has no register and is named nowhere.
  b.variables = {TempVar("A"), TempVar("B"), TempVar("C"),
                 TempVar("D"), TempVar("E"), TempVar("F")};
  // The first variable stands on sheet row 2 below the titles, so the sixth one, F, is row 7.
  b.variables[5]["MODBUS_HR"] = std::nullopt;
  b.Entries(0, {M});  // a later failure does not hide it
  EXPECT_EQ(b.FailureMessage(), "Errore riga =7");
  // A row left out above it shifts the counter.
  b.variables[1]["Name"] = "---";
  // A row whose name is "---" or missing is not counted, so each one above F lowers the reported
  // number by one, from 7 to 6 and then to 5.
  EXPECT_EQ(b.FailureMessage(), "Errore riga =6");
  b.variables[2]["Name"] = std::nullopt;
  EXPECT_EQ(b.FailureMessage(), "Errore riga =5");
}

TEST(ProfileTable, EveryFailureGivesTheGeneralMessage) {
  struct Case {
    const char* what;
    std::function<void(Book&)> change;
    const char* detail_has;
  };
  // The inner function copies its captures because it runs later, in the loop below, when the
  // parameters of this helper no longer exist.
  const auto var = [](const char* column, std::optional<std::string> text) {
    return [=](Book& b) { b.variables[0][column] = text; };
  };
  const auto dev = [](const char* description, Cell value) {
    return [=](Book& b) { b.SetDevice(description, value); };
  };
  // Each case spoils one thing in a book that otherwise compiles. The user sees the same message
  // every time, so the detail text is what shows that the compile failed for the intended reason.
  // Names and codes must match exactly, in case and in blanks.
  const Case cases[] = {
      {"empty Real Time cell",
       [](Book& b) {
         b.Entries(0, {T("Temp"), M, T("Temp")});
       },
       "not text"},
      {"number in Alarms", [](Book& b) { b.Entries(2, {N(5)}); }, "not text"},
      {"number in Data Logger", [](Book& b) { b.Entries(4, {N(5)}); }, "not text"},
      {"unknown entry", [](Book& b) { b.Entries(3, {T("temp")}); }, "no variable"},
      {"entry with a blank", [](Book& b) { b.Entries(1, {T("Temp ")}); }, "no variable"},
      {"MODBUS_FUNC case", var("MODBUS_FUNC", "holding regs(3,16)"), "MODBUS_FUNC"},
      {"READ_WRITE", var("READ_WRITE", "WRITE"), "READ_WRITE"},
      {"READ_WRITE_PSW missing", var("READ_WRITE_PSW", std::nullopt), "READ_WRITE_PSW"},
      {"MASK Bit 16", var("MASK", "Bit 16"), "MASK"},
      {"MASK blank", var("MASK", "INT16 "), "MASK"},
      {"MASK Bit 03", var("MASK", "Bit 03"), "MASK"},
      {"DECIMAL_POINT", var("DECIMAL_POINT", "#0.0000"), "DECIMAL_POINT"},
      {"UNIT case", var("UNIT", "celsius"), "UNIT"},
      {"TYPE_DATA_LOG", var("TYPE_DATA_LOG", "normal"), "TYPE_DATA_LOG"},
      {"MIN_VALUE text", var("MIN_VALUE", "abc"), "MIN_VALUE"},
      {"MIN_VALUE missing", var("MIN_VALUE", std::nullopt), "MIN_VALUE"},
      {"MIN_VALUE below a word", var("MIN_VALUE", "-65537"), "fit"},
      {"MAX_VALUE above a word", var("MAX_VALUE", "65536"), "fit"},
      {"UNIDB_EMUM huge", var("UNIDB_EMUM", "99999999999999999999"), "UNIDB_EMUM"},
      {"Short_descrition blank", var("Short_descrition", " \t "), "empty"},
      {"Short_descrition missing", var("Short_descrition", std::nullopt), "Short_descrition"},
      {"short name past one byte, low byte", var("Short_descrition", "x\u03A9"), "one byte"},
      {"short name past one byte, high byte", var("Short_descrition", "\u03A9x"), "one byte"},
      {"Baud rate 115200", dev("Baud rate", N(115200)), "fit"},
      {"Parity Odd", dev("Parity", T("Odd")), "Parity"},
      {"Parity EVEN", dev("Parity", T("EVEN")), "Parity"},
      {"Parity as a number", dev("Parity", N(1)), "Parity"},
      {"Stop bit text", dev("Stop bit", T("one")), "Stop bit"},
      {"Stop bit fraction text", dev("Stop bit", T("1.0")), "Stop bit"},
      {"Password missing", dev("Password", M), "Password"},
      {"no Password row", [](Book& b) { b.device[7][0] = T("password"); }, "Password"},
      {"no Device name row", [](Book& b) { b.device.pop_back(); }, "Device name"},
      {"no Value column", [](Book& b) { b.device[0][1] = T("Values"); }, "Baud rate"},
  };
  for (const auto& c : cases) {
    Book b;
    b.variables = {TempVar()};
    b.Entries(0, {T("Temp")});
    c.change(b);
    std::string detail;
    EXPECT_EQ(b.FailureMessage(&detail), kFileErrorMessage) << c.what;
    EXPECT_NE(detail.find(c.detail_has), std::string::npos) << c.what << ": " << detail;
  }
}

TEST(ProfileTable, MaskCodes) {
  // MASK -> low byte of word 0, and the data type in bits 7-9 of word 4.
  const std::tuple<const char*, int, int> cases[] = {
      {"INT32", 0, 5},  {"UINT32", 1, 4}, {"Float (AB CD)", 2, 4},     {"Float (DC BA)", 5, 4},
      {"INT16", 6, 3},  {"UINT16", 7, 2}, {"UINT8 (high byte)", 8, 3}, {"INT8 (low byte)", 11, 3},
      {"Bit 0", 12, 2}, {"Bit 9", 21, 2}, {"Bit 15", 27, 2},
  };
  for (const auto& [mask, bits, type] : cases) {
    Book b;
    b.variables = {TempVar()};
    b.variables[0]["MASK"] = mask;
    b.Entries(0, {T("Temp")});
    const Bytes row = RowAt(b.MustCompile(), 3);
    ASSERT_EQ(row.size(), 20u) << mask;
    EXPECT_EQ(row[0], bits) << mask;
    // The shift drops bits 0 to 6 and the mask keeps three bits. For INT16 word 4 is 0x1180,
    // shifted by 7 it is 35, and the low three bits of 35 are 3.
    EXPECT_EQ((row[8] | row[9] << 8) >> 7 & 7, type) << mask;
  }
}

TEST(ProfileTable, AutomaticUnidbDescFitsOnlyTheFirst4096Rows) {
  Book b;
  // UNIDB_DESC is 0 in each row, so the value is 0xF000 plus the position. Position 4095 gives
  // 0xFFFF, the largest word, and position 4096 would give 0x10000.
  b.variables.assign(4097, TempVar("Filler"));
  b.variables[4095]["Name"] = "Last fitting";
  b.variables[4096]["Name"] = "Too far";
  b.Entries(0, {T("Last fitting")});
  EXPECT_EQ(RowAt(b.MustCompile(), 3)[16], 0xFF);
  EXPECT_EQ(RowAt(b.MustCompile(), 3)[17], 0xFF);
  // The same row was in the book during the compiles above and did no harm. It fails only once a
  // section names it.
  b.Entries(0, {T("Too far")});
  EXPECT_EQ(b.FailureMessage(), kFileErrorMessage);
}

TEST(ProfileTable, DeviceSettings) {
  Book b;
  b.SetDevice("Baud rate", T(" 57600 "));
  b.SetDevice("Delay between polls (msecs)", N(-3.9));  // cut toward zero
  b.SetDevice("Device name", N(12));
  b.device.push_back({T("Baud rate"), N(1)});  // only the first row counts
  Bytes table = b.MustCompile();
  // 57600 is E100, stored as 00 E1. -3.9 is cut to -3, which wraps to FFFD. Rounding down would
  // have given -4 and FFFC.
  EXPECT_EQ(RowAt(table, 0), Hex("00E1 0100 0100 FDFF F401 0F00 FFFF 0000 0000 0000"));
  // With no entries the device info is row 8, and its words 6 and 7 hold the name. A device name
  // that is a number or is missing is replaced by four dashes.
  EXPECT_EQ(Bytes(table.begin() + 8 * 20 + 12, table.begin() + 8 * 20 + 16), Hex("2D2D 2D2D"));
  b.SetDevice("Device name", M);
  table = b.MustCompile();
  EXPECT_EQ(Bytes(table.begin() + 8 * 20 + 12, table.begin() + 8 * 20 + 16), Hex("2D2D 2D2D"));
  b.SetDevice("Device name", T(" Ab"));  // not trimmed
  table = b.MustCompile();
  EXPECT_EQ(Bytes(table.begin() + 8 * 20 + 12, table.begin() + 8 * 20 + 16), Hex("2020 6241"));
}

TEST(ProfileTable, ShortNames) {
  // The last four characters are kept, padded in front with blanks, and swapped within each pair.
  // "Temperature" keeps "ture", stored as u t r e by pairs of one high and one low byte.
  const std::pair<const char*, const char*> cases[] = {
      {"Temperature", "7574 6572"},  // t u r e
      {" T1 ", "2020 3154"},         // two blanks, then T and 1
      {"T", "2020 5420"},
      {"\u00e9t\u00e9", "e920 e974"},    // Latin-1 characters pack as their codes
      {"\u3000 Ab\u00a0", "2020 6241"},  // Unicode blanks are trimmed too
  };
  for (const auto& [text, bytes] : cases) {
    Book b;
    b.variables = {TempVar()};
    b.variables[0]["Short_descrition"] = text;
    b.Entries(0, {T("Temp")});
    const Bytes row = RowAt(b.MustCompile(), 3);
    ASSERT_EQ(row.size(), 20u) << text;
    EXPECT_EQ(Bytes(row.begin() + 12, row.begin() + 16), Hex(bytes)) << text;
  }
}

TEST(ProfileTable, MissingColumnsAndSheets) {
  Book b;
  b.interface[0][4] = T("DataLogger");
  // A wrong title is reported with the names of the sheet and the column, unlike a bad cell, which
  // gives only the general message.
  EXPECT_EQ(b.FailureMessage(),
            "Cannot read the workbook: sheet \"Interface\" has no column \"Data Logger\"");

  // A code column no entry needs may be absent; a number column may not.
  Book no_unit;
  no_unit.variables = {TempVar()};
  no_unit.variables[0].erase("UNIT");
  no_unit.Entries(0, {T("---")});
  EXPECT_EQ(no_unit.MustCompile().size(), 200u);

  LoadMyProfile c;
  Bytes table;
  std::string message;
  EXPECT_FALSE(c.CompileSheets(Sheet::FromRows(Book().interface), Sheet::FromRows(Book().device),
                               Sheet(), &table, &message));
  EXPECT_EQ(message, "Cannot read the workbook: sheet \"Variable\" has no column \"Name\"");

  EXPECT_FALSE(c.Compile(kFixtures + "no-such-file.xlsx", &table, &message));
  // Only the start of the message is compared, since what follows depends on why the file could
  // not be opened.
  EXPECT_EQ(message.rfind("Cannot read the workbook: ", 0), 0u) << message;
}

TEST(ProfileFixtures, XlsxAndOdsCompileToTheSameTables) {
  Bytes tables[2];
  Bytes languages[2];
  const char* ext[] = {".xlsx", ".ods"};
  for (int k = 0; k < 2; ++k) {
    LoadMyProfile c;
    std::string message;
    std::string detail;
    ASSERT_TRUE(c.Compile(kFixtures + "boiler" + ext[k], &tables[k], &message, &detail))
        << message << " / " << detail;
    EXPECT_EQ(c.type, ext[k]);
    // The language table is built from the workbook that the same object has just compiled, so the
    // order of the two calls matters.
    ASSERT_TRUE(c.CompileLanguage(&languages[k], &message)) << message;
    EXPECT_EQ(c.section_counts.data_logger, 3u);
  }
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(languages[0], languages[1]);
  // The worked example sits at sheet position 3 and is the first Real Time
  // row; Pressure's 40001.0 reads as 40001 and its " T1 " as two blanks, T, 1.
  EXPECT_EQ(RowAt(tables[0], 3), kTempAt3);
  // 41 9C is 0x9C41, which is 40001. The word 06 F0 is 0xF006, the automatic value for position 6.
  EXPECT_EQ(RowAt(tables[0], 14), Hex("0740 419C FFFF 6400 0A21 0000 2020 3154 06F0 0300"));
  // Ten fixed rows and 13 entry rows, the last three of them from the data logger, make 23 rows or
  // 460 bytes.
  EXPECT_EQ(tables[0].size(), (10u + 2 + 1 + 3 + 4 + 3) * 20);

  for (const char* e : ext) {
    LoadMyProfile c;
    Bytes table;
    std::string message;
    std::string detail;
    EXPECT_FALSE(c.Compile(kFixtures + "fraction" + e, &table, &message, &detail));
    EXPECT_EQ(message, kFileErrorMessage);
    EXPECT_NE(detail.find("10.05"), std::string::npos) << detail;
  }
}

TEST(ProfileFixtures, LoadAsksWarnsAndReturnsThreeOutcomes) {
  std::string answer;
  std::vector<std::string> warnings;
  // Both callbacks refer to the variables above, so a later change of answer decides what the next
  // Load is given, and warnings collects the texts of all three compilers.
  const auto make = [&] {
    return LoadMyProfile(
        {[&] { return answer; }, [&](const std::string& text) { warnings.push_back(text); }});
  };

  auto cancelled = make();
  // A cancelled choice returns no value at all and warns nobody, and the language load after it
  // has nothing to return either.
  EXPECT_FALSE(cancelled.Load());
  EXPECT_FALSE(cancelled.LoadLanguage());
  EXPECT_TRUE(warnings.empty());

  answer = kFixtures + "fraction.ods";
  auto failed = make();
  const auto f = failed.Load();
  ASSERT_TRUE(f);
  // A failed compile returns a value with an empty table. That lets the caller tell it from a
  // cancelled choice, and the user has already been warned.
  EXPECT_TRUE(f->table.empty());
  EXPECT_TRUE(f->path.empty());
  EXPECT_EQ(failed.file, answer);  // recorded as soon as it was chosen
  EXPECT_EQ(failed.type, ".ods");
  EXPECT_EQ(warnings, std::vector<std::string>{std::string(kFileErrorMessage)});

  answer = kFixtures + "boiler.xlsx";
  auto good = make();
  const auto g = good.Load();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->path, answer);
  EXPECT_EQ(g->table.size(), 23u * 20);
  EXPECT_EQ(good.hash.size(), 32u);
  const auto lang = good.LoadLanguage();
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->path, answer);
  // For this workbook the size comes to 726 bytes, the 6 in front and 18 strings of 40 bytes each.
  EXPECT_EQ(lang->table.size(), 6u + 3 * (1 + 5) * LenString);
  // Still the one warning from the failed workbook, so the successful load added none.
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace nivar
