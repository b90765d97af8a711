#include "profile/workbook_parts.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

// pugixml spends one node (64 bytes on 64-bit targets) on each element and on
// each run of text between tags, and 40 bytes on each attribute; counting '<'
// and '=' bounds the tree before any of it is built.
constexpr std::size_t kNodeBytes = 64;
constexpr std::size_t kAttributeBytes = 40;
constexpr std::size_t kNodesPerTag = 2;

// Bytes equal to `c` in the word `w`, eight at a time: the classic zero-byte
// test on w ^ (c in every byte), exact for every byte value.
inline unsigned CountByte(std::uint64_t w, std::uint64_t c) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = w ^ c;
  const std::uint64_t t = ~(((x & kLow7) + kLow7) | x | kLow7);
  return static_cast<unsigned>(__builtin_popcountll(t));
}

std::size_t EstimatedTreeBytes(std::string_view text) {
  constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
  constexpr std::uint64_t kTag = kEveryByte * '<';
  constexpr std::uint64_t kAttr = kEveryByte * '=';
  std::size_t tags = 0;
  std::size_t attrs = 0;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    tags += CountByte(w, kTag);
    attrs += CountByte(w, kAttr);
  }
  for (; i < text.size(); ++i) {
    tags += text[i] == '<';
    attrs += text[i] == '=';
  }
  return tags * kNodesPerTag * kNodeBytes + attrs * kAttributeBytes;
}

std::string ZipErrorText(zip_error_t* error) {
  const char* s = zip_error_strerror(error);
  return s ? s : "unknown zip error";
}

