// nivar-profile as a program: what it writes, prints and returns.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "profile/profile_table.h"

namespace nivar {
namespace {

const std::string kFixtures = std::string(NIVAR_SOURCE_DIR) + "/tests/profile/fixtures/";

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

ToolRun RunTool(const std::string& args) {
  ToolRun r;
  FILE* p = popen((std::string(NIVAR_PROFILE_TOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProfileTool, WritesBothTablesAndASummary) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "nivar-profile-out" / "new";
  std::filesystem::remove_all(dir);
  const ToolRun r = RunTool("compile " + kFixtures + "boiler.ods -o " + dir.string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Real Time 2, Service 1, Alarms 3, Parameters 4"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Data Logger 3 entries"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("3 languages, 5 strings per language, 726 bytes, 2 chunks"),
            std::string::npos)
      << r.output;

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
  const auto dir = std::filesystem::path(::testing::TempDir()) / "nivar-profile-fail";
  std::filesystem::remove_all(dir);
  ToolRun r = RunTool("compile " + kFixtures + "fraction.xlsx -o " + dir.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind(std::string(kFileErrorMessage) + "\n", 0), 0u) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "profile.bin"));

  r = RunTool("compile " + kFixtures + "missing.xlsx -o " + dir.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Cannot read the workbook"), std::string::npos) << r.output;

  EXPECT_EQ(RunTool("").status, 2);
  EXPECT_EQ(RunTool("compile " + kFixtures + "boiler.ods").status, 2);
  r = RunTool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("compile WORKBOOK -o DIR"), std::string::npos);
}

}  // namespace
}  // namespace nivar
