// OpenDocument spreadsheets (.ods): every sheet is a <table:table> in
// content.xml. Writers compress runs of identical rows and cells with repeat
// counts (LibreOffice closes every sheet with an empty row repeated about a
// million times), and merged cells leave covered cells behind.

#include <charconv>
#include <cstring>

#include "profile/workbook_parts.h"
#include "profile/xml_scanner.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

constexpr char kContentPart[] = "content.xml";

/// A repeat count; a missing or unreadable one means 1.
std::size_t ParseRepeat(std::string_view s) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec == std::errc::result_out_of_range) return SIZE_MAX;
  if (ec != std::errc() || end != s.data() + s.size() || n == 0) return 1;
  return n;
}

std::size_t RepeatCount(const pugi::xml_node& node, std::string_view attribute) {
  const pugi::xml_attribute a = FindAttribute(node, attribute);
  return a ? ParseRepeat(a.value()) : 1;
}

std::size_t SaturatingAdd(std::size_t a, std::size_t b) {
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

/// Appends the text of one paragraph (<text:p> or <text:h>) with its spans,
/// links and space, tab and line-break elements; notes and annotations are not
/// part of the cell's text. Walks without recursion, since the nesting depth
/// is the file's to choose.
bool AppendParagraph(const pugi::xml_node& p, std::string& out, std::string* err) {
  const auto too_long = [&] {
    SetErr(err, "a cell text is longer than " +
                    std::to_string(WorkbookLimits::kMaxCellTextBytes >> 10) + " KiB");
    return false;
  };
  // An element's leading text is embedded in the element by the parser; the
  // rest follows as text nodes.
  out += p.value();
  pugi::xml_node cur = p.first_child();
  while (cur) {
    bool descend = false;
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) {
      out += cur.value();
    } else if (cur.type() == pugi::node_element) {
      const std::string_view local = LocalName(cur.name());
      if (local == "s") {
        const std::size_t n = RepeatCount(cur, "text:c");
        if (n > WorkbookLimits::kMaxCellTextBytes -
                    std::min(out.size(), WorkbookLimits::kMaxCellTextBytes)) {
          return too_long();
        }
        out.append(n, ' ');
      } else if (local == "tab") {
        out += '\t';
      } else if (local == "line-break") {
        out += '\n';
      } else if (local != "note" && local != "annotation" && local != "ruby-text") {
        out += cur.value();
        descend = true;
      }
    }
    if (out.size() > WorkbookLimits::kMaxCellTextBytes) return too_long();
    if (descend && cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != p && !cur.next_sibling()) cur = cur.parent();
    if (cur == p) break;
    cur = cur.next_sibling();
  }
  return true;
}

bool CellText(const pugi::xml_node& cell, std::string* out, std::string* err) {
  bool first = true;
  for (pugi::xml_node c = cell.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = LocalName(c.name());
    if (local != "p" && local != "h") continue;
    if (!first) *out += '\n';
    first = false;
    if (!AppendParagraph(c, *out, err)) return false;
  }
  return true;
}

/// The attributes of a cell the reader uses, gathered in one pass: cells are
/// most of the document.
struct CellAttributes {
  std::string_view value_type;
  std::string_view value;
  std::string_view boolean_value;
  std::string_view date_value;
  std::string_view time_value;
  std::optional<std::string_view> string_value;
  std::size_t repeat = 1;
};

