// Whatever workbook a user picks, the readers and compilers must end with a
// table or a reason: no crash, no hang, no unbounded allocation.
//
// An input that starts like a zip archive ("PK") is read as a whole .xlsx and
// as a whole .ods file. Any other input is split at NUL bytes into XML parts
// and packed into an archive here, so the fuzzer works on the XML rather than
// on compressed bytes: one part is an .ods content.xml; several parts are, in
// order, an .xlsx workbook part, its relationships, the shared strings and
// the worksheets.

#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile/language_table.h"
#include "profile/profile_table.h"
#include "profile/workbook.h"

namespace {

constexpr std::string_view kPackageRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

/// A stored (uncompressed) archive of `parts`; empty when libzip refuses.
std::string Pack(const std::vector<std::pair<std::string, std::string_view>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_TRUNCATE, &error) : nullptr;
  std::string out;
  if (!za) {
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    return out;
  }
  zip_source_keep(src);
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    const zip_int64_t index = s ? zip_file_add(za, name.c_str(), s, 0) : -1;
    if (index < 0) {
      if (s) zip_source_free(s);
      continue;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(za) == 0 && zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(zip_source_tell(src)));
    zip_source_seek(src, 0, SEEK_SET);
    if (zip_source_read(src, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) {
      out.clear();
    }
    zip_source_close(src);
  } else {
    zip_discard(za);
  }
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

void Exercise(const std::string& archive, nivar::WorkbookKind kind) {
  std::string err;
  const auto wb = nivar::Workbook::OpenMemory(archive, kind, &err);
  if (!wb) {
    if (err.empty()) __builtin_trap();  // every failure carries its reason
    return;
  }
  std::vector<std::string> names = wb->SheetNames();
  for (const char* n : {"Interface", "Device", "Variable", "Language", "S"}) names.push_back(n);
  for (const auto& name : names) {
    for (auto mode : {nivar::CellMode::kAsStored, nivar::CellMode::kAllText}) {
      const auto sheet = wb->ReadSheet(name, mode, &err);
      if (!sheet) continue;
      // The sheet keeps to its limits and hands out consistent cells.
      if (sheet->row_count() >= nivar::WorkbookLimits::kMaxRows ||
          sheet->column_count() > nivar::WorkbookLimits::kMaxColumns) {
        __builtin_trap();
      }
      for (std::size_t c = 0; c < sheet->column_count(); ++c) {
        const nivar::Cell& t = sheet->title(c);
        if (mode == nivar::CellMode::kAllText && t.is_number()) __builtin_trap();
        if (t.is_text() && t.text.empty()) __builtin_trap();
      }
    }
  }
  // The compile on whatever sheets there are, as the Load button runs it.
  const auto interface = wb->ReadSheet("Interface", nivar::CellMode::kAsStored, &err);
  const auto device = wb->ReadSheet("Device", nivar::CellMode::kAsStored, &err);
  const auto variable = wb->ReadSheet("Variable", nivar::CellMode::kAllText, &err);
  if (interface && device && variable) {
    nivar::LoadMyProfile compiler;
    nivar::Bytes table;
    std::string message;
    if (compiler.CompileSheets(*interface, *device, *variable, &table, &message)) {
      if (table.size() % 20 != 0 || table.size() < 200) __builtin_trap();
    } else if (message.empty() || !table.empty()) {
      __builtin_trap();
    }
  }
  if (const auto language = wb->ReadSheet("Language", nivar::CellMode::kAllText, &err)) {
    nivar::Bytes table;
    std::size_t l = 0;
    std::size_t s = 0;
    if (nivar::CompileLanguageSheet(*language, &table, &err, &l, &s) &&
        table.size() != 6 + l * (1 + s) * nivar::LenString) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.substr(0, 2) == "PK") {
    const std::string archive(input);
    Exercise(archive, nivar::WorkbookKind::kXlsx);
    Exercise(archive, nivar::WorkbookKind::kOds);
    return 0;
  }

  std::vector<std::string_view> xml;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', start);
    xml.push_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  if (xml.size() == 1) {
    Exercise(Pack({{"content.xml", xml[0]}}), nivar::WorkbookKind::kOds);
    return 0;
  }
  std::vector<std::pair<std::string, std::string_view>> parts = {
      {"_rels/.rels", kPackageRels},
      {"xl/workbook.xml", xml[0]},
      {"xl/_rels/workbook.xml.rels", xml[1]},
  };
  if (xml.size() > 2) parts.push_back({"xl/sharedStrings.xml", xml[2]});
  for (std::size_t i = 3; i < xml.size(); ++i) {
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i - 2) + ".xml", xml[i]});
  }
  Exercise(Pack(parts), nivar::WorkbookKind::kXlsx);
  return 0;
}
