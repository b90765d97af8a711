// How the selection page words what is going on: the USB way, the browse of
// the local network, and an address typed that is not one.

#include "pages/select_status.h"

#include <gtest/gtest.h>

#include <string>

namespace nivar {
namespace {

// How the selection page words what is going on.
TEST(SelectStatusTest, SaysWhatIsSearchedOrWhyNotInPlainWords) {
  EXPECT_EQ(UsbStatusText(""), "No gateway on USB.");
  EXPECT_EQ(UsbStatusText("/dev/ttyACM0, the gateway's port, is in use by another program."),
            "/dev/ttyACM0, the gateway's port, is in use by another program.");

  struct Case {
    BrowseStatus status;
    const char* text;
  };
  const Case cases[] = {
      {{{}, ""}, "Searching the local network."},
      {{{"all interfaces"}, ""}, "Searching the local network on all interfaces."},
      {{{"eth0 (192.168.1.5)", "wlan0 (10.0.0.4)"}, ""},
       "Searching the local network on eth0 (192.168.1.5) and wlan0 (10.0.0.4)."},
      {{{"a (1.1.1.1)", "b (2.2.2.2)", "c (3.3.3.3)", "d (4.4.4.4)", "e (5.5.5.5)", "f (6.6.6.6)"},
        ""},
       "Searching the local network on a (1.1.1.1), b (2.2.2.2), c (3.3.3.3), d (4.4.4.4) and 2 "
       "more."},
      // A problem wins over whatever interfaces are named with it.
      {{{"eth0 (192.168.1.5)"}, "No network connection with multicast is up."},
       "The local network cannot be searched: no network connection with multicast is up."},
  };
  for (const Case& c : cases) EXPECT_EQ(LanStatusText(c.status), c.text);
}

TEST(SelectStatusTest, TheSystemsReasonsBecomeTheInstallersWords) {
  struct Case {
    const char* why;
    const char* text;
  };
  const Case cases[] = {
      {"mDNS socket on port 5353: No such device",
       "The local network cannot be searched: no network connection is up."},
      {"sendto: Network is unreachable",
       "The local network cannot be searched: no network connection is up."},
      {"mDNS socket: Permission denied",
       "The local network cannot be searched: the system does not let the wizard use the "
       "network."},
      {"mDNS socket on port 5353: Address already in use",
       "The local network cannot be searched: another program holds the network port the "
       "search needs."},
      {"eventfd: Too many open files",
       "The local network cannot be searched: too many open files."},
      {"IPv4 is switched off.", "The local network cannot be searched: IPv4 is switched off."},
      // Windows' own words.
      {"mDNS socket on port 5353: A socket operation encountered a dead network.",
       "The local network cannot be searched: a socket operation encountered a dead network."},
      {"", "The local network cannot be searched: the search could not start."},
  };
  for (const Case& c : cases) EXPECT_EQ(LanProblemText(c.why), c.text) << c.why;
}

TEST(SelectStatusTest, AnInvalidAddressIsQuotedAsTypedWithinBounds) {
  EXPECT_EQ(InvalidAddressText(" 192.168.1.300 "),
            "\"192.168.1.300\" is not a valid address. Type an IPv4 address such as "
            "192.168.1.20, or 192.168.1.20:8080.");
  // A pasted page is cut, and never inside a character.
  const std::string long_text = std::string(39, 'x') + "é" + std::string(100, 'y');
  const std::string text = InvalidAddressText(long_text);
  EXPECT_EQ(text.substr(0, 44), "\"" + std::string(39, 'x') + "...\"");
}

}  // namespace
}  // namespace nivar
