// Office Open XML workbooks (.xlsx): the package relationships lead to the
// workbook part, which lists the sheets by name and relationship id; each
// sheet is a part of its own, and most texts live in the shared-strings part.

#include <charconv>

#include "profile/workbook_parts.h"
#include "profile/xml_scanner.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

constexpr std::string_view kDefaultWorkbookPart = "xl/workbook.xml";
// Compared as endings, because the strict and transitional forms of the format give the same
// relationship type different URI prefixes.
constexpr std::string_view kRelOfficeDocument = "/officeDocument";
constexpr std::string_view kRelSharedStrings = "/sharedStrings";
// Three letters reach "ZZZ", beyond the last column "XFD"; the exact limit is checked in
// SheetBuilder::Put when a value is stored.
constexpr std::size_t kMaxColumnLetters = 3;
constexpr int kLetters = 26;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// Joins a relationship target to the folder of the part that names it and
/// folds "." and ".." segments. Absolute targets start at the package root.
std::string ResolveTarget(std::string_view base_dir, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    joined = std::string(base_dir) + std::string(target);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    const std::string seg = joined.substr(start, slash - start);
    // Joining "xl/" and "../docProps/./app.xml" gives "docProps/app.xml". A ".." at the package
    // root has nothing to drop and is ignored.
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// Keeps the trailing slash so that a file name can be appended directly; a name without a slash
// gives an empty folder.
std::string DirOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

/// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  // An empty `part` gives "_rels/.rels", the relationships of the package itself, which is how
  // OpenXlsx asks for them.
  return DirOf(part) + "_rels/" + std::string(file) + ".rels";
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // resolved to a part name
};

bool ReadRelationships(const ZipArchive& zip, std::string_view source_part,
                       std::vector<Relationship>* out, std::string* err) {
  const std::string rels = RelsPartOf(source_part);
  auto xml = ReadXmlPart(zip, rels, err);
  if (!xml) return false;
  // If the root element has another name, `root` is a null node without children, and the function
  // succeeds with nothing added to `out`.
  const pugi::xml_node root = ChildElement(xml->doc, "Relationships");
  const std::string base = DirOf(source_part);
  for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
    if (!IsElement(r, "Relationship")) continue;
    // An external target does not name a part of this archive, so there is nothing to resolve it
    // to.
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    out->push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                    ResolveTarget(base, r.attribute("Target").value())});
  }
  return true;
}

/// The text directly inside `node`, all text and CDATA pieces joined.
void AppendTextOf(const pugi::xml_node& node, std::string& s) {
  s += node.value();  // the leading text, embedded by the parser
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  }
}

std::string TextOf(const pugi::xml_node& node) {
  std::string s;
  AppendTextOf(node, s);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::uint32_t cp, std::string& out) {
  // A surrogate on its own has no UTF-8 form, so U+FFFD takes its place.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough because UnescapeOoxml passes four hex digits, at most 0xFFFF. For
    // example, 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

/// Excel writes characters that XML cannot carry (a carriage return, say) as
/// "_x000D_", and a literal "_x" that would look like one as "_x005F_x".
std::string UnescapeOoxml(std::string s) {
  constexpr std::size_t kEscapeLen = 7;  // _xHHHH_
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '_' && i + kEscapeLen <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int v = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int d = HexDigit(s[i + k]);
        if (d < 0) hex = false;
        v = v * 16 + (d < 0 ? 0 : d);
      }
      if (hex) {
        AppendUtf8(static_cast<std::uint32_t>(v), out);
        // Skipping the whole escape means its result is not scanned again. In "_x005F_x000D_" the
        // first seven characters give "_", the remaining "x000D_" does not start with an
        // underscore, and the text comes out as "_x000D_".
        i += kEscapeLen;
        continue;
      }
    }
    // Also reached when the four characters are not all hex digits: the underscore is kept as
    // ordinary text and the scan goes on right behind it.
    out += s[i++];
  }
  return out;
}