constexpr std::size_t kReadBlock = 64 << 10;

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path, std::string* err) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    SetErr(err, "cannot open " + path + ": " + ZipErrorText(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  std::unique_ptr<ZipArchive> a(new ZipArchive);
  a->zip_ = z;
  return a;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string bytes, std::string* err) {
  std::unique_ptr<ZipArchive> a(new ZipArchive);
  a->bytes_ = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(a->bytes_.data(), a->bytes_.size(), 0, &error);
  if (src) {
    a->zip_ = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!a->zip_) zip_source_free(src);
  }
  if (!a->zip_) {
    SetErr(err, "not a zip archive: " + ZipErrorText(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  return a;
}

ZipArchive::~ZipArchive() {
  if (zip_) zip_discard(zip_);
}

bool ZipArchive::Has(const std::string& name) const {
  return zip_name_locate(zip_, name.c_str(), 0) >= 0;
}

bool ZipArchive::ReadPart(const std::string& name, std::size_t limit, std::string* out,
                          std::string* err) const {
  const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) {
    SetErr(err, "the archive has no part " + name);
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  const std::string too_big =
      "part " + name + " is larger than " + std::to_string(limit >> 20) + " MiB";
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && st.size > limit) {
    SetErr(err, too_big);
    return false;
  }
  zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!f) {
    SetErr(err, "cannot read part " + name + ": " + ZipErrorText(zip_get_error(zip_)));
    return false;
  }
  // The size in the header may lie: read in blocks and stop one byte past the
  // limit.
  out->clear();
  bool ok = true;
  for (;;) {
    const std::size_t room = limit + 1 - out->size();
    const std::size_t want = std::min(kReadBlock, room);
    const std::size_t old = out->size();
    out->resize(old + want);
    const zip_int64_t n = zip_fread(f, out->data() + old, want);
    if (n < 0) {
      SetErr(err, "cannot read part " + name + ": " + ZipErrorText(zip_file_get_error(f)));
      ok = false;
      break;
    }
    out->resize(old + static_cast<std::size_t>(n));
    if (out->size() > limit) {
      SetErr(err, too_big);
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  zip_fclose(f);
  if (!ok) {
    out->clear();
    out->shrink_to_fit();
  }
  return ok;
}

std::unique_ptr<XmlPart> ReadXmlPart(const ZipArchive& zip, const std::string& name,
                                     std::string* err) {
  std::string text;
  if (!zip.ReadPart(name, WorkbookLimits::kMaxPartBytes, &text, err)) return nullptr;
  return ParseXml(std::move(text), name, err);
}

std::unique_ptr<XmlPart> ParseXml(std::string text, std::string_view what, std::string* err) {
  if (EstimatedTreeBytes(text) > WorkbookLimits::kMaxTreeBytes) {
    SetErr(err, std::string(what) + " has too much markup to read");
    return nullptr;
  }
  auto part = std::make_unique<XmlPart>();
  part->text = std::move(text);
  // Whitespace-only text is kept when it is an element's only content: a cell
  // holding a single blank is a blank, not an empty cell.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result r =
      part->doc.load_buffer_inplace(part->text.data(), part->text.size(), options);
  if (!r) {
    SetErr(err, std::string(what) + " is not well-formed XML (" + r.description() + " at byte " +
                    std::to_string(r.offset) + ")");
    return nullptr;
  }
  return part;
}

std::string_view LocalName(const char* qualified) {
  std::string_view s(qualified);
  const auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

bool IsElement(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && LocalName(node.name()) == local;
}

pugi::xml_node ChildElement(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (IsElement(c, local)) return c;
  }
  return {};
}

pugi::xml_attribute FindAttribute(const pugi::xml_node& node, std::string_view qualified) {
  pugi::xml_attribute fallback;
  const auto colon = qualified.find(':');
  const std::string_view local =
      colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name(a.name());
    if (name == qualified) return a;
    if (!fallback && LocalName(a.name()) == local && name.rfind("calcext:", 0) != 0 &&
        name.rfind("loext:", 0) != 0) {
      fallback = a;
    }
  }
  return fallback;
}

std::string ColumnLetters(std::size_t column) {
  std::string s;
  std::size_t n = column + 1;
  while (n > 0) {
    const std::size_t r = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

SheetBuilder::SheetBuilder(std::string_view sheet_name, CellMode mode)
    : name_(sheet_name), mode_(mode) {}

std::string SheetBuilder::Where(std::size_t row, std::size_t column) const {
  return "sheet \"" + name_ + "\", cell " + ColumnLetters(column) + std::to_string(row + 1);
}

bool SheetBuilder::CheckCellText(std::size_t bytes, std::string* err) const {
  if (bytes > WorkbookLimits::kMaxCellTextBytes) {
    SetErr(err, "sheet \"" + name_ + "\" has a cell text longer than " +
                    std::to_string(WorkbookLimits::kMaxCellTextBytes >> 10) + " KiB");
    return false;
  }
  return true;
}

bool SheetBuilder::Put(std::size_t row, std::size_t column, Cell cell, std::string* err) {
  if (cell.is_number() && mode_ == CellMode::kAllText) cell = Cell::Text(NumberText(cell.number));
  if (cell.is_text() && cell.text.empty()) cell = Cell();

  if (cell.missing()) {
    if (row < rows_.size() && column < rows_[row].size()) {
      text_bytes_ -= rows_[row][column].text.size();
      rows_[row][column] = Cell();
    }
    return true;
  }
  if (row >= WorkbookLimits::kMaxRows) {
    SetErr(err, "sheet \"" + name_ + "\" has more than " +
                    std::to_string(WorkbookLimits::kMaxRows) + " rows");
    return false;
  }
  if (column >= WorkbookLimits::kMaxColumns) {
    SetErr(err, "sheet \"" + name_ + "\" has more than " +
                    std::to_string(WorkbookLimits::kMaxColumns) + " columns");
    return false;
  }
  if (!CheckCellText(cell.text.size(), err)) return false;

  const std::size_t have = row < rows_.size() ? rows_[row].size() : 0;
  const std::size_t grow = column >= have ? column + 1 - have : 0;
  if (cells_ + grow > WorkbookLimits::kMaxCells) {
    SetErr(err, "sheet \"" + name_ + "\" has more than " +
                    std::to_string(WorkbookLimits::kMaxCells) + " cells");
    return false;
  }
  const std::size_t old_text = grow == 0 ? rows_[row][column].text.size() : 0;
  if (text_bytes_ - old_text + cell.text.size() > WorkbookLimits::kMaxSheetTextBytes) {
    SetErr(err, "sheet \"" + name_ + "\" holds more than " +
                    std::to_string(WorkbookLimits::kMaxSheetTextBytes >> 20) + " MiB of text");
    return false;
  }

  if (row >= rows_.size()) rows_.resize(row + 1);
  if (grow > 0) rows_[row].resize(column + 1);
  cells_ += grow;
  text_bytes_ = text_bytes_ - old_text + cell.text.size();
  rows_[row][column] = std::move(cell);
  return true;
}

Sheet SheetBuilder::Finish() {
  cells_ = 0;
  text_bytes_ = 0;
  return Sheet::FromRows(std::move(rows_));
}

}  // namespace nivar