CellAttributes GatherAttributes(const pugi::xml_node& cell) {
  CellAttributes out;
  constexpr std::string_view kOffice = "office:";
  constexpr std::string_view kTable = "table:";
  constexpr std::string_view kCalcExt = "calcext:";
  constexpr std::string_view kLoExt = "loext:";
  for (pugi::xml_attribute a = cell.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    std::string_view local;
    if (std::strncmp(name, kOffice.data(), kOffice.size()) == 0) {
      local = name + kOffice.size();
    } else if (std::strncmp(name, kTable.data(), kTable.size()) == 0) {
      local = name + kTable.size();
    } else if (std::strncmp(name, kCalcExt.data(), kCalcExt.size()) == 0 ||
               std::strncmp(name, kLoExt.data(), kLoExt.size()) == 0) {
      // LibreOffice repeats some attributes under these prefixes with other
      // meanings ("error" as a value type).
      continue;
    } else {
      local = LocalName(name);
    }
    const std::string_view value(a.value());
    if (local == "value-type") {
      if (out.value_type.empty()) out.value_type = value;
    } else if (local == "value") {
      out.value = value;
    } else if (local == "number-columns-repeated") {
      out.repeat = ParseRepeat(value);
    } else if (local == "string-value") {
      out.string_value = value;
    } else if (local == "boolean-value") {
      out.boolean_value = value;
    } else if (local == "date-value") {
      out.date_value = value;
    } else if (local == "time-value") {
      out.time_value = value;
    }
  }
  return out;
}

bool ReadCell(const pugi::xml_node& node, const CellAttributes& attrs, const SheetBuilder& b,
              std::size_t row, std::size_t column, Cell* cell, std::string* err) {
  const std::string_view type = attrs.value_type;
  if (type.empty()) return true;
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view value = attrs.value;
    const auto n = ParseNumber(value);
    if (!n) {
      SetErr(err, b.Where(row, column) + " holds \"" + std::string(value.substr(0, 40)) +
                      "\" where a number belongs");
      return false;
    }
    *cell = Cell::Number(*n);
  } else if (type == "boolean") {
    const std::string_view v = attrs.boolean_value;
    *cell = Cell::Text(v == "true" ? "TRUE" : v == "false" ? "FALSE" : std::string(v));
  } else if (type == "date") {
    *cell = Cell::Text(std::string(attrs.date_value));
  } else if (type == "time") {
    *cell = Cell::Text(std::string(attrs.time_value));
  } else if (attrs.string_value) {
    *cell = Cell::Text(std::string(*attrs.string_value));
  } else {
    std::string text;
    if (!CellText(node, &text, err)) {
      if (err) *err = b.Where(row, column) + ": " + *err;
      return false;
    }
    *cell = Cell::Text(std::move(text));
  }
  return true;
}

/// A run of identical cells in one row.
struct CellRun {
  std::size_t column;
  std::size_t count;
  Cell cell;
};

bool ReadRow(const pugi::xml_node& r, SheetBuilder& b, std::size_t* next_row, std::string* err) {
  const std::size_t row = *next_row;
  const std::size_t repeat = RepeatCount(r, "table:number-rows-repeated");
  *next_row = SaturatingAdd(row, repeat);

  // The row's non-empty cells once, as runs: a repeated row or cell is not
  // copied until it is placed, where the sheet limits stop hostile counts.
  std::vector<CellRun> runs;
  std::size_t column = 0;
  for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = LocalName(c.name());
    const bool covered = local == "covered-table-cell";
    if (!covered && local != "table-cell") continue;
    const CellAttributes attrs = GatherAttributes(c);
    const std::size_t count = attrs.repeat;
    Cell cell;
    // What a merged cell hides is not shown, so it is not read either.
    if (!covered &&
        !ReadCell(c, attrs, b, std::min(row, WorkbookLimits::kMaxRows), column, &cell, err)) {
      return false;
    }
    const bool empty = cell.missing() || (cell.is_text() && cell.text.empty());
    if (!empty) {
      if (column >= WorkbookLimits::kMaxColumns || count > WorkbookLimits::kMaxColumns - column) {
        SetErr(err, b.Where(std::min(row, WorkbookLimits::kMaxRows), column) +
                        " repeats past the last column");
        return false;
      }
      runs.push_back({column, count, std::move(cell)});
    }
    column = SaturatingAdd(column, count);
  }
  if (runs.empty()) return true;
  for (std::size_t i = 0; i < repeat; ++i) {
    for (auto& run : runs) {
      for (std::size_t k = 0; k < run.count; ++k) {
        // The last placement of a run takes the cell itself; the others copy.
        const bool last = i + 1 == repeat && k + 1 == run.count;
        Cell cell = last ? std::move(run.cell) : Cell(run.cell);
        if (!b.Put(row + i, run.column + k, std::move(cell), err)) return false;
      }
    }
  }
  return true;
}