/// The text of a shared string (<si>) or inline string (<is>): a plain <t>,
/// or rich-text runs <r><t>..</t></r> joined; phonetic runs are not content.
std::string RichText(const pugi::xml_node& node) {
  // A null `node`, as ReadCell passes for an inline string without its "is" element, has no
  // children and gives empty text, which SheetBuilder::Put treats as a missing cell.
  std::string s;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = LocalName(c.name());
    if (local == "t") {
      AppendTextOf(c, s);
    } else if (local == "r") {
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
        if (IsElement(t, "t")) AppendTextOf(t, s);
      }
    }
  }
  return UnescapeOoxml(std::move(s));
}

bool ParseIndex(std::string_view s, std::size_t* out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // For an unsigned type from_chars accepts no sign and reports overflow, so "-1" and a number
  // that is too large both fail. With "12x" `*out` is written although the result is false, so
  // callers must use it after success alone.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

/// "B12" -> column 1. Only the letters matter; the row comes from <row>.
bool ParseColumnOfRef(std::string_view ref, std::size_t* column) {
  std::size_t n = 0;
  std::size_t letters = 0;
  // Letters act as digits from 1 to 26: "AB3" gives 1, then 1 * 26 + 2 = 28, so column 27. The
  // loop may take a fourth letter, which is how a reference that is too long gets noticed.
  while (letters < ref.size() && letters <= kMaxColumnLetters) {
    char c = ref[letters];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    n = n * kLetters + static_cast<std::size_t>(c - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || letters > kMaxColumnLetters) return false;
  *column = n - 1;
  return true;
}

// Keeps the archive open for later sheet reads, next to the sheet list and the shared strings,
// which OpenXlsx has already decoded. ReadSheet finds the rows, ReadRow works out where each cell
// belongs, and ReadCell decodes its value. Progress is kept in locals of ReadSheet, so one read
// does not affect the next.
class XlsxWorkbook : public Workbook {
 public:
  struct SheetEntry {
    std::string name;
    std::string part;
  };

  XlsxWorkbook(std::unique_ptr<ZipArchive> zip, std::vector<SheetEntry> sheets,
               std::vector<std::string> shared)
      : zip_(std::move(zip)), sheets_(std::move(sheets)), shared_(std::move(shared)) {}

  std::optional<Sheet> ReadSheet(std::string_view name, CellMode mode,
                                 std::string* err) const override;

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (const auto& s : sheets_) names.push_back(s.name);
    return names;
  }

 private:
  bool ReadCell(const pugi::xml_node& c, std::string_view type, const SheetBuilder& b,
                std::size_t row, std::size_t column, Cell* cell, std::string* err) const;
  bool ReadRow(const pugi::xml_node& r, SheetBuilder& b, std::size_t* next_row,
               std::string* err) const;

  std::unique_ptr<ZipArchive> zip_;
  std::vector<SheetEntry> sheets_;
  std::vector<std::string> shared_;
};

// Leaving `*cell` untouched and returning true means a missing cell. A type not named below is
// read as a number, and a value that does not parse as one ends the whole sheet read instead of
// turning into text.
bool XlsxWorkbook::ReadCell(const pugi::xml_node& c, std::string_view type, const SheetBuilder& b,
                            std::size_t row, std::size_t column, Cell* cell,
                            std::string* err) const {
  if (type == "inlineStr") {
    *cell = Cell::Text(RichText(ChildElement(c, "is")));
    return true;
  }
  const pugi::xml_node v = ChildElement(c, "v");
  if (!v) return true;  // a formatted cell without a value
  std::string value = TextOf(v);
  if (type == "s") {
    std::size_t index = 0;
    // The value is a position counted from 0: with 3 shared strings, 2 is the last index accepted.
    if (!ParseIndex(value, &index) || index >= shared_.size()) {
      SetErr(err, b.Where(row, column) + " refers to a shared string that does not exist");
      return false;
    }
    *cell = Cell::Text(shared_[index]);
  } else if (type == "b") {
    *cell = Cell::Text(value == "1" ? "TRUE" : value == "0" ? "FALSE" : value);
  } else if (type == "str" || type == "e" || type == "d") {
    *cell = Cell::Text(UnescapeOoxml(std::move(value)));
  } else {
    const auto n = ParseNumber(value);
    if (!n) {
      SetErr(err, b.Where(row, column) + " holds \"" + value.substr(0, 40) +
                      "\" where a number belongs");
      return false;
    }
    *cell = Cell::Number(*n);
  }
  return true;
}

bool XlsxWorkbook::ReadRow(const pugi::xml_node& r, SheetBuilder& b, std::size_t* next_row,
                           std::string* err) const {
  std::size_t row = *next_row;
  // A row without a number follows the one before it: after row number 5, `*next_row` is 5, which
  // is the sixth row of the sheet.
  if (const pugi::xml_attribute ra = r.attribute("r")) {
    std::size_t number = 0;
    // Zero has to be refused here, or number - 1 would wrap around to a huge index.
    if (!ParseIndex(ra.value(), &number) || number == 0 || number > WorkbookLimits::kMaxRows) {
      SetErr(err,
             b.Name() + " has a bad row number \"" + std::string(ra.value()).substr(0, 20) + "\"");
      return false;
    }
    row = number - 1;
  }
  *next_row = row + 1;
  std::size_t next_column = 0;
  for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
    if (!IsElement(c, "c")) continue;
    std::size_t column = next_column;
    std::string_view type = "n";
    // One pass picks up the type and the reference in whichever order they come. Names are
    // compared in full, so a prefixed attribute is passed over.
    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
      const char* an = a.name();
      if (an[0] == 't' && an[1] == '\0') type = a.value();
      if (an[0] != 'r' || an[1] != '\0') continue;
      if (!ParseColumnOfRef(a.value(), &column)) {
        SetErr(err, b.Name() + " has a bad cell reference \"" +
                        std::string(a.value()).substr(0, 20) + "\"");
        return false;
      }
    }
    // Set before the value is read and for cells without one too, so a following cell that lacks a
    // reference still lands in its place: after B comes C.
    next_column = column + 1;
    Cell cell;
    if (!ReadCell(c, type, b, row, column, &cell, err)) return false;
    if (!b.Put(row, column, std::move(cell), err)) return false;
  }
  return true;
}

