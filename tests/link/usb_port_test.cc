// Which serial port the USB link takes, on every system: the hardware-id
// text, the gateway's vendor ids, the name order, a Windows device id read
// for its ids, and a link without a port. The link against a gateway on a
// pseudo-terminal is usb_link_test.cc's (Linux only).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_ids.h"
#include "link/usb_link.h"
#include "protocol/protocol.h"

namespace nivar {
namespace {

constexpr const char* kGatewayHwid = "USB VID:PID=0483:5740 SER=207A3B6 LOCATION=1-1.4:1.0";

TEST(PortSelection, HardwareIdText) {
  EXPECT_EQ(UsbHardwareId(0x28e9, 0x018a, "", "1-2"), "USB VID:PID=28E9:018A LOCATION=1-2");
  EXPECT_EQ(UsbHardwareId(0x0483, 0x5740, "ABC", ""), "USB VID:PID=0483:5740 SER=ABC");
  struct Case {
    const char* hwid;
    bool gateway;
  };
  const Case cases[] = {
      {"USB VID:PID=28E9:018A", true},
      {"USB VID:PID=1234:0483", true},            // in the product id
      {"USB VID:PID=1234:5678 SER=X0483", true},  // in the serial number
      {"USB VID:PID=28e9:018a", false},           // the test is case-sensitive
      {"n/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGatewayPort({"p", "", c.hwid}), c.gateway) << c.hwid;
}

TEST(PortSelection, FirstMatchInNameOrderThenTheNext) {
  std::vector<std::string> console;
  UsbLink ser(nullptr, [&](const std::string& l) { console.push_back(l); });
  // Neither can be opened; the console shows the order in which they were tried.
  EXPECT_FALSE(ser.InitSerial([] {
    return std::vector<SerialPortInfo>{{"/nonexistent/COM7", "", kGatewayHwid},
                                       {"/nonexistent/COM10", "", kGatewayHwid},
                                       {"/nonexistent/COM1", "", "n/a"},
                                       {"/nonexistent/COM3", "", kGatewayHwid}};
  }));
  ASSERT_EQ(console.size(), 3u);
  EXPECT_NE(console[0].find("COM3"), std::string::npos);
  EXPECT_NE(console[1].find("COM7"), std::string::npos);
  EXPECT_NE(console[2].find("COM10"), std::string::npos);
  EXPECT_FALSE(ser.is_open());
  EXPECT_TRUE(PortNameLess("COM9", "COM10"));
  EXPECT_TRUE(PortNameLess("/dev/ttyACM2", "/dev/ttyACM10"));
  EXPECT_FALSE(PortNameLess("COM3", "COM3"));
}

TEST(PortSelection, WindowsDeviceIdsGiveTheirUsbIds) {
  struct Case {
    const char* id;
    std::optional<UsbIds> ids;
  };
  const Case cases[] = {
      // A device instance id, as the ports class lists it.
      {"USB\\VID_0483&PID_5740\\6&2A9B1C&0&1", UsbIds{0x0483, 0x5740}},
      // Without the instance part, and in lower case.
      {"USB\\VID_28E9&PID_018A", UsbIds{0x28E9, 0x018A}},
      {"usb\\vid_28e9&pid_018a\\5&1f3a", UsbIds{0x28E9, 0x018A}},
      // A hardware id with the revision, and a composite device's interface.
      {"USB\\VID_0483&PID_5740&REV_0200", UsbIds{0x0483, 0x5740}},
      {"USB\\VID_0483&PID_5740&MI_00\\7&3B0C&0&0000", UsbIds{0x0483, 0x5740}},
      // An FTDI adapter under its driver's enumerator: '+' between fields.
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", UsbIds{0x0403, 0x6001}},
      // Ids only in the instance part are not the device's.
      {"ROOT\\PORTS\\VID_0483&PID_5740", std::nullopt},
      // Not a USB device, or its ids malformed.
      {"ACPI\\PNP0501\\1", std::nullopt},
      {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001005D_PID&A013\\8&1", std::nullopt},
      {"USB\\VID_0483", std::nullopt},
      {"USB\\VID_048&PID_5740", std::nullopt},
      {"USB\\VID_04831&PID_5740", std::nullopt},
      {"USB\\VID_04G3&PID_5740", std::nullopt},
      {"USB\\XVID_0483&PID_5740", std::nullopt},
      {"VID_0483&PID_5740", std::nullopt},  // no enumerator
      {"\\VID_0483&PID_5740", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowsHardwareId(c.id), c.ids) << c.id;
  // What the port list then shows is the text the gateway's ids are found in.
  const auto ids = ParseWindowsHardwareId("USB\\VID_0483&PID_5740\\6&2A9B1C&0&1");
  ASSERT_TRUE(ids);
  EXPECT_TRUE(IsGatewayPort({"COM3", "", UsbHardwareId(ids->vid, ids->pid, "", "")}));
}

TEST(WriteCmd, WithoutAnOpenPortFailsClearly) {
  // The network way is the App's choice when no port opens (see
  // link_test.cc and the shell's tests); a closed USB link never falls back.
  UsbLink link;
  EXPECT_THROW(link.WriteCmd(kCmd19), NoLinkError);
  EXPECT_THROW(link.ReadControllerList(), NoLinkError);
  EXPECT_THROW(link.ReadLineUSB(FrameRequest(kCmd30)), NoLinkError);
}

}  // namespace
}  // namespace nivar
