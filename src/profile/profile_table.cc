#include "profile/profile_table.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "profile/cell_readers.h"
#include "profile/profile_codes.h"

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

using Text = VariableRow::Text;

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

/// The entries of the five Interface columns, top to bottom.
using InterfaceEntries = std::array<std::vector<Entry>, std::size(kInterfaceColumns)>;

/// The Interface entries. Fails on a missing column.
bool ReadInterfaceEntries(const Sheet& interface, InterfaceEntries* entries, std::string* err) {
  for (std::size_t k = 0; k < std::size(kInterfaceColumns); ++k) {
    const auto& col = kInterfaceColumns[k];
    const auto c = interface.FindColumn(col.title);
    if (!c) {
      *err = "sheet \"Interface\" has no column \"" + std::string(col.title) + "\"";
      return false;
    }
    for (std::size_t r = 0; r < interface.row_count(); ++r) {
      const Cell& cell = interface.at(r, *c);
      if (cell.is_text() && cell.text == kNoEntry) continue;
      if (cell.missing() && col.skip_empty) continue;
      (*entries)[k].push_back(cell.is_text() ? Entry(cell.text) : Entry());
    }
  }
  return true;
}

/// The named Variable rows, prepared (every cell as text, the number
/// columns stripped of ".0"). Fails on a missing required column.
bool ReadVariableRows(const Sheet& variable, std::vector<VariableRow>* rows, std::string* err) {
  std::size_t columns[std::size(kVariableColumns)];
  for (std::size_t k = 0; k < std::size(kVariableColumns); ++k) {
    const auto c = variable.FindColumn(kVariableColumns[k].title);
    if (!c && kVariableColumns[k].required) {
      *err = "sheet \"Variable\" has no column \"" + std::string(kVariableColumns[k].title) + "\"";
      return false;
    }
    columns[k] = c ? *c : SIZE_MAX;  // an absent column reads as missing cells
  }
  for (std::size_t r = 0; r < variable.row_count(); ++r) {
    VariableRow v;
    v.position = r;
    for (std::size_t k = 0; k < std::size(kVariableColumns); ++k) {
      const Cell& cell = variable.at(r, columns[k]);
      auto& slot = v.*(kVariableColumns[k].member);
      if (cell.is_text()) slot = std::string_view(cell.text);
      if (kVariableColumns[k].number) StripWholeNumberTail(slot);
    }
    if (!v.name || *v.name == kNoEntry) continue;
    rows->push_back(std::move(v));
  }
  return true;
}

/// Every named row needs its register, also rows no entry uses: the index of
/// the first row without one.
std::optional<std::size_t> RowWithoutRegister(const std::vector<VariableRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].modbus_hr) return i;
  }
  return std::nullopt;
}

/// The Variable rows under each name, in sheet order: an entry takes the
/// first of them.
using VariablesByName = std::unordered_map<std::string_view, std::vector<const VariableRow*>>;

/// A row whose MODBUS_HR is not a number is left out as if it had no name.
void DropTextRegisters(std::vector<VariableRow>* rows) {
  std::erase_if(*rows, [](const VariableRow& v) { return !AllDigits(*v.modbus_hr); });
}

VariablesByName IndexByName(const std::vector<VariableRow>& rows) {
  VariablesByName by_name;
  for (const auto& v : rows) by_name[*v.name].push_back(&v);
  return by_name;
}

/// The variable row of each entry of `list` (a section or the data logger). Fails on the first
/// entry that names no row or whose row does not convert.
bool AppendVariableRows(const std::vector<Entry>& list, const VariablesByName& by_name, Bytes& out,
                        std::string* why) {
  static const std::vector<const VariableRow*> kNone;
  for (const Entry& e : list) {
    const std::vector<const VariableRow*>* matches = &kNone;
    if (e) {
      const auto it = by_name.find(*e);
      if (it != by_name.end()) matches = &it->second;
    }
    std::string fill_err;
    if (!Append(out, LoadMyProfile::fillrow(*matches, &fill_err))) {
      *why = "Interface entry " + (e ? "\"" + *e + "\"" : std::string("(empty or not text)")) +
             ": " + fill_err;
      return false;
    }
  }
  return true;
}

/// Appends one of the fixed rows of the menu, `name` saying which in the
/// error.
bool AppendFixedRow(Bytes& out, std::string_view name, const std::optional<Bytes>& row,
                    std::string* why) {
  if (Append(out, row)) return true;
  *why = std::string(name) + " does not fit its 16-bit words";
  return false;
}

/// Short names as words: "MENU" is 'M' 'E' in word 6 and 'N' 'U' in word 7.
constexpr std::int64_t Pair(char hi, char lo) {
  return (std::int64_t{static_cast<unsigned char>(hi)} << kHighByteShift) |
         static_cast<unsigned char>(lo);
}

