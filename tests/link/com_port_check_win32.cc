// nivar-com-port-check COMn: the USB link's Windows serial path on a real COM
// port, at the gateway's 115200 baud: opens the port as the wizard does, runs
// the start-up reads in their order, then one write that changes nothing
// (the plant login written back as it was read). For a PC with a gateway, or
// Wine with a COM port mapped to the simulator's pseudo-terminal. Wine 8
// rewrites $WINEPREFIX/dosdevices/comN at each start from /dev/ttyS*, so map
// the port in its registry instead:
//   wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d /dev/pts/N /f
//   wineserver -k
// Prints each exchange's command, size, time and whether it parsed, never a
// reply's text (the plant reply holds the password). Exit status 0 when
// every step worked, 1 when one failed, 2 for a wrong command line. Windows
// only.

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "link/usb_link.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"

namespace {

bool Report(const char* what, int cmd, const std::string& reply,
            std::chrono::steady_clock::duration took) {
  // The controller list is a run of messages on one line, read as the
  // snapshot reads it.
  const bool arg =
      cmd == 11 ? nivar::JsonDecodeChunk(reply).has_value() : nivar::ReadArg(reply).has_value();
  std::cout << what << " cmd " << cmd << ": " << reply.size() << " bytes in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
            << (arg ? "parsed" : "DOES NOT PARSE") << std::endl;
  return arg;
}

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  const std::vector<std::string> args = nivar::ProgramArguments(argc, argv);
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::cerr << "usage: nivar-com-port-check COMn\n";
    return 2;
  }
  const std::string port = args[0];
  nivar::UsbLink link(
      [](const std::string& m) { std::cerr << "fatal: " << m << std::endl; },
      [](const std::string& line) { std::cerr << "console: " << line << std::endl; });
  // The port as the system's list would show a gateway's.
  if (!link.InitSerial([&port] {
        return std::vector<nivar::SerialPortInfo>{{port, "checked", "USB VID:PID=0483:5740"}};
      })) {
    const auto problem = link.port_problem();
    std::cerr << "cannot open " << port << ": " << (problem ? problem->message : "no reason")
              << std::endl;
    return 1;
  }
  std::cout << "opened " << link.port_name() << " at " << nivar::UsbLink::kBaudRate << " baud"
            << std::endl;
  bool ok = true;
  nivar::StartupTexts texts;
  try {
    for (const nivar::StartupRead& read : nivar::kUsbStartupReads) {
      const auto start = std::chrono::steady_clock::now();
      texts.*read.reply = link.ReadLineUSB(nivar::FrameRequest(read.message));
      ok &= Report("read", read.cmd, texts.*read.reply, std::chrono::steady_clock::now() - start);
    }
    const auto plant = nivar::ReadArg(texts.Jcmd19Ln);
    if (!plant || !plant->contains("plant_name") || !plant->contains("plant_password")) {
      std::cerr << "the plant reply has no login to write back" << std::endl;
      return 1;
    }
    const std::string write = nivar::WriteWire(nivar::Cmd33(
        (*plant)["plant_name"].get<std::string>(), (*plant)["plant_password"].get<std::string>()));
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = link.WriteCmd(write);
    ok &= Report("write", 33, reply, std::chrono::steady_clock::now() - start);
  } catch (const std::exception& e) {
    std::cerr << "failed: " << e.what() << std::endl;
    return 1;
  }
  std::cout << (ok ? "all exchanges worked" : "an exchange failed") << std::endl;
  return ok ? 0 : 1;
}