std::optional<Sheet> XlsxWorkbook::ReadSheet(std::string_view name, CellMode mode,
                                             std::string* err) const {
  const SheetEntry* entry = nullptr;
  for (const auto& s : sheets_) {
    if (s.name == name) {
      // If two sheets share a name, the first one in the list is read.
      entry = &s;
      break;
    }
  }
  if (!entry) {
    SetErr(err, "the workbook has no sheet \"" + std::string(name) + "\"");
    return std::nullopt;
  }
  std::string text;
  if (!zip_->ReadPart(entry->part, WorkbookLimits::kMaxPartBytes, &text, err) ||
      !CheckUtf8(text, entry->part, err)) {
    return std::nullopt;
  }
  const auto broken = [&](const std::string& why) {
    SetErr(err, entry->part + " is not well-formed XML (" + why + ")");
    return std::nullopt;
  };

  // Rows are parsed one at a time; everything else in the sheet is scanned
  // past.
  SheetBuilder b(name, mode);
  XmlScanner scan(text);
  // Takes the place of a tree for everything outside the rows: it checks that end tags match, and
  // it shows the parent, so that a "row" element counts as a sheet row only directly inside
  // "sheetData".
  std::vector<std::string_view> open;  // local names of the open elements
  pugi::xml_document doc;
  std::string buffer;
  std::size_t next_row = 0;
  for (;;) {
    const XmlScanner::Token token = scan.Next();
    if (token == XmlScanner::Token::kEof) break;
    if (token == XmlScanner::Token::kError) return broken(scan.error());
    const std::string_view local = LocalName(scan.name());
    if (token == XmlScanner::Token::kEnd) {
      if (open.empty() || open.back() != local) return broken("mismatched end tag");
      open.pop_back();
      continue;
    }
    if (local == "row" && !open.empty() && open.back() == "sheetData") {
      if (!ParseRow(scan, token == XmlScanner::Token::kEmpty, buffer, doc, entry->part, err) ||
          !ReadRow(doc.document_element(), b, &next_row, err)) {
        return std::nullopt;
      }
      // ParseRow has already moved past the row's end tag, so the row must not go onto `open`,
      // where nothing would take it off again.
      continue;
    }
    if (token == XmlScanner::Token::kStart) open.push_back(local);
  }
  // Input that ends inside an element was cut short; the rows gathered so far are dropped rather
  // than passed off as the whole sheet.
  if (!open.empty()) return broken("unterminated element");
  return b.Finish();
}

}  // namespace