/// The menu, from the serial settings to the data-logs row: the start
/// row, then each section's row followed by its variables (the active-alarm
/// row opens the service section). Word 1 of each section row is the word
/// offset of the next one, counted from RowStart.
bool AppendMenu(const Sheet& device, const InterfaceEntries& entries,
                const VariablesByName& by_name, Bytes& out, std::string* why) {
  const auto count = [&](std::size_t k) { return static_cast<std::int64_t>(entries[k].size()); };
  const std::int64_t r = count(kRealTime);
  const std::int64_t s = count(kService);
  const std::int64_t a = count(kAlarms);
  const std::int64_t p = count(kParameters);
  const std::int64_t realtime_next = (r + 1) * kWordsPerRowOffset + kFirstSectionOffset;
  const std::int64_t service_next = (s + 1) * kWordsPerRowOffset + realtime_next;
  const std::int64_t alarms_next = (a + 1) * kWordsPerRowOffset + service_next;
  const std::int64_t params_next = (p + 1) * kWordsPerRowOffset + alarms_next;

  // Rows are built in table order, so the first that fails is the one named.
  return Append(out, LoadMyProfile::InfoSerial(device, why)) &&
         AppendFixedRow(out, "RowStart",
                        printrow({0, kWordsPerRowOffset, 0, 254, 0, CAT, Pair('M', 'E'),
                                  Pair('N', 'U'), 0, 1}),
                        why) &&
         AppendFixedRow(
             out, "RowRealtime",
             printrow({r + 1, realtime_next, 1, 12, 0, CAT, Pair('R', 'E'), Pair('A', 'L'), 50, 0}),
             why) &&
         AppendVariableRows(entries[kRealTime], by_name, out, why) &&
         AppendFixedRow(
             out, "RowActivAl",
             printrow({ALLVIS, 0, 0, 1, 127, 1, Pair('A', 'L'), Pair('A', 'R'), 583, 20}), why) &&
         AppendFixedRow(
             out, "RowService",
             printrow({s, service_next, 1, 13, 0, CAT, Pair('S', 'e'), Pair('r', 'V'), 52, 0}),
             why) &&
         AppendVariableRows(entries[kService], by_name, out, why) &&
         AppendFixedRow(
             out, "RowAlarms",
             printrow({a, alarms_next, 1, 14, 0, CAT, Pair('A', 'L'), Pair('A', 'R'), 53, 0}),
             why) &&
         AppendVariableRows(entries[kAlarms], by_name, out, why) &&
         AppendFixedRow(
             out, "RowParams",
             printrow({p, params_next, 1, 1, 0, CAT, Pair(' ', 'P'), Pair('A', 'R'), 1117, 0}),
             why) &&
         AppendVariableRows(entries[kParameters], by_name, out, why) &&
         AppendFixedRow(
             out, "RowDatalogs",
             printrow({kDatalogsKind, 0, 1, 9, 0, CAT, Pair('D', 'L'), Pair('O', 'G'), 0, 0}), why);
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
  static constexpr std::string_view kWholeNumberSettings[] = {"Baud rate",
                                                              "Stop bit",
                                                              "Delay between polls (msecs)",
                                                              "Slave response timeout (msecs)",
                                                              "Sample time data logging (minutes)",
                                                              "Password"};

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

bool LoadMyProfile::CompileSheets(const Sheet& interface, const Sheet& device,
                                  const Sheet& variable, Bytes* table, std::string* message,
                                  std::string* detail) {
  table->clear();
  hash.clear();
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

  std::string why;
  InterfaceEntries entries;
  if (!ReadInterfaceEntries(interface, &entries, &why)) return unreadable(why);
  std::vector<VariableRow> rows;
  if (!ReadVariableRows(variable, &rows, &why)) return unreadable(why);
  if (const auto i = RowWithoutRegister(rows)) {
    // The counter is the sheet's row number while no row above was left out.
    constexpr std::size_t kFirstDataRowNumber = 2;
    return fail(std::string(kRowErrorMessage) + std::to_string(kFirstDataRowNumber + *i),
                "variable \"" + std::string(*rows[*i].name) + "\" has no MODBUS_HR");
  }
  DropTextRegisters(&rows);
  const VariablesByName by_name = IndexByName(rows);

  // The data-logger rows come first: the device-info row carries their digest.
  Bytes datalog;
  if (!AppendVariableRows(entries[kDataLogger], by_name, datalog, &why)) {
    return fail(kFileErrorMessage, why);
  }
  hash = HexDigest(Md5(datalog.data(), datalog.size()));

  Bytes out;
  if (!AppendMenu(device, entries, by_name, out, &why)) return fail(kFileErrorMessage, why);
  if (!Append(out, InfoDevice(device, &why))) return fail(kFileErrorMessage, why);
  out.insert(out.end(), datalog.begin(), datalog.end());
  out.insert(out.end(), kWordsPerRow * 2, 0);  // the terminator row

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
