/*
 * Turns the sheets of a controller's workbook into one byte table of ten-word rows. Compile opens
 * the file and reads three sheets, CompileSheets resolves Interface entries against the prepared
 * Variable rows, and fillrow, InfoSerial and InfoDevice each build a row that printrow encodes.
 * The data-logger rows are built before anything else, because their digest goes into the
 * device-info row that stands ahead of them in the table. Failures travel back as nullopt or false
 * with a reason text, and the output table is filled only once every row has succeeded. Load adds
 * the dialogs around Compile, which also keeps the language table of the same workbook for later.
 */
#include "profile/profile_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "protocol/utf8.h"

namespace nivar {

namespace {

// A null err means the caller does not want the reason, as when Load compiles without asking for a
// detail.
void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

constexpr std::int64_t kWordRange = 65536;  // a negative value is stored plus this
constexpr std::int64_t kWordMax = 65535;
constexpr std::size_t kWordsPerRow = 10;

// Fixed words of the start, section and device-info rows.
constexpr std::int64_t CAT = 0x8000;   // word 5 of the start and section rows
constexpr std::int64_t ALLVIS = 0x55;  // word 0 of the active-alarm row
constexpr std::int64_t kDatalogsKind = 0x8002;
// Must stay equal to kWordsPerRow, since the offsets below assume that each table row takes
// exactly this many words.
constexpr std::int64_t kWordsPerRowOffset = 10;  // section offsets count words
// RowStart and RowRealtime take ten words each, so the first real-time entry stands at word 20.
// The serial row comes before RowStart and is not counted.
constexpr std::int64_t kFirstSectionOffset = 20;
constexpr std::int64_t kAutoUnidbDesc = 0xF000;  // plus the row's position
constexpr std::int64_t kDeviceInfoW2 = 0xC001;
constexpr std::int64_t kDeviceInfoW3 = 1;
constexpr std::int64_t kDeviceInfoW4 = 255;
constexpr std::int64_t kDeviceInfoW5 = 0x8006;
constexpr std::int64_t kDeviceInfoW9 = 0xDED1;
constexpr std::string_view kNoDeviceName = "----";

// Word 0 of a variable row: high byte (function << 6) | (psw visibility << 2)
// | visibility, low byte the mask bits.
constexpr int kFunctionShift = 6;
constexpr int kPswVisibilityShift = 2;
constexpr int kHighByteShift = 8;
constexpr int kTypeShift = 7;  // nivartype in word 4, bits 7-9

// One accepted cell text and the number it becomes. The texts are compared byte for byte, so case,
// blanks and punctuation in the workbook must match exactly.
struct Code {
  std::string_view text;
  int code;
};

// Used for both visibility fields, which sit two bits apart in word 0. A code above 3 would run
// into the neighbouring field.
constexpr Code kVisib[] = {{"READ", 0}, {"READ/WRITE", 1}, {"HIDDEN", 2}};

// The code lands in the top two bits of word 0's high byte, so 3 is the largest that fits.
constexpr Code kModbusRtu[] = {
    {"Holding regs(3,16)", 0}, {"Input regs(4)", 1}, {"Discrete Inputs(2)", 2}, {"Coils(1,15)", 3}};

// The codes are already shifted into place for word 4: 8192 is 2 << 12. They are ORed in as they
// stand, clear of the unit and type bits.
constexpr Code kDecimalP[] = {{"#0", 0}, {"#0.0", 4096}, {"#0.00", 8192}, {"#0.000", 12288}};

// Unit codes fill the low seven bits of word 4, so 127 is the highest possible. A larger code
// would change the type that starts at bit 7.
constexpr Code kUnit[] = {
    {"NONE", 127},     {"Celsius", 0}, {"Fahrenheit", 1}, {"S", 2},           {"Minutes", 3},
    {"Hours", 4},      {"Days", 5},    {"S*10", 6},       {"Minutes*10", 7},  {"Hours*10", 8},
    {"Days*10", 9},    {"bar", 10},    {"psi", 11},       {"atmosphere", 12}, {"%", 13},
    {"Hours*100", 16}, {"S/10", 17}};

// Data-log flags: a triggered sample, a HACCP record, and alarms built on them.
constexpr int D_TRIG = 128;
// The flags combine by OR: D_ALARM is 128 | 256 = 384, and D_AL_HACCP adds 64 to make 448.
constexpr int D_HACCP = 64;
constexpr int D_ALARM = D_TRIG | 256;
constexpr int D_AL_HACCP = D_HACCP | D_ALARM;

constexpr Code kTypeDLog[] = {
    {"Normal", 0}, {"Event", D_TRIG}, {"Serious alarm", D_AL_HACCP}, {"Mild alarm", D_ALARM}};

// A MASK text decides two fields at once: maskbits goes into the low byte of word 0 and nivartype
// into word 4, so both have to be looked up together.
struct MaskCode {
  std::string_view text;
  int maskbits;
  int nivartype;
};

constexpr MaskCode kMasks[] = {
    {"INT32", 0, 5},
    {"UINT32", 1, 4},
    {"Float (AB CD)", 2, 4},
    {"Float (BA DC)", 3, 4},
    {"Float (CD AB)", 4, 4},
    {"Float (DC BA)", 5, 4},
    {"INT16", 6, 3},
    {"UINT16", 7, 2},
    {"UINT8 (high byte)", 8, 3},
    {"UINT8 (low byte)", 9, 3},
    {"INT8 (high byte)", 10, 3},
    {"INT8 (low byte)", 11, 3},
};
// Follows directly on the last code in kMasks, 11. A new entry in that table must not take a
// number from 12 to 27.
constexpr int kFirstBitMask = 12;  // "Bit 0" .. "Bit 15" are 12 .. 27
constexpr int kBitCount = 16;
constexpr int kBitType = 2;

using Text = VariableRow::Text;

std::string Quoted(const Text& s) {
  // Left without quotes, so a message can tell a missing cell from one that holds an empty text,
  // which shows as two quote marks.
  if (!s) return "missing";
  // Built in place: GCC 12 at -O3 takes `"\"" + std::string(...)` for an
  // overlapping copy and warns (-Wrestrict) where there is none.
  std::string out;
  out.reserve(s->size() + 2);
  out += '"';
  out += *s;
  out += '"';
  return out;
}

// A missing cell and an unknown text both give nullopt. Callers treat the two alike and leave it
// to Quoted to show which it was.
template <std::size_t N>
std::optional<int> LookUp(const Code (&table)[N], const Text& text) {
  if (!text) return std::nullopt;
  for (const auto& c : table) {
    if (c.text == *text) return c.code;
  }
  return std::nullopt;
}

// Tries the fixed texts first, then computes the single-bit masks instead of listing them: "Bit 3"
// gives mask 12 + 3 = 15 with type 2.
std::optional<MaskCode> LookUpMask(const Text& text) {
  if (!text) return std::nullopt;
  for (const auto& m : kMasks) {
    if (m.text == *text) return m;
  }
  constexpr std::string_view kBitPrefix = "Bit ";
  if (!text->starts_with(kBitPrefix)) return std::nullopt;
  const std::string_view digits = text->substr(kBitPrefix.size());
  int bit = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bit);
  // Exactly "Bit 0" to "Bit 15": no sign, no leading zero, nothing after.
  if (ec != std::errc() || end != digits.data() + digits.size() || bit < 0 || bit >= kBitCount ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  // The text member stays empty because callers use only the two numbers.
  return MaskCode{{}, kFirstBitMask + bit, kBitType};
}

// Spelled out rather than taken from std::isspace, whose answer depends on the locale and which
// must not be given a negative char.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// A decimal integer as typed: optional sign, digits, blanks around.
std::optional<std::int64_t> ReadInteger(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus sign of its own, so the first character after the sign must be a
  // digit. Without this check "--5" would read as 5.
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Anything left after the digits fails the whole text, so "12a" and "9600.0" are not integers. A
  // number too large for int64 fails through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // Negation cannot overflow, because v was parsed without a sign and is never below zero.
  return negative ? -v : v;
}

std::optional<std::int64_t> ReadInteger(const Text& s) {
  return s ? ReadInteger(*s) : std::nullopt;
}

/// A whole-number Device value: a number cell cut toward zero, or a text cell
/// holding a decimal integer.
std::optional<std::int64_t> WholeNumber(const Cell& c) {
  if (c.is_text()) return ReadInteger(std::string_view(c.text));
  if (!c.is_number()) return std::nullopt;
  // 9.7 becomes 9 and -9.7 becomes -9. Text cells get no such cut: "9.7" as text is refused above.
  const double t = std::trunc(c.number);
  constexpr double kLimit = 9.2e18;  // inside int64, far outside any word
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  // Casting NaN or an out-of-range double to int64 would be undefined behaviour.
  if (!(t > -kLimit && t < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

/// White space as the profile tools have always trimmed it: ASCII blanks,
/// the information separators, NEL, no-break and the Unicode spaces.
bool IsTrimmedSpace(std::int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::optional<std::vector<std::int32_t>> CodePoints(std::string_view s) {
  std::vector<std::int32_t> cps;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::int32_t cp = NextCodePoint(s, i);
    // One malformed sequence rejects the whole text, so no partly decoded name can reach the
    // table.
    if (cp < 0) return std::nullopt;
    cps.push_back(cp);
  }
  return cps;
}

/// Words 6 and 7: the last four characters of the text behind three blanks,
/// two to a word, the first of each pair in the high byte. A character that
/// does not fit one byte fails, wherever it stands: in a low byte it would
/// otherwise spill silently into its neighbour.
bool PackShortName(std::vector<std::int32_t> cps, std::int64_t* w6, std::int64_t* w7,
                   std::string* err) {
  constexpr std::size_t kPad = 3;
  constexpr std::size_t kChars = 4;
  constexpr std::int32_t kByteMax = 255;
  // The padding lets a short text fill four places: "A" becomes three blanks and "A", giving words
  // 0x2020 and 0x2041.
  cps.insert(cps.begin(), kPad, ' ');
  // With three blanks in front, fewer than four characters can only mean that the text itself was
  // empty.
  if (cps.size() < kChars) {
    SetErr(err, "the short name is empty");
    return false;
  }
  // Only the last four characters are kept and checked, so "Pressure" packs as "sure". The size
  // check above keeps this pointer inside the vector.
  const std::int32_t* c = cps.data() + cps.size() - kChars;
  for (std::size_t k = 0; k < kChars; ++k) {
    if (c[k] > kByteMax) {
      SetErr(err, "the short name has a character that does not fit one byte");
      return false;
    }
  }
  *w6 = (std::int64_t{c[0]} << kHighByteShift) | c[1];
  *w7 = (std::int64_t{c[2]} << kHighByteShift) | c[3];
  return true;
}

/// The first Device row whose Description is exactly `description`.
const Cell* DeviceValue(const Sheet& device, std::string_view description) {
  const auto desc = device.FindColumn("Description");
  const auto value = device.FindColumn("Value");
  if (!desc || !value) return nullptr;
  for (std::size_t r = 0; r < device.row_count(); ++r) {
    const Cell& d = device.at(r, *desc);
    if (d.is_text() && d.text == description) return &device.at(r, *value);
  }
  return nullptr;
}

// Writes the high half of each byte first, so 0x3A becomes "3a". InfoDevice depends on this order
// when it reads the digits back as numbers.
std::string HexDigest(const std::array<std::uint8_t, 16>& d) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
  }
  return s;
}

/// An Interface cell as an entry: its text, or nullopt for a cell that is not
/// text and so names no variable.
using Entry = std::optional<std::string>;

// Describes one Interface column. The skip_empty flag decides whether a blank cell is passed over
// or becomes an entry that names no variable, which makes the compile fail.
struct InterfaceColumn {
  std::string_view title;
  bool skip_empty;  // only "Data Logger" skips empty cells
};

// The order must match kInterfaceColumns: entries are filled by position in that table and read
// back through these names.
enum InterfaceIndex : std::size_t { kRealTime, kService, kAlarms, kParameters, kDataLogger };

constexpr InterfaceColumn kInterfaceColumns[] = {{"Real Time", false},
                                                 {"Service", false},
                                                 {"Alarms", false},
                                                 {"Parameters", false},
                                                 {"Data Logger", true}};
constexpr std::string_view kNoEntry = "---";

// Ties a column title to the VariableRow member it fills, so that one loop can load every column.
// Adding a column takes a member and a line in the table below.
struct VariableColumn {
  std::string_view title;
  Text VariableRow::*member;
  bool number;    // a number column, stripped of a whole-number ".0"
  bool required;  // the preparation steps cannot run without it
};

// Columns that are not required may be absent from the sheet. Their cells then read as missing,
// and fillrow reports that only for a variable that an entry uses.
constexpr VariableColumn kVariableColumns[] = {
    {"Name", &VariableRow::name, false, true},
    {"MODBUS_FUNC", &VariableRow::modbus_func, false, false},
    {"READ_WRITE", &VariableRow::read_write, false, false},
    {"READ_WRITE_PSW", &VariableRow::read_write_psw, false, false},
    {"MASK", &VariableRow::mask, false, false},
    {"MODBUS_HR", &VariableRow::modbus_hr, true, true},
    {"MIN_VALUE", &VariableRow::min_value, true, true},
    {"MAX_VALUE", &VariableRow::max_value, true, true},
    {"DECIMAL_POINT", &VariableRow::decimal_point, false, false},
    {"UNIT", &VariableRow::unit, false, false},
    {"TYPE_DATA_LOG", &VariableRow::type_data_log, false, false},
    {"Short_descrition", &VariableRow::short_descrition, false, false},
    {"UNIDB_DESC", &VariableRow::unidb_desc, true, true},
    {"UNIDB_EMUM", &VariableRow::unidb_emum, true, true},
};

/// A whole number read back from a spreadsheet may carry a ".0" (40001.0).
/// Only that trailing artifact goes: "10.05" or "1.00" is not an integer and
/// must not become 105 or 10 on the controller.
void StripWholeNumberTail(Text& cell) {
  constexpr std::string_view kTail = ".0";
  // Shortens the view only and leaves the sheet's text alone. The suffix goes once: "40001.0"
  // becomes "40001", while "1.00" does not end in ".0" and stays.
  if (cell && cell->ends_with(kTail)) cell->remove_suffix(kTail.size());
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string UnreadableWorkbook(const std::string& reason) {
  return "Cannot read the workbook: " + reason;
}

// Passes a failed row on as false without touching out, so each step of the build can append and
// check in a single condition.
bool Append(Bytes& out, const std::optional<Bytes>& row) {
  if (!row) return false;
  out.insert(out.end(), row->begin(), row->end());
  return true;
}

}  // namespace

std::optional<Bytes> printrow(std::span<const std::int64_t> values) {
  Bytes out;
  out.reserve(values.size() * 2);
  for (std::int64_t v : values) {
    // Maps a negative value to its 16-bit two's complement form: -1 becomes 65535 and is written
    // as FF FF.
    if (v < 0) v += kWordRange;
    // The second test for a negative value catches those still below zero after the addition. One
    // bad value drops the whole row, so callers never see a partial one.
    if (v < 0 || v > kWordMax) return std::nullopt;
    // The low byte goes first: 40001 is 0x9C41 and is written as 41 9C.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Converts the cells one by one and stops at the first bad one, whose column and text go into err.
// When several rows share a name, only the first in sheet order counts.
std::optional<Bytes> LoadMyProfile::fillrow(std::span<const VariableRow* const> rows,
                                            std::string* err) {
  if (rows.empty()) {
    SetErr(err, "no variable has that name");
    return std::nullopt;
  }
  const VariableRow& v = *rows.front();
  // Starts each message with the variable's name, because the caller adds only the Interface entry
  // and not the column at fault.
  const std::string who = "variable \"" + std::string(v.name.value_or("")) + "\": ";
  const auto fail = [&](std::string what) {
    SetErr(err, who + what);
    return std::nullopt;
  };
  const auto func = LookUp(kModbusRtu, v.modbus_func);
  if (!func) return fail("MODBUS_FUNC " + Quoted(v.modbus_func) + " is not a known text");
  const auto rw = LookUp(kVisib, v.read_write);
  if (!rw) return fail("READ_WRITE " + Quoted(v.read_write) + " is not a known text");
  const auto psw = LookUp(kVisib, v.read_write_psw);
  if (!psw) return fail("READ_WRITE_PSW " + Quoted(v.read_write_psw) + " is not a known text");
  const auto mask = LookUpMask(v.mask);
  if (!mask) return fail("MASK " + Quoted(v.mask) + " is not a known text");
  const auto dp = LookUp(kDecimalP, v.decimal_point);
  if (!dp) return fail("DECIMAL_POINT " + Quoted(v.decimal_point) + " is not a known text");
  const auto unit = LookUp(kUnit, v.unit);
  if (!unit) return fail("UNIT " + Quoted(v.unit) + " is not a known text");
  const auto dlog = LookUp(kTypeDLog, v.type_data_log);
  if (!dlog) return fail("TYPE_DATA_LOG " + Quoted(v.type_data_log) + " is not a known text");

  // These numbers are checked for form only. Their 16-bit range is tested later by printrow, whose
  // failure does not say which column was too large.
  const auto hr = ReadInteger(v.modbus_hr);
  if (!hr) return fail("MODBUS_HR " + Quoted(v.modbus_hr) + " is not an integer");
  const auto min = ReadInteger(v.min_value);
  if (!min) return fail("MIN_VALUE " + Quoted(v.min_value) + " is not an integer");
  const auto max = ReadInteger(v.max_value);
  if (!max) return fail("MAX_VALUE " + Quoted(v.max_value) + " is not an integer");
  const auto desc = ReadInteger(v.unidb_desc);
  if (!desc) return fail("UNIDB_DESC " + Quoted(v.unidb_desc) + " is not an integer");
  const auto emum = ReadInteger(v.unidb_emum);
  if (!emum) return fail("UNIDB_EMUM " + Quoted(v.unidb_emum) + " is not an integer");

  if (!v.short_descrition) return fail("Short_descrition is missing");
  // The text is trimmed as code points before packing, because only the last four characters
  // survive: blanks at the end would push out letters. A text of blanks alone ends up empty and is
  // refused by PackShortName.
  auto cps = CodePoints(*v.short_descrition);
  if (!cps) return fail("Short_descrition is not valid text");
  while (!cps->empty() && IsTrimmedSpace(cps->back())) cps->pop_back();
  std::size_t lead = 0;
  while (lead < cps->size() && IsTrimmedSpace((*cps)[lead])) ++lead;
  cps->erase(cps->begin(), cps->begin() + static_cast<std::ptrdiff_t>(lead));
  std::int64_t w6 = 0;
  std::int64_t w7 = 0;
  std::string why;
  if (!PackShortName(std::move(*cps), &w6, &w7, &why)) return fail("Short_descrition: " + why);

  // For "Input regs(4)", password visibility "READ/WRITE", visibility "HIDDEN" and mask "INT16",
  // the high byte is 64 + 4 + 2 = 70, or 0x46, and the word is 0x4606.
  const std::int64_t w0 =
      (std::int64_t{(*func << kFunctionShift) + (*psw << kPswVisibilityShift) + *rw}
       << kHighByteShift) |
      mask->maskbits;
  // The three parts occupy separate bits, so OR joins them without loss. "#0.0", "Celsius" and
  // "INT16" give 4096 | 0 | 3 << 7 = 4480.
  const std::int64_t w4 = *dp | *unit | (mask->nivartype << kTypeShift);
  // A UNIDB_DESC of 0 asks for an automatic number: position 5 gives 0xF005. Position 4095 is the
  // last that fits, and beyond it printrow refuses the row. The position counts sheet rows left
  // out earlier, so moving a row changes its number.
  const std::int64_t w8 =
      *desc == 0 ? kAutoUnidbDesc + static_cast<std::int64_t>(v.position) : *desc;
  auto row = printrow({w0, *hr, *min, *max, w4, *dlog, w6, w7, w8, *emum});
  if (!row) return fail("a value does not fit its 16-bit word");
  return row;
}

std::optional<Bytes> LoadMyProfile::InfoSerial(const Sheet& device, std::string* err) {
  // The order of this list is the order of the words in the row. Parity is not in it because it is
  // text, and the loop adds it after the first setting.
  static constexpr std::string_view kWholeNumberSettings[] = {"Baud rate",
                                                              "Stop bit",
                                                              "Delay between polls (msecs)",
                                                              "Slave response timeout (msecs)",
                                                              "Sample time data logging (minutes)",
                                                              "Password"};
  static constexpr Code kParity[] = {{"none", 0}, {"even", 1}, {"odd", 2}};

  // The seven settings fill words 0 to 6. The remaining three keep the zero set here.
  std::array<std::int64_t, kWordsPerRow> w{};
  std::size_t word = 0;
  for (std::string_view setting : kWholeNumberSettings) {
    const Cell* value = DeviceValue(device, setting);
    if (!value) {
      SetErr(err, "the Device sheet has no row \"" + std::string(setting) + "\"");
      return std::nullopt;
    }
    const auto n = WholeNumber(*value);
    if (!n) {
      SetErr(err, "Device \"" + std::string(setting) + "\" is not a whole number");
      return std::nullopt;
    }
    w[word++] = *n;
    // The counter is 1 only straight after the baud rate is stored, so parity lands in word 1 and
    // the stop bits follow in word 2.
    if (word == 1) {
      // Parity sits between the baud rate and the stop bits.
      const Cell* parity = DeviceValue(device, "Parity");
      if (!parity) {
        SetErr(err, "the Device sheet has no row \"Parity\"");
        return std::nullopt;
      }
      const auto code = parity->is_text() ? LookUp(kParity, parity->text) : std::nullopt;
      if (!code) {
        SetErr(err, "Device \"Parity\" is not none, even or odd");
        return std::nullopt;
      }
      w[word++] = *code;
    }
  }
  auto row = printrow(w);
  // printrow cannot name the setting at fault. The text suggests the baud rate because 115200 is
  // above 65535.
  if (!row) SetErr(err, "a Device setting does not fit its 16-bit word (a baud rate of 115200?)");
  return row;
}

std::optional<Bytes> LoadMyProfile::InfoDevice(const Sheet& device, std::string* err) const {
  constexpr std::size_t kHexPerWord = 4;
  constexpr int kHexBase = 16;
  std::int64_t digest_words[2] = {};
  // Takes the first eight hex digits as two words: a digest starting "1a2b3c4d" gives 0x1A2B and
  // 0x3C4D. printrow then stores each low byte first, so the table bytes run 2B 1A 4D 3C.
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t at = k * kHexPerWord;
    if (hash.size() < at + kHexPerWord) {
      SetErr(err, "the data-log digest is not set");
      return std::nullopt;
    }
    auto [end, ec] = std::from_chars(hash.data() + at, hash.data() + at + kHexPerWord,
                                     digest_words[k], kHexBase);
    if (ec != std::errc() || end != hash.data() + at + kHexPerWord) {
      SetErr(err, "the data-log digest is not hexadecimal");
      return std::nullopt;
    }
  }
  const Cell* name = DeviceValue(device, "Device name");
  if (!name) {
    SetErr(err, "the Device sheet has no row \"Device name\"");
    return std::nullopt;
  }
  // A cell that is not text, a number included, falls back to the dashes. A text is packed without
  // trimming, unlike a variable's short name, so blanks at its end count among the four
  // characters.
  const std::string text = name->is_text() ? name->text : std::string(kNoDeviceName);
  auto cps = CodePoints(text);
  std::int64_t w6 = 0;
  std::int64_t w7 = 0;
  std::string why;
  if (!cps || !PackShortName(std::move(*cps), &w6, &w7, &why)) {
    SetErr(err, "Device name: " + (cps ? why : std::string("not valid text")));
    return std::nullopt;
  }
  return printrow({digest_words[0], digest_words[1], kDeviceInfoW2, kDeviceInfoW3, kDeviceInfoW4,
                   kDeviceInfoW5, w6, w7, 0, kDeviceInfoW9});
}

// Leaves the table empty on every failure, and replaces the section counts only on success. The
// sheets must outlive the call, because the prepared rows hold views into the Variable sheet.
bool LoadMyProfile::CompileSheets(const Sheet& interface, const Sheet& device,
                                  const Sheet& variable, Bytes* table, std::string* message,
                                  std::string* detail) {
  table->clear();
  hash.clear();
  // For faults in the cells: the user gets a fixed text and the exact cause goes only into the
  // detail. The second helper, for absent columns, puts the cause into the user's message too.
  const auto fail = [&](std::string_view msg, std::string why) {
    SetErr(message, std::string(msg));
    SetErr(detail, std::move(why));
    return false;
  };
  const auto unreadable = [&](std::string why) {
    SetErr(message, UnreadableWorkbook(why));
    SetErr(detail, std::move(why));
    return false;
  };

  // Entries of the five Interface columns, top to bottom.
  std::vector<Entry> entries[std::size(kInterfaceColumns)];
  for (std::size_t k = 0; k < std::size(kInterfaceColumns); ++k) {
    const auto& col = kInterfaceColumns[k];
    const auto c = interface.FindColumn(col.title);
    if (!c)
      return unreadable("sheet \"Interface\" has no column \"" + std::string(col.title) + "\"");
    for (std::size_t r = 0; r < interface.row_count(); ++r) {
      const Cell& cell = interface.at(r, *c);
      // The dashes mark an unused line and are skipped in all five columns. A number cell is kept
      // as an entry without a name, and it fails later even under "Data Logger".
      if (cell.is_text() && cell.text == kNoEntry) continue;
      if (cell.missing() && col.skip_empty) continue;
      entries[k].push_back(cell.is_text() ? Entry(cell.text) : Entry());
    }
  }

  // The Variable rows, prepared.
  std::size_t columns[std::size(kVariableColumns)];
  for (std::size_t k = 0; k < std::size(kVariableColumns); ++k) {
    const auto c = variable.FindColumn(kVariableColumns[k].title);
    if (!c && kVariableColumns[k].required) {
      return unreadable("sheet \"Variable\" has no column \"" +
                        std::string(kVariableColumns[k].title) + "\"");
    }
    columns[k] = c ? *c : SIZE_MAX;  // an absent column reads as missing cells
  }
  std::vector<VariableRow> rows;
  for (std::size_t r = 0; r < variable.row_count(); ++r) {
    VariableRow v;
    // Set from the sheet row before any filtering, so rows dropped below do not shift the
    // automatic numbers of those that stay.
    v.position = r;
    for (std::size_t k = 0; k < std::size(kVariableColumns); ++k) {
      const Cell& cell = variable.at(r, columns[k]);
      auto& slot = v.*(kVariableColumns[k].member);
      if (cell.is_text()) slot = std::string_view(cell.text);
      // The Variable sheet is read with every cell as text, so a whole number may arrive as
      // "40001.0". Without this step AllDigits would reject it as a register.
      if (kVariableColumns[k].number) StripWholeNumberTail(slot);
    }
    if (!v.name || *v.name == kNoEntry) continue;
    rows.push_back(std::move(v));
  }
  // Every named row needs its register, also rows no entry uses: the counter
  // is the sheet's row number while no row above was left out.
  constexpr std::size_t kFirstDataRowNumber = 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].modbus_hr) {
      // The first named row gives 2, as the heading line is row 1. The fourth, with i = 3, is
      // reported as row 5.
      const std::size_t counter = kFirstDataRowNumber + i;
      return fail(std::string(kRowErrorMessage) + std::to_string(counter),
                  "variable \"" + std::string(*rows[i].name) + "\" has no MODBUS_HR");
    }
  }
  // Drops rows whose register is not plain digits, such as one with a sign or blanks. An entry
  // that names such a row then fails as an unknown variable. Reading the register here is valid
  // only because the loop above has ruled out missing ones.
  std::erase_if(rows, [](const VariableRow& v) { return !AllDigits(*v.modbus_hr); });

