// Writes the small example plant's report (report.html and report.json) into
// a folder, for the browser test and the picture in docs/:
//   report_sample [--hostile] FOLDER
// --hostile adds controllers whose names a gateway could send to break the
// page: markup, quotes and ampersands that must show as typed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "report/report.h"
#include "report_fixture.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "report_sample: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  bool hostile = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hostile") {
      hostile = true;
    } else if (folder.empty() && !arg.starts_with("-")) {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: report_sample [--hostile] FOLDER\n");
    return 2;
  }
  nivar::ReportData data = nivar::test::SmallExampleReport();
  if (hostile) {
    data.controllers.push_back({"Com 3", "5", "<script>alert(1)</script>", "X&Y-01", "On Line",
                                "\"quoted\".xlsx", "90", "2.04", ""});
    data.controllers.push_back(
        {"Com 3", "6", "Bar & Grill 'Ost'", "", "Off Line", "", "91", "", ""});
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path dir(folder);
  const bool ok = WriteFile(dir / "report.html", nivar::ReportHtml(data)) &&
                  WriteFile(dir / "report.json", nivar::ReportJson(data).dump(2) + "\n");
  return ok ? 0 : 1;
}
