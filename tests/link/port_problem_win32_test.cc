// Why a COM port would not open, in Windows' terms: a refused open is a port
// that another program has, and says what to do; anything else gives the
// system's own sentence. Windows only.

#include <gtest/gtest.h>
#include <windows.h>

#include "link/port_problem.h"

namespace nivar {
namespace {

TEST(PortProblems, WindowsCodesSayWhatWentWrongAndWhatToDo) {
  const std::string in_use =
      "COM3, the gateway's port, is in use by another program: Windows lets one program at a "
      "time use a serial port. Close the program that has it open (a serial terminal, a second "
      "wizard or another tool for the gateway), then try again.";
  for (const int error :
       {int{ERROR_ACCESS_DENIED}, int{ERROR_SHARING_VIOLATION}, int{ERROR_BUSY}}) {
    const PortProblem p = DescribePortProblem("COM3", error);
    EXPECT_EQ(p.device, "COM3");
    EXPECT_EQ(p.message, in_use) << error;
  }
  // Windows' own sentence, on one line and ended once.
  for (const int error : {int{ERROR_FILE_NOT_FOUND}, int{ERROR_GEN_FAILURE}, 0x7FFF0001}) {
    const std::string m = DescribePortProblem("COM12", error).message;
    const std::string head = "Cannot open COM12, the gateway's port: ";
    ASSERT_EQ(m.rfind(head, 0), 0u) << m;
    EXPECT_GT(m.size(), head.size() + 1) << m;
    EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.back(), '.');
    EXPECT_NE(m[m.size() - 2], '.') << m;
  }
  EXPECT_TRUE(FindPortHolders("COM3").empty());
}

}  // namespace
}  // namespace nivar