  // Holds pointers into rows and views of their names, so rows must not grow, shrink or be
  // reordered from here on.
  std::unordered_map<std::string_view, std::vector<const VariableRow*>> by_name;
  for (const auto& v : rows) by_name[*v.name].push_back(&v);

  const auto variable_rows = [&](const std::vector<Entry>& list, Bytes& out,
                                 std::string* why) -> bool {
    // Entries without a match pass an empty list to fillrow, so unknown names and cells without
    // text share its one error path.
    static const std::vector<const VariableRow*> kNone;
    for (const Entry& e : list) {
      const std::vector<const VariableRow*>* matches = &kNone;
      if (e) {
        const auto it = by_name.find(*e);
        if (it != by_name.end()) matches = &it->second;
      }
      std::string fill_err;
      if (!Append(out, fillrow(*matches, &fill_err))) {
        *why = "Interface entry " + (e ? "\"" + *e + "\"" : std::string("(empty or not text)")) +
               ": " + fill_err;
        return false;
      }
    }
    return true;
  };

  std::string why;
  Bytes datalog;
  // Built into a buffer of its own, because InfoDevice needs the digest of these bytes before they
  // are appended to the table.
  if (!variable_rows(entries[kDataLogger], datalog, &why)) return fail(kFileErrorMessage, why);
  hash = HexDigest(Md5(datalog.data(), datalog.size()));