std::unique_ptr<Workbook> OpenXlsx(std::unique_ptr<ZipArchive> zip, std::string* err) {
  // The package relationships name the workbook part; every writer we know
  // puts it at xl/workbook.xml, which is also the fallback.
  std::string workbook_part(kDefaultWorkbookPart);
  if (zip->Has("_rels/.rels")) {
    std::vector<Relationship> rels;
    if (!ReadRelationships(*zip, "", &rels, err)) return nullptr;
    for (const auto& r : rels) {
      if (EndsWith(r.type, kRelOfficeDocument)) {
        workbook_part = r.target;
        break;
      }
    }
  }
  auto workbook = ReadXmlPart(*zip, workbook_part, err);
  if (!workbook) {
    // Replaces the message of ReadPart when the part is absent; a part that exists but cannot be
    // read or parsed keeps its own reason.
    if (err && !zip->Has(workbook_part)) *err = "not an .xlsx workbook (no " + workbook_part + ")";
    return nullptr;
  }
  std::vector<Relationship> rels;
  if (!ReadRelationships(*zip, workbook_part, &rels, err)) return nullptr;

  std::vector<XlsxWorkbook::SheetEntry> sheets;
  const pugi::xml_node list = ChildElement(ChildElement(workbook->doc, "workbook"), "sheets");
  for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
    if (!IsElement(s, "sheet")) continue;
    // The relationship id is "r:id" in the relationships namespace; its
    // prefix varies between writers.
    std::string_view id;
    for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute()) {
      // Comparing local names accepts any prefix, while the second test leaves out a plain "id",
      // which is not in the relationships namespace.
      if (LocalName(a.name()) == "id" && std::string_view(a.name()) != "id") id = a.value();
    }
    // A sheet whose id matches no relationship is left out, so SheetNames does not list it and
    // ReadSheet reports it as not there.
    for (const auto& r : rels) {
      if (r.id == id) {
        sheets.push_back({s.attribute("name").value(), r.target});
        break;
      }
    }
  }

  std::vector<std::string> shared;
  // A workbook without this relationship still opens: `shared` stays empty, and a cell that refers
  // to a shared string then fails in ReadCell.
  for (const auto& r : rels) {
    if (!EndsWith(r.type, kRelSharedStrings)) continue;
    auto sst = ReadXmlPart(*zip, r.target, err);
    if (!sst) return nullptr;
    const pugi::xml_node root = ChildElement(sst->doc, "sst");
    for (pugi::xml_node si = root.first_child(); si; si = si.next_sibling()) {
      // An entry takes its slot even when its text is empty, because cells refer to shared strings
      // by position and a gap would shift the ones after it.
      if (IsElement(si, "si")) shared.push_back(RichText(si));
    }
    break;
  }
  return std::make_unique<XlsxWorkbook>(std::move(zip), std::move(sheets), std::move(shared));
}

}  // namespace nivar