/// One sheet: its name and where its <table:table> element lies in
/// content.xml.
struct TableSpan {
  std::string name;
  std::size_t begin;
  std::size_t end;
};

bool Broken(const std::string& why, std::string* err) {
  SetErr(err, std::string(kContentPart) + " is not well-formed XML (" + why + ")");
  return false;
}

/// The name of a sheet from its <table:table ...> start tag.
bool TableName(std::string_view tag, bool empty, std::string* name, std::string* err) {
  std::string element(tag);
  if (!empty) element.insert(element.size() - 1, 1, '/');
  pugi::xml_document doc;
  std::string buffer;
  if (!ParseElement(element, buffer, doc, kContentPart, err)) return false;
  *name = FindAttribute(doc.document_element(), "table:name").value();
  return true;
}

/// Reads the rows of the table whose start tag `scan` has just passed, up to
/// and past its end tag. Rows are parsed one at a time. They may sit in
/// header-row, row-group and rows containers, nested at will; anything else
/// is scanned past.
bool ReadTableRows(XmlScanner& scan, SheetBuilder& b, std::string* err) {
  pugi::xml_document doc;
  std::string buffer;
  std::size_t next_row = 0;
  std::vector<std::string_view> containers;  // open row containers
  for (;;) {
    const XmlScanner::Token token = scan.Next();
    if (token == XmlScanner::Token::kEof) return Broken("unterminated sheet", err);
    if (token == XmlScanner::Token::kError) return Broken(scan.error(), err);
    const std::string_view local = LocalName(scan.name());
    if (token == XmlScanner::Token::kEnd) {
      if (containers.empty()) {
        // The table's own end.
        return local == "table" ? true : Broken("mismatched end tag", err);
      }
      if (containers.back() != local) return Broken("mismatched end tag", err);
      containers.pop_back();
      continue;
    }
    if (local == "table-row") {
      if (!ParseRow(scan, token == XmlScanner::Token::kEmpty, buffer, doc, kContentPart, err) ||
          !ReadRow(doc.document_element(), b, &next_row, err)) {
        return false;
      }
      continue;
    }
    if (token != XmlScanner::Token::kStart) continue;
    if (local == "table-header-rows" || local == "table-row-group" || local == "table-rows") {
      containers.push_back(local);
    } else if (!scan.SkipElement()) {
      return Broken(scan.error(), err);
    }
  }
}

/// An .ods workbook. Sheets are found as they are asked for: the scan for a
/// sheet goes on from where the last one stopped and reads the sheet's rows
/// as it passes them, noting where every sheet lies, so reading the sheets in
/// workbook order scans content.xml once. (Not for use by two threads at a
/// time, like every workbook.)
class OdsWorkbook : public Workbook {
 public:
  OdsWorkbook(std::string content, std::size_t sheets_begin)
      : content_(std::move(content)), resume_(sheets_begin) {}

  std::optional<Sheet> ReadSheet(std::string_view name, CellMode mode,
                                 std::string* err) const override;

  std::vector<std::string> SheetNames() const override {
    std::string err;
    FindTable("", nullptr, &err);  // runs the scan to the end
    std::vector<std::string> names;
    for (const auto& t : tables_) names.push_back(t.name);
    return names;
  }

 private:
  /// Scans on for the table called `name`, reading its rows into `b` when
  /// it is found. nullopt at the end of the sheets or on an error (`*err`
  /// set then); otherwise whether it was found.
  std::optional<bool> FindTable(std::string_view name, SheetBuilder* b, std::string* err) const;

  std::string content_;
  mutable std::vector<TableSpan> tables_;  // the sheets found so far
  mutable std::size_t resume_;             // where the scan for more sheets goes on
  mutable bool complete_ = false;
};