  const auto count = [&](std::size_t k) { return static_cast<std::int64_t>(entries[k].size()); };
  const std::int64_t r = count(kRealTime);
  const std::int64_t s = count(kService);
  const std::int64_t a = count(kAlarms);
  const std::int64_t p = count(kParameters);
  // Word 1 of each section row is the word offset of the next one, counted
  // from RowStart.
  const std::int64_t realtime_next = (r + 1) * kWordsPerRowOffset + kFirstSectionOffset;
  const std::int64_t service_next = (s + 1) * kWordsPerRowOffset + realtime_next;
  const std::int64_t alarms_next = (a + 1) * kWordsPerRowOffset + service_next;
  // The largest offset, equal to 60 plus ten words per entry of the four sections. Up to 6547
  // entries fit; one more gives 65540, and printrow refuses the row.
  const std::int64_t params_next = (p + 1) * kWordsPerRowOffset + alarms_next;

  // Short names as words: "MENU" is 'M' 'E' in word 6 and 'N' 'U' in word 7.
  const auto pair = [](char hi, char lo) {
    // The casts keep a char with its top bit set from turning negative and overwriting the other
    // half. 'R' and 'E' give 0x5245.
    return (std::int64_t{static_cast<unsigned char>(hi)} << kHighByteShift) |
           static_cast<unsigned char>(lo);
  };

