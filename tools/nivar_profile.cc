// nivar-profile: compiles a controller's profile workbook into the profile
// table and the language table, exactly as the wizard's Load button does, and
// writes them to disk. For checking a workbook before going on site, and for
// comparing what the wizard would send.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "nivar_version.h"
#include "profile/chunked_transfer.h"
#include "profile/language_table.h"
#include "profile/profile_table.h"

namespace {

// main sorts out the arguments and hands over to Compile, which builds the profile table and then
// the language table in memory before it touches the disk. A profile that fails to compile
// therefore leaves the output directory as it was. The summaries go to stdout and the failures to
// stderr. Usage and Failed print their text and return the exit status, which is passed up
// unchanged as main's result.
constexpr int kExitCompileFailed = 1;
constexpr int kExitUsage = 2;
// Used only for the printed row count: a profile table of 1300 bytes is reported as 65 rows, and a
// remainder would be dropped by the integer division.
constexpr std::size_t kRowBytes = 20;

constexpr std::string_view kHelp =
    R"(Usage: nivar-profile compile WORKBOOK -o DIR
       nivar-profile --help
       nivar-profile --version

Compiles a controller's profile workbook into the two tables that the wizard
uploads to the controller through the gateway:

  DIR/profile.bin   the profile table, from the sheets "Interface", "Device"
                    and "Variable"
  DIR/language.bin  the language table, from the sheet "Language"

WORKBOOK is read as OpenDocument when its name ends in ".ods" and as Office
Open XML (.xlsx) otherwise, as the wizard does. DIR is created if needed.

On success it prints the rows of each section, the data-logger entries, the
languages and strings per language, and the number of 600-byte chunks each
table takes on the way to the controller.

On a failure it prints the message the wizard would show (and on a second line
what exactly was wrong), writes nothing and exits with status 1. When only the
sheet "Language" fails, it still writes profile.bin (the wizard uploads the
profile table before it reads that sheet), leaves no language.bin in DIR,
prints the language failure and exits with status 1. Wrong usage exits with
status 2.

--version prints the program's version.
)";

// A path from UTF-8 text and back: std::filesystem reads a narrow string in
// the ANSI code page on Windows (and as it is on Linux).
std::filesystem::path PathOfText(const std::string& utf8) {
  // The char8_t string is what tells the path that these bytes are UTF-8, so an accented folder
  // name comes out the same on both systems.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

int Usage(const std::string& why) {
  std::cerr << "nivar-profile: " << why << "\n"
            << "Usage: nivar-profile compile WORKBOOK -o DIR  (see --help)\n";
  return kExitUsage;
}

// Also reports disk errors, so these exit with status 1 just as a workbook that does not compile.
int Failed(const std::string& message, const std::string& detail) {
  std::cerr << message << "\n";
  // A message that already says what was wrong is not followed by it again.
  if (!detail.empty() && message.find(detail) == std::string::npos)
    std::cerr << "  (" << detail << ")\n";
  return kExitCompileFailed;
}

bool WriteFile(const std::filesystem::path& path, const nivar::Bytes& bytes, std::string* err) {
  // Binary mode keeps Windows from turning each 0x0A byte of a table into 0x0D 0x0A, and trunc
  // drops what a longer file from an earlier run held.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the check writes out what is still buffered, so a disk that fills up at the
  // last moment is noticed. A failed open is caught by the same check, as the stream stays in its
  // failed state.
  out.close();
  if (!out) {
    *err = "cannot write " + TextOfPath(path);
    return false;
  }
  return true;
}

int Compile(const std::string& workbook, const std::filesystem::path& dir) {
  nivar::LoadMyProfile compiler;
  nivar::Bytes profile;
  nivar::Bytes language;
  std::string message;
  std::string detail;
  if (!compiler.Compile(workbook, &profile, &message, &detail)) return Failed(message, detail);
  std::string language_message;
  std::string language_detail;
  // Takes no workbook: it works from the compiler object that Compile has already run on, so the
  // order of the two calls matters. A failure is only remembered here, because profile.bin must
  // still be written.
  const bool language_ok = compiler.CompileLanguage(&language, &language_message, &language_detail);

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The error code is tested, not the returned bool, which is also false when the directory
  // already exists.
  if (ec) return Failed("cannot create " + TextOfPath(dir) + ": " + ec.message(), "");
  std::string err;
  if (!WriteFile(dir / "profile.bin", profile, &err)) return Failed(err, "");
  if (language_ok) {
    if (!WriteFile(dir / "language.bin", language, &err)) return Failed(err, "");
  } else {
    // A language table left from an earlier run does not belong to this
    // profile table.
    std::filesystem::remove(dir / "language.bin", ec);
    // A language.bin that was never there is no error and leaves ec clear; this is reached only
    // when the removal itself fails.
    if (ec) return Failed("cannot remove " + TextOfPath(dir / "language.bin"), ec.message());
  }

  const auto& s = compiler.section_counts;
  std::cout << "profile.bin: " << profile.size() / kRowBytes << " rows, " << profile.size()
            << " bytes, " << nivar::ChunkCount(profile.size()) << " chunks\n"
            << "  Real Time " << s.real_time << ", Service " << s.service << ", Alarms " << s.alarms
            << ", Parameters " << s.parameters << " rows\n"
            << "  Data Logger " << s.data_logger << " entries\n";
  if (!language_ok) {
    // Puts the profile summary out ahead of the failure on stderr, so the two keep their order on
    // a shared terminal.
    std::cout.flush();
    return Failed(language_message, language_detail);
  }
  const auto& l = compiler.language_counts;
  std::cout << "language.bin: " << l.languages << " languages, " << l.strings
            << " strings per language, " << language.size() << " bytes, "
            << nivar::ChunkCount(language.size()) << " chunks\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  const std::vector<std::string> args = nivar::ProgramArguments(argc, argv);
  // Looks through the whole list before anything else is checked, so "compile book.ods --help"
  // prints the help. If both options are given, the first one wins.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (a == "--version") {
      std::cout << "nivar-profile " << nivar::kVersion << "\n";
      return 0;
    }
  }
  if (args.empty()) return Usage("no command given");
  if (args[0] != "compile") return Usage("unknown command \"" + args[0] + "\"");
  std::string workbook;
  std::string dir;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 == args.size()) return Usage("-o needs a directory");
      // Steps past the directory so that the loop does not take it for the workbook. When -o is
      // repeated, the last one counts.
      dir = args[++i];
    } else if (workbook.empty() && (args[i].empty() || args[i][0] != '-')) {
      // Only the first plain argument lands here; a second one is refused below as unexpected. An
      // empty argument is let in but leaves workbook empty, so it ends as "no workbook given".
      workbook = args[i];
    } else {
      return Usage("unexpected argument \"" + args[i] + "\"");
    }
  }
  if (workbook.empty()) return Usage("no workbook given");
  if (dir.empty()) return Usage("no output directory given (-o DIR)");
  return Compile(workbook, PathOfText(dir));
}
