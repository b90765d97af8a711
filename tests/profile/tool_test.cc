// nivar-profile as a program: what it writes, prints and returns.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "profile/profile_table.h"
#include "protocol/path_text.h"
#include "support/examples.h"
#include "support/platform.h"

namespace nivar {
namespace {

// Tests append a bare file name to this, so it has to end in a path separator.
const std::string kFixtures = testing::WorkbookPath("");

// The default status of -1 is none of the exit codes the tests expect (0, 1 and 2), so a ToolRun
// that was not filled in cannot pass for a real result.
struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together, with Linux's line breaks
};

// Drops a '\r' just where a '\n' follows it; a lone one, or one that ends the output, is kept.
// "a\r\nb\rc" becomes "a\nb\rc". The end test comes before the look at i + 1, which keeps that
// index in range.
ToolRun RunTool(const std::vector<std::string>& args) {
  testing::ProgramRun run = testing::RunProgram(PathOf(NIVAR_PROFILE_TOOL), args);
  ToolRun r{run.exit_code, {}};
  // Windows' C runtime ends each line it prints with "\r\n".
  for (std::size_t i = 0; i < run.output.size(); ++i)
    if (run.output[i] != '\r' || i + 1 == run.output.size() || run.output[i + 1] != '\n')
      r.output += run.output[i];
  return r;
}

// A file that cannot be opened reads as empty instead of raising an error, so a missing table
// shows up as a mismatch with the expected bytes. Binary mode stops Windows from translating line
// ends inside the tables.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProfileTool, WritesBothTablesAndASummary) {
  const auto dir = PathOf(::testing::TempDir()) / "nivar-profile-out" / "new";
  // Tables left by an earlier run would let the comparisons below pass by themselves. It also
  // means the tool has to create the output directory.
  std::filesystem::remove_all(dir);
  const ToolRun r = RunTool({"compile", kFixtures + "boiler.ods", "-o", TextOf(dir)});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Real Time 2, Service 1, Alarms 3, Parameters 4"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Data Logger 3 entries"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("3 languages, 5 strings per language, 726 bytes, 2 chunks"),
            std::string::npos)
      << r.output;

  // The expected bytes come from the same compiler called in this process, so the test holds the
  // tool to what the library yields, not to a fixed image. CompileLanguage is given no workbook
  // and works from what Compile left in the object, so the order matters.
  LoadMyProfile c;
  Bytes profile;
  Bytes language;
  std::string message;
  ASSERT_TRUE(c.Compile(kFixtures + "boiler.ods", &profile, &message));
  ASSERT_TRUE(c.CompileLanguage(&language, &message));
  EXPECT_EQ(ReadFile(dir / "profile.bin"), profile);
  EXPECT_EQ(ReadFile(dir / "language.bin"), language);
}

TEST(ProfileTool, FailuresPrintTheWizardsMessage) {
  const auto dir = PathOf(::testing::TempDir()) / "nivar-profile-fail";
  std::filesystem::remove_all(dir);
  ToolRun r = RunTool({"compile", kFixtures + "fraction.xlsx", "-o", TextOf(dir)});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can match at the start alone, which makes this a prefix test: nothing
  // may be printed ahead of the message, on stdout or stderr.
  EXPECT_EQ(r.output.rfind(std::string(kFileErrorMessage) + "\n", 0), 0u) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "profile.bin"));

  r = RunTool({"compile", kFixtures + "missing.xlsx", "-o", TextOf(dir)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Cannot read the workbook"), std::string::npos) << r.output;

  // Status 2 is for a command line that cannot be used, here no arguments and then a missing -o;
  // status 1 is for a workbook that fails.
  EXPECT_EQ(RunTool({}).status, 2);
  EXPECT_EQ(RunTool({"compile", kFixtures + "boiler.ods"}).status, 2);
  r = RunTool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("compile WORKBOOK -o DIR"), std::string::npos);
}

/// A copy of `fixture` at `path` whose sheet "Language" is renamed, so the
/// profile sheets compile and the language table cannot.
void WriteWithoutLanguageSheet(const std::string& fixture, const std::string& path) {
  // The edit below rewrites the archive in place, so it is done on a copy and the fixture stays as
  // it is. Overwriting lets a second run succeed.
  std::filesystem::copy_file(PathOf(fixture), PathOf(path),
                             std::filesystem::copy_options::overwrite_existing);
  int error = 0;
  zip_t* za = zip_open(path.c_str(), 0, &error);
  // A failed ASSERT leaves this function but not the test that called it, so callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(za, nullptr);
  const zip_int64_t index = zip_name_locate(za, "xl/workbook.xml", 0);
  ASSERT_GE(index, 0);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st), 0);
  std::string book(st.size, '\0');
  zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(zip_fread(f, book.data(), book.size()), static_cast<zip_int64_t>(book.size()));
  zip_fclose(f);
  const auto at = book.find("name=\"Language\"");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of name="Language" with its quotes. The new text has 13 characters, so the
  // part shrinks by two and the source below takes its size after the replacement.
  book.replace(at, 15, "name=\"Lingua\"");
  // The last argument, 0, leaves the buffer with us. libzip reads it when zip_close writes the
  // archive, so `book` must stay alive and unchanged until then.
  zip_source_t* src = zip_source_buffer(za, book.data(), book.size(), 0);
  ASSERT_EQ(zip_file_replace(za, static_cast<zip_uint64_t>(index), src, 0), 0);
  ASSERT_EQ(zip_close(za), 0);
}

TEST(ProfileTool, ALanguageFailureStillWritesTheProfileTable) {
  const auto dir = PathOf(::testing::TempDir()) / "nivar-profile-language";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string workbook = TextOf(dir / "no_language.xlsx");
  ASSERT_NO_FATAL_FAILURE(WriteWithoutLanguageSheet(kFixtures + "boiler.xlsx", workbook));
  // A language table from an earlier run must not stay beside the new profile.
  std::filesystem::create_directories(dir / "out");
  // The temporary stream is closed at the end of this statement, so the stale file is on disk
  // before the tool starts.
  std::ofstream(dir / "out" / "language.bin", std::ios::binary) << "stale";

  const ToolRun r = RunTool({"compile", workbook, "-o", TextOf(dir / "out")});
  EXPECT_EQ(r.status, 1) << r.output;

  LoadMyProfile c;
  Bytes profile;
  std::string message;
  // Shows that the altered workbook still compiles as a profile, so the status of 1 above comes
  // from the language table.
  ASSERT_TRUE(c.Compile(workbook, &profile, &message)) << message;
  EXPECT_EQ(ReadFile(dir / "out" / "profile.bin"), profile);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "language.bin"));
  EXPECT_NE(r.output.find("Real Time 2, Service 1, Alarms 3, Parameters 4"), std::string::npos)
      << r.output;
  // The failure is told once, not once as the message and again as the detail.
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Each search starts one past the last hit, which guarantees progress and ends the loop at
    // npos.
    for (auto at = r.output.find(what); at != std::string::npos; at = r.output.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("Cannot read the language texts"), 1u) << r.output;
  EXPECT_EQ(count("no sheet \"Language\""), 1u) << r.output;
}

}  // namespace
}  // namespace nivar
