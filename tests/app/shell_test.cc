// Start-up, navigation and the exits.

#include "app_fixture.h"

namespace nivar::testing {
namespace {

using Shell = AppFixture;

TEST_F(Shell, StartsOnThePlantPage) {
  EXPECT_EQ(Call({"wm", "title", "."}), "NIVAR V1091R03");
  EXPECT_EQ(Call({"wm", "geometry", "."}).substr(0, 7), "305x690");
}

}  // namespace
}  // namespace nivar::testing
