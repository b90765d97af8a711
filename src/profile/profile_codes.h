#pragma once
/// The texts a profile workbook's cells choose from and the codes the gateway
/// stores for them: a variable's visibility, MODBUS function, decimal point,
/// unit, data-log kind and register mask, and the serial line's parity.
/// Internal to src/profile: the profile compiler (profile_table.cc) looks the
/// cells up here; a new unit or mask is one more line in a table.

#include <optional>
#include <span>
#include <string_view>

namespace nivar {

/// One text of a workbook's drop-down list and the code it stands for.
struct TextCode {
  std::string_view text;
  int code;
};

/// READ_WRITE and READ_WRITE_PSW.
inline constexpr TextCode kVisib[] = {{"READ", 0}, {"READ/WRITE", 1}, {"HIDDEN", 2}};

/// MODBUS_FUNC.
inline constexpr TextCode kModbusRtu[] = {
    {"Holding regs(3,16)", 0}, {"Input regs(4)", 1}, {"Discrete Inputs(2)", 2}, {"Coils(1,15)", 3}};

/// DECIMAL_POINT.
inline constexpr TextCode kDecimalP[] = {
    {"#0", 0}, {"#0.0", 4096}, {"#0.00", 8192}, {"#0.000", 12288}};

/// UNIT.
inline constexpr TextCode kUnit[] = {
    {"NONE", 127},     {"Celsius", 0}, {"Fahrenheit", 1}, {"S", 2},           {"Minutes", 3},
    {"Hours", 4},      {"Days", 5},    {"S*10", 6},       {"Minutes*10", 7},  {"Hours*10", 8},
    {"Days*10", 9},    {"bar", 10},    {"psi", 11},       {"atmosphere", 12}, {"%", 13},
    {"Hours*100", 16}, {"S/10", 17}};

// Data-log flags: a triggered sample, a HACCP record, and alarms built on them.
inline constexpr int D_TRIG = 128;
inline constexpr int D_HACCP = 64;
inline constexpr int D_ALARM = D_TRIG | 256;
inline constexpr int D_AL_HACCP = D_HACCP | D_ALARM;

/// TYPE_DATA_LOG.
inline constexpr TextCode kTypeDLog[] = {
    {"Normal", 0}, {"Event", D_TRIG}, {"Serious alarm", D_AL_HACCP}, {"Mild alarm", D_ALARM}};

/// The Device sheet's "Parity".
inline constexpr TextCode kParity[] = {{"none", 0}, {"even", 1}, {"odd", 2}};

/// The code of `text` in `table`; nullopt for a missing cell or a text the
/// table does not hold (texts match exactly, case and blanks included).
std::optional<int> LookUp(std::span<const TextCode> table, std::optional<std::string_view> text);

/// A MASK text: the mask bits of word 0 and the type written in word 4.
struct MaskCode {
  std::string_view text;
  int maskbits;
  int nivartype;
};

/// The MASK texts of whole registers; "Bit 0" .. "Bit 15" follow them.
inline constexpr MaskCode kMasks[] = {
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
inline constexpr int kFirstBitMask = 12;  // "Bit 0" .. "Bit 15" are 12 .. 27
inline constexpr int kBitCount = 16;
inline constexpr int kBitType = 2;

/// The mask of a MASK cell: one of kMasks or exactly "Bit 0" to "Bit 15";
/// nullopt for anything else.
std::optional<MaskCode> LookUpMask(std::optional<std::string_view> text);

}  // namespace nivar
