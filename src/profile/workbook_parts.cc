/*
 * Reads zip parts under a byte cap, turns them into pugixml trees under a memory cap, and gathers
 * cells into a sheet under the sheet limits. ReadXmlPart chains ReadPart and ParseXml for parts
 * that are parsed whole; for a worksheet, ParseRow cuts one row out of the scanned text and has
 * ParseElement parse it into a reused buffer and document. SheetBuilder::Put takes the cells one
 * by one and checks the limits before it stores anything, and Finish hands the rows over. Failures
 * return false or null, with the reason in `err` when the caller gave one.
 */
#include "profile/workbook_parts.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Each '<' is charged for an element and for one run of text after it, 128 bytes in all.
constexpr std::size_t kNodesPerTag = 2;

// Whitespace-only text is kept when it is an element's only content: a cell
// holding a single blank is a blank, not an empty cell. An element's leading
// text is stored in the element itself (xml_node::value), which spares a node
// for nearly every cell.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

// Counts characters without parsing, so the '<' of an end tag and a '=' inside text add to the sum
// too, and the estimate errs on the high side. Text with four '<' and one '=' counts 4 * 2 * 64 +
// 40 = 552 bytes.
std::size_t EstimatedTreeBytes(std::string_view text) {
  std::size_t tags = 0;
  std::size_t attrs = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: each match subtracts -1 from a byte counter,
  // which cannot overflow within 255 rounds, then the counters are summed.
  constexpr std::size_t kVector = 16;
  constexpr std::size_t kRounds = 255;
  const __m128i tag = _mm_set1_epi8('<');
  const __m128i attr = _mm_set1_epi8('=');
  const __m128i zero = _mm_setzero_si128();
  const auto sum = [&zero](__m128i counters) {
    // Against zero, _mm_sad_epu8 adds up the eight byte counters of each half into a 64-bit sum;
    // the two halves are then added.
    const __m128i s = _mm_sad_epu8(counters, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si64(s) +
                                    _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  };
  while (i + kVector <= text.size()) {
    __m128i t = zero;
    __m128i a = zero;
    for (std::size_t r = 0; r < kRounds && i + kVector <= text.size(); ++r, i += kVector) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      t = _mm_sub_epi8(t, _mm_cmpeq_epi8(v, tag));
      a = _mm_sub_epi8(a, _mm_cmpeq_epi8(v, attr));
    }
    tags += sum(t);
    attrs += sum(a);
  }
#endif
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
  // libzip will read straight from `bytes_`, so the string must sit in its final place, inside the
  // heap-allocated archive object, before its address is handed over.
  a->bytes_ = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(a->bytes_.data(), a->bytes_.size(), 0, &error);
  if (src) {
    a->zip_ = zip_open_from_source(src, ZIP_RDONLY, &error);
    // An opened archive owns its source; after a failed open the source is still the caller's to
    // free.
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
  // This runs before `bytes_` is destroyed, so libzip lets go of the buffer while it still exists.
  // `zip_` is null here when OpenMemory failed.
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
  // An honest header saves decompressing a part that is too large; an absent or false size is left
  // to the read loop.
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
  // limit. Reserving what it claims (at most the limit) saves the regrowth.
  out->clear();
  if (st.valid & ZIP_STAT_SIZE) out->reserve(static_cast<std::size_t>(st.size) + 1);
  bool ok = true;
  for (;;) {
    // `out` holds at most `limit` bytes here, so `room` is at least 1 and a read of zero bytes
    // means the end of the part, not a full buffer.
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
    // Reading on until zero, instead of stopping at the stated size, also lets libzip compare the
    // checksum at the end of the data.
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
  // The text moves into the part before it is parsed: the tree keeps pointers into this buffer,
  // and moving the string afterwards could leave them dangling.
  part->text = std::move(text);
  const pugi::xml_parse_result r =
      part->doc.load_buffer_inplace(part->text.data(), part->text.size(), kParseOptions);
  if (!r) {
    SetErr(err, std::string(what) + " is not well-formed XML (" + r.description() + " at byte " +
                    std::to_string(r.offset) + ")");
    return nullptr;
  }
  return part;
}

bool ParseElement(std::string_view element, std::string& buffer, pugi::xml_document& doc,
                  std::string_view what, std::string* err) {
  if (EstimatedTreeBytes(element) > WorkbookLimits::kMaxTreeBytes) {
    SetErr(err, std::string(what) + " has a row with too much markup to read");
    return false;
  }
  // Parsing in place overwrites the buffer, so it works on a copy. The scanned text stays intact,
  // which ParseRow relies on for its second try.
  buffer.assign(element);
  const pugi::xml_parse_result r =
      doc.load_buffer_inplace(buffer.data(), buffer.size(), kParseOptions, pugi::encoding_utf8);
  if (!r) {
    SetErr(err, std::string(what) + " is not well-formed XML (" + r.description() + ")");
    return false;
  }
  return true;
}

bool ParseRow(XmlScanner& scan, bool empty, std::string& buffer, pugi::xml_document& doc,
              std::string_view what, std::string* err) {
  const std::size_t begin = scan.tag_begin();
  const auto element = [&] { return scan.text().substr(begin, scan.position() - begin); };
  if (empty) return ParseElement(element(), buffer, doc, what, err);
  // A row's end tag is nearly always the first one of its name. If it is
  // not, the cut element does not parse, and the exact scan finds the end.
  const XmlScanner::Mark after_start = scan.Save();
  // No `err` is passed on the first try: a failure here may just mean that the cut was too short,
  // and the second try reports the real reason.
  if (scan.SkipToEndTag() && ParseElement(element(), buffer, doc, what, nullptr)) return true;
  scan.Restore(after_start);
  if (!scan.SkipElement()) {
    SetErr(err, std::string(what) + " is not well-formed XML (" + scan.error() + ")");
    return false;
  }
  return ParseElement(element(), buffer, doc, what, err);
}

// Decides from the first four bytes at most, so the cost does not grow with the part. A '<'
// followed by a zero byte, for example, is how little-endian UTF-16 markup begins.
bool CheckUtf8(std::string_view text, std::string_view what, std::string* err) {
  // UTF-16 and UTF-32 announce themselves with a byte-order mark or with
  // zero bytes around the first '<'.
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
      text.substr(0, 4).find('\0') != std::string_view::npos) {
    SetErr(err, std::string(what) + " is not UTF-8");
    return false;
  }
  return true;
}

std::string_view LocalName(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool IsElement(const pugi::xml_node& node, std::string_view local) {
  // Compared in place: this runs for every child of every cell.
  const char* name = node.name();
  const auto is_local = [&](const char* n) {
    // The character at local.size() is read after that many characters have matched, so the index
    // stays within `n`. It is what tells "rowBreaks" from "row".
    return std::strncmp(n, local.data(), local.size()) == 0 && n[local.size()] == '\0';
  };
  if (!is_local(name)) {
    const char* colon = std::strchr(name, ':');
    if (!colon || !is_local(colon + 1)) return false;
  }
  return node.type() == pugi::node_element;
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
    // The first match is kept but the loop goes on, since the exact name may still come later and
    // wins.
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
    // The letters count from 1 to 26 with no zero, hence n - 1 in both steps. Column 51 starts
    // with n = 52: r = 25 gives 'Z', n becomes 1, then r = 0 gives 'A', so the result is "AZ".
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

bool SheetBuilder::Put(std::size_t row, std::size_t column, Cell&& cell, std::string* err) {
  // Converted ahead of the checks so that the text limits count the text a number turns into.
  if (cell.is_number() && mode_ == CellMode::kAllText) cell = Cell::Text(NumberText(cell.number));
  if (cell.is_text() && cell.text.empty()) cell = Cell();

  if (cell.missing()) {
    // Clearing a stored cell gives back its text bytes but not its slot, so `cells_` stays as it
    // is. A missing cell beyond the stored ones changes nothing and meets no limit, however far
    // out it lies.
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
  // Slots this cell adds to its row, skipped ones included: with 2 cells stored, column 4 needs 4
  // + 1 - 2 = 3 more.
  const std::size_t grow = column >= have ? column + 1 - have : 0;
  if (cells_ + grow > WorkbookLimits::kMaxCells) {
    SetErr(err, "sheet \"" + name_ + "\" has more than " +
                    std::to_string(WorkbookLimits::kMaxCells) + " cells");
    return false;
  }
  // With `grow` at 0 the slot exists, and the text about to be replaced must not count against the
  // limit. `text_bytes_` already includes it, so the subtraction cannot wrap.
  const std::size_t old_text = grow == 0 ? rows_[row][column].text.size() : 0;
  if (text_bytes_ - old_text + cell.text.size() > WorkbookLimits::kMaxSheetTextBytes) {
    SetErr(err, "sheet \"" + name_ + "\" holds more than " +
                    std::to_string(WorkbookLimits::kMaxSheetTextBytes >> 20) + " MiB of text");
    return false;
  }

  // Past this point no limit can refuse the cell, so a rejected one leaves the rows and counters
  // as they were.
  if (row >= rows_.size()) rows_.resize(row + 1);
  if (grow > 0) {
    // Rows of one sheet tend to be as wide as the one before.
    auto& cells = rows_[row];
    if (cells.capacity() < column + 1) {
      // Reserving exactly column + 1 would reallocate for nearly every cell added to a growing
      // row; doubling the capacity avoids that.
      cells.reserve(std::max({column + 1, width_hint_, 2 * cells.capacity()}));
    }
    cells.resize(column + 1);
    width_hint_ = std::max(width_hint_, column + 1);
  }
  cells_ += grow;
  text_bytes_ = text_bytes_ - old_text + cell.text.size();
  rows_[row][column] = std::move(cell);
  return true;
}

Sheet SheetBuilder::Finish() {
  // The rows are moved out below, so the counters go back to zero along with them.
  cells_ = 0;
  text_bytes_ = 0;
  return Sheet::FromRows(std::move(rows_));
}

}  // namespace nivar