  Bytes out;
  const auto row_failed = [&](std::string_view what) {
    return fail(kFileErrorMessage, std::string(what) + " does not fit its 16-bit words");
  };
  if (!Append(out, InfoSerial(device, &why))) return fail(kFileErrorMessage, why);
  // Word 1 is the offset of RowRealtime, which starts ten words after this row.
  if (!Append(out, printrow({0, kWordsPerRowOffset, 0, 254, 0, CAT, pair('M', 'E'), pair('N', 'U'),
                             0, 1}))) {
    return row_failed("RowStart");
  }
  // Counts r + 1 rows, because the fixed active-alarm row is part of this section. The other
  // sections count only their own entries.
  if (!Append(out, printrow({r + 1, realtime_next, 1, 12, 0, CAT, pair('R', 'E'), pair('A', 'L'),
                             50, 0}))) {
    return row_failed("RowRealtime");
  }
  if (!variable_rows(entries[kRealTime], out, &why)) return fail(kFileErrorMessage, why);
  // Written even when there are no real-time entries. Leaving it out would make every later
  // section offset ten words too large.
  if (!Append(out, printrow({ALLVIS, 0, 0, 1, 127, 1, pair('A', 'L'), pair('A', 'R'), 583, 20}))) {
    return row_failed("RowActivAl");
  }
  if (!Append(out,
              printrow({s, service_next, 1, 13, 0, CAT, pair('S', 'e'), pair('r', 'V'), 52, 0}))) {
    return row_failed("RowService");
  }
  if (!variable_rows(entries[kService], out, &why)) return fail(kFileErrorMessage, why);
  if (!Append(out,
              printrow({a, alarms_next, 1, 14, 0, CAT, pair('A', 'L'), pair('A', 'R'), 53, 0}))) {
    return row_failed("RowAlarms");
  }
  if (!variable_rows(entries[kAlarms], out, &why)) return fail(kFileErrorMessage, why);
  if (!Append(out,
              printrow({p, params_next, 1, 1, 0, CAT, pair(' ', 'P'), pair('A', 'R'), 1117, 0}))) {
    return row_failed("RowParams");
  }
  if (!variable_rows(entries[kParameters], out, &why)) return fail(kFileErrorMessage, why);
  // Word 0 holds a fixed value where the other section rows carry their entry count, and word 1 is
  // 0 because no further section offset follows.
  if (!Append(out,
              printrow({kDatalogsKind, 0, 1, 9, 0, CAT, pair('D', 'L'), pair('O', 'G'), 0, 0}))) {
    return row_failed("RowDatalogs");
  }
  if (!Append(out, InfoDevice(device, &why))) return fail(kFileErrorMessage, why);
  // These are the same bytes that were hashed, so the digest in the device-info row just before
  // them matches what the table holds.
  out.insert(out.end(), datalog.begin(), datalog.end());
  // Twenty zero bytes. With the nine other fixed rows, a workbook with eight entries in all gives
  // 18 rows, or 360 bytes.
  out.insert(out.end(), kWordsPerRow * 2, 0);  // the terminator row

