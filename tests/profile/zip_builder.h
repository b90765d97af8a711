/*
 * MinimalXlsx and MinimalOds put part names and XML together as strings, and both pass the list to
 * BuildZip, which lets libzip write the archive into a memory buffer and returns its bytes.
 * Nothing goes to disk and no state outlives a call. The caller's text is pasted into the XML as
 * it stands: a test can pass broken markup through, but has to escape names and text itself when
 * it wants a valid part. Failure to create, fill or finish the archive is thrown as
 * std::runtime_error.
 */
#pragma once
// Builds zip archives in memory, so reader tests can state the exact XML a
// writer produced, and wraps parts into minimal .xlsx and .ods packages.

#include <zip.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nivar::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline std::string BuildZip(const Parts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  // Starts with no data; libzip replaces the content of this source when the archive is closed.
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  // ZIP_TRUNCATE starts a new archive whatever the source holds, so the empty buffer is not
  // examined as an existing zip.
  zip_t* za = src ? zip_open_from_source(src, ZIP_TRUNCATE, &error) : nullptr;
  if (!za) throw std::runtime_error("cannot create an in-memory zip");
  // The archive takes over the source and zip_close releases it. This extra reference keeps the
  // buffer alive to be read afterwards.
  zip_source_keep(src);
  for (const auto& [name, data] : parts) {
    // The last 0 means that libzip borrows the bytes and does not free them. They are read as late
    // as zip_close, so the loop binds to the caller's strings by reference; copies local to the
    // loop would be gone by then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!s || zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("cannot add " + name);
    }
  }
  // Compression and writing happen here, so src holds no archive before this call succeeds.
  if (zip_close(za) < 0) throw std::runtime_error("cannot finish the zip");
  std::string out;
  if (zip_source_open(src) < 0) throw std::runtime_error("cannot reopen the zip");
  // The position at the end is the size of the archive; the second seek goes back to the start for
  // the read.
  zip_source_seek(src, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(zip_source_tell(src)));
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  // Gives up the reference taken by zip_source_keep.
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

/// An .xlsx package with one sheet per (name, sheetData inner XML) and the
/// given shared-strings part (empty: none).
inline std::string MinimalXlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                               const std::string& shared_strings = "") {
  std::string book =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  Parts parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number, from 1, ties a sheet's three entries together: the first sheet has r:id "rId1",
    // the relationship rId1 and the part sheet1.xml. If they differed, the sheet's name would lead
    // to no part or to another sheet's.
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // The target is relative to the folder of the workbook part, so worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml.
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    parts.push_back(
        {"xl/worksheets/sheet" + n + ".xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         "<sheetData>" +
             sheets[i].second + "</sheetData></worksheet>"});
  }
  book += "</sheets></workbook>";
  // Without strings neither the part nor its relationship is written. The id rIdS cannot clash
  // with the numbered sheet ids.
  if (!shared_strings.empty()) {
    rels +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
        R"(relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    parts.push_back({"xl/sharedStrings.xml",
                     R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                         shared_strings + "</sst>"});
  }
  rels += "</Relationships>";
  // Added after the loop, since both texts grow with each sheet.
  parts.push_back({"xl/workbook.xml", book});
  parts.push_back({"xl/_rels/workbook.xml.rels", rels});
  parts.push_back({"_rels/.rels",
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/)"
                   R"(relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.)"
                   R"(org/officeDocument/2006/relationships/officeDocument" )"
                   R"(Target="xl/workbook.xml"/></Relationships>)"});
  return BuildZip(parts);
}

/// An .ods package whose spreadsheet body is `tables` (the <table:table>
/// elements).
inline std::string MinimalOds(const std::string& tables) {
  // The root element declares the office, table, text and calcext prefixes, so tests can use these
  // in their fragments without declaring them.
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
       {"content.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
        R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">)"
        R"(<office:body><office:spreadsheet>)" +
            tables + "</office:spreadsheet></office:body></office:document-content>"}});
}

}  // namespace nivar::testing
