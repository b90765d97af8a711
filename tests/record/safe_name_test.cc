// Names from the gateway as one safe file-name component.

#include "record/safe_name.h"

#include <gtest/gtest.h>

#include <string>

namespace nivar {
namespace {

TEST(SafeName, Table) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"NV-GW-000123", 48, "NV-GW-000123"},
      {"Café Central", 48, "Caf_Central"},  // é and the blank: one '_'
      {"東京 本店", 48, "unnamed"},         // nothing but non-ASCII
      {"Bar \xF0\x9F\x8D\xBA 7", 48, "Bar_7"},
      {"a/b\\c", 48, "a_b_c"},
      {"..", 48, "unnamed"},
      {".", 48, "unnamed"},
      {"../../etc/passwd", 48, "etc_passwd"},
      {".hidden", 48, "hidden"},
      {"-rf", 48, "rf"},
      {"name.", 48, "name"},  // Windows drops trailing dots
      {"v1.2", 48, "v1.2"},
      {std::string("a\0b", 3), 48, "a_b"},
      {"tab\there\nnew\x7F", 48, "tab_here_new"},
      {"a  //  b", 48, "a_b"},
      {"__x__", 48, "x"},
      {"\xFF\xFE bad bytes", 48, "bad_bytes"},
      {"", 48, "unnamed"},
      {"   ", 48, "unnamed"},
      {std::string(100, 'x'), 48, std::string(48, 'x')},
      // A cut that ends on a '_' or '.' is trimmed again.
      {"abc def", 4, "abc"},
      {"abc.def", 4, "abc"},
      {"Café", 3, "Caf"},
      {"x", 0, "unnamed"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.in, c.max), c.out) << c.in;
}

TEST(SafeName, DefaultCap) { EXPECT_EQ(SafeName(std::string(300, 'a')).size(), 48u); }

}  // namespace
}  // namespace nivar