  // Data-logger entries are counted here although no section row carries their number.
  section_counts = {entries[kRealTime].size(), entries[kService].size(), entries[kAlarms].size(),
                    entries[kParameters].size(), entries[kDataLogger].size()};
  *table = std::move(out);
  return true;
}

bool LoadMyProfile::Compile(const std::string& path, Bytes* table, std::string* message,
                            std::string* detail) {
  file = path;
  type = ExtensionOf(path);
  hash.clear();
  table->clear();
  // Dropped before anything can fail, so a failed compile cannot leave the language table of an
  // earlier workbook to be handed out.
  language_.reset();
  // Any extension other than ".ods" is opened as xlsx, and a file that does not suit that reader
  // is reported through the error path below.
  const WorkbookKind kind = type == ".ods" ? WorkbookKind::kOds : WorkbookKind::kXlsx;
  std::string err;
  // Captures err by reference, so it reports the reason left by whichever step has just failed.
  const auto unreadable = [&] {
    SetErr(message, UnreadableWorkbook(err));
    SetErr(detail, err);
    return false;
  };
  const auto workbook = Workbook::Open(path, kind, &err);
  if (!workbook) return unreadable();
  const auto interface = workbook->ReadSheet("Interface", CellMode::kAsStored, &err);
  if (!interface) return unreadable();
  const auto device = workbook->ReadSheet("Device", CellMode::kAsStored, &err);
  if (!device) return unreadable();
  // Read as text, unlike the other two sheets, because VariableRow keeps views of cell texts.
  // InfoSerial, in contrast, needs real number cells from the Device sheet.
  const auto variable = workbook->ReadSheet("Variable", CellMode::kAllText, &err);
  if (!variable) return unreadable();
  if (!CompileSheets(*interface, *device, *variable, table, message, detail)) return false;
  // Runs only after the profile table succeeded, while the workbook is still open. Its outcome
  // does not change the result here, because it is kept with its own status and message.
  language_ = CompileLanguageFrom(path, *workbook);
  return true;
}

std::optional<CompiledTable> LoadMyProfile::Finish(bool ok, Bytes table,
                                                   const std::string& message) {
  if (!ok) {
    if (dialogs_.warn) dialogs_.warn(message);
    // An empty table rather than nullopt, so the caller can tell a failure that was already shown
    // from a cancelled dialog.
    return CompiledTable{};
  }
  return CompiledTable{std::move(table), file};
}

std::optional<CompiledTable> LoadMyProfile::Load() {
  const std::string path = dialogs_.ask_workbook ? dialogs_.ask_workbook() : std::string();
  // Returns before Compile runs, so cancelling leaves the file, the digest and any kept language
  // table as they were. An object without a file dialog behaves as if the user had cancelled.
  if (path.empty()) return std::nullopt;
  Bytes table;
  std::string message;
  const bool ok = Compile(path, &table, &message);
  return Finish(ok, std::move(table), message);
}

}  // namespace nivar