std::optional<bool> OdsWorkbook::FindTable(std::string_view name, SheetBuilder* b,
                                           std::string* err) const {
  if (complete_) return false;
  XmlScanner scan(std::string_view(content_).substr(resume_));
  const auto fail = [&](const std::string& why) -> std::optional<bool> {
    Broken(why, err);
    complete_ = true;
    return std::nullopt;
  };
  for (;;) {
    const XmlScanner::Token token = scan.Next();
    // The end of <office:spreadsheet>: no more sheets.
    if (token == XmlScanner::Token::kEnd || token == XmlScanner::Token::kEof) {
      complete_ = true;
      return false;
    }
    if (token == XmlScanner::Token::kError) return fail(scan.error());
    const bool empty = token == XmlScanner::Token::kEmpty;
    if (LocalName(scan.name()) != "table") {
      if (!empty && !scan.SkipElement()) return fail(scan.error());
      continue;
    }
    TableSpan t;
    t.begin = resume_ + scan.tag_begin();
    if (!TableName(scan.tag(), empty, &t.name, err)) {
      complete_ = true;
      return std::nullopt;
    }
    const bool wanted = b && t.name == name;
    if (!empty) {
      if (wanted) {
        if (!ReadTableRows(scan, *b, err)) {
          complete_ = true;
          return std::nullopt;
        }
      } else if (!scan.SkipElement()) {
        return fail(scan.error());
      }
    }
    t.end = resume_ + scan.position();
    resume_ = t.end;
    tables_.push_back(std::move(t));
    if (wanted) return true;
    scan = XmlScanner(std::string_view(content_).substr(resume_));
  }
}

std::optional<Sheet> OdsWorkbook::ReadSheet(std::string_view name, CellMode mode,
                                            std::string* err) const {
  SheetBuilder b(name, mode);
  for (const auto& t : tables_) {
    if (t.name != name) continue;
    XmlScanner scan(std::string_view(content_).substr(t.begin, t.end - t.begin));
    if (scan.Next() == XmlScanner::Token::kStart && !ReadTableRows(scan, b, err)) {
      return std::nullopt;
    }
    return b.Finish();
  }
  const auto found = FindTable(name, &b, err);
  if (!found) return std::nullopt;
  if (!*found) {
    SetErr(err, "the workbook has no sheet \"" + std::string(name) + "\"");
    return std::nullopt;
  }
  return b.Finish();
}

}  // namespace

std::unique_ptr<Workbook> OpenOds(std::unique_ptr<ZipArchive> zip, std::string* err) {
  if (!zip->Has(kContentPart)) {
    SetErr(err, "not an .ods workbook (no content.xml)");
    return nullptr;
  }
  std::string content;
  if (!zip->ReadPart(kContentPart, WorkbookLimits::kMaxPartBytes, &content, err) ||
      !CheckUtf8(content, kContentPart, err)) {
    return nullptr;
  }
  // Down to the start of <office:spreadsheet>, whose children are the sheets.
  XmlScanner scan(content);
  std::vector<std::string_view> open;  // local names of the open elements
  for (;;) {
    const XmlScanner::Token token = scan.Next();
    if (token == XmlScanner::Token::kError) {
      Broken(scan.error(), err);
      return nullptr;
    }
    if (token == XmlScanner::Token::kEof) {
      SetErr(err, "content.xml holds no spreadsheet");
      return nullptr;
    }
    const std::string_view local = LocalName(scan.name());
    if (token == XmlScanner::Token::kEnd) {
      if (open.empty() || open.back() != local) {
        Broken("mismatched end tag", err);
        return nullptr;
      }
      open.pop_back();
      continue;
    }
    if (open.empty() && local != "document-content") {
      SetErr(err, "content.xml is not an OpenDocument document");
      return nullptr;
    }
    if (local == "spreadsheet" && token == XmlScanner::Token::kStart) break;
    if (token == XmlScanner::Token::kStart) open.push_back(local);
  }
  const std::size_t sheets_begin = scan.position();
  return std::make_unique<OdsWorkbook>(std::move(content), sheets_begin);
}

}  // namespace nivar
