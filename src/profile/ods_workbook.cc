// OpenDocument spreadsheets (.ods): every sheet is a <table:table> in
// content.xml. Writers compress runs of identical rows and cells with repeat
// counts (LibreOffice closes every sheet with an empty row repeated about a
// million times), and merged cells leave covered cells behind.

#include <charconv>

#include "profile/workbook_parts.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

constexpr char kContentPart[] = "content.xml";

/// A repeat count; a missing or unreadable one means 1.
std::size_t RepeatCount(const pugi::xml_node& node, std::string_view attribute) {
  const pugi::xml_attribute a = FindAttribute(node, attribute);
  if (!a) return 1;
  std::string_view s = a.value();
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec == std::errc::result_out_of_range) return SIZE_MAX;
  if (ec != std::errc() || end != s.data() + s.size() || n == 0) return 1;
  return n;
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
    if (!IsElement(c, "p") && !IsElement(c, "h")) continue;
    if (!first) *out += '\n';
    first = false;
    if (!AppendParagraph(c, *out, err)) return false;
  }
  return true;
}

bool ReadCell(const pugi::xml_node& node, const SheetBuilder& b, std::size_t row,
              std::size_t column, Cell* cell, std::string* err) {
  // What a merged cell hides is not shown, so it is not read either.
  if (IsElement(node, "covered-table-cell")) return true;
  const std::string_view type = FindAttribute(node, "office:value-type").value();
  if (type.empty()) return true;
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view value = FindAttribute(node, "office:value").value();
    const auto n = ParseNumber(value);
    if (!n) {
      SetErr(err, b.Where(row, column) + " holds \"" + std::string(value.substr(0, 40)) +
                      "\" where a number belongs");
      return false;
    }
    *cell = Cell::Number(*n);
  } else if (type == "boolean") {
    const std::string_view v = FindAttribute(node, "office:boolean-value").value();
    *cell = Cell::Text(v == "true" ? "TRUE" : v == "false" ? "FALSE" : std::string(v));
  } else if (type == "date") {
    *cell = Cell::Text(FindAttribute(node, "office:date-value").value());
  } else if (type == "time") {
    *cell = Cell::Text(FindAttribute(node, "office:time-value").value());
  } else if (const pugi::xml_attribute sv = FindAttribute(node, "office:string-value")) {
    *cell = Cell::Text(sv.value());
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

class OdsWorkbook : public Workbook {
 public:
  OdsWorkbook(std::unique_ptr<XmlPart> content, std::vector<pugi::xml_node> tables)
      : content_(std::move(content)), tables_(std::move(tables)) {}

  std::optional<Sheet> ReadSheet(std::string_view name, CellMode mode,
                                 std::string* err) const override;

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (const auto& t : tables_) names.push_back(FindAttribute(t, "table:name").value());
    return names;
  }

 private:
  std::unique_ptr<XmlPart> content_;
  std::vector<pugi::xml_node> tables_;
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
    if (!IsElement(c, "table-cell") && !IsElement(c, "covered-table-cell")) continue;
    const std::size_t count = RepeatCount(c, "table:number-columns-repeated");
    Cell cell;
    if (!ReadCell(c, b, std::min(row, WorkbookLimits::kMaxRows), column, &cell, err)) {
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
    for (const auto& run : runs) {
      for (std::size_t k = 0; k < run.count; ++k) {
        if (!b.Put(row + i, run.column + k, run.cell, err)) return false;
      }
    }
  }
  return true;
}

std::optional<Sheet> OdsWorkbook::ReadSheet(std::string_view name, CellMode mode,
                                            std::string* err) const {
  pugi::xml_node table;
  for (const auto& t : tables_) {
    if (FindAttribute(t, "table:name").value() == name) {
      table = t;
      break;
    }
  }
  if (!table) {
    SetErr(err, "the workbook has no sheet \"" + std::string(name) + "\"");
    return std::nullopt;
  }
  SheetBuilder b(name, mode);
  std::size_t next_row = 0;
  // Rows may sit in header-row, row-group and rows containers, nested at will.
  pugi::xml_node cur = table.first_child();
  while (cur) {
    bool descend = false;
    if (IsElement(cur, "table-row")) {
      if (!ReadRow(cur, b, &next_row, err)) return std::nullopt;
    } else if (IsElement(cur, "table-header-rows") || IsElement(cur, "table-row-group") ||
               IsElement(cur, "table-rows")) {
      descend = true;
    }
    if (descend && cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != table && !cur.next_sibling()) cur = cur.parent();
    if (cur == table) break;
    cur = cur.next_sibling();
  }
  return b.Finish();
}

}  // namespace

std::unique_ptr<Workbook> OpenOds(std::unique_ptr<ZipArchive> zip, std::string* err) {
  if (!zip->Has(kContentPart)) {
    SetErr(err, "not an .ods workbook (no content.xml)");
    return nullptr;
  }
  auto content = ReadXmlPart(*zip, kContentPart, err);
  if (!content) return nullptr;
  std::vector<pugi::xml_node> tables;
  const pugi::xml_node sheets = ChildElement(
      ChildElement(ChildElement(content->doc, "document-content"), "body"), "spreadsheet");
  for (pugi::xml_node t = sheets.first_child(); t; t = t.next_sibling()) {
    if (IsElement(t, "table")) tables.push_back(t);
  }
  return std::make_unique<OdsWorkbook>(std::move(content), std::move(tables));
}

}  // namespace nivar
