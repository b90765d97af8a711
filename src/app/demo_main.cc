// nivar-demo: the wizard against a simulated gateway, without hardware. The
// simulator serves a pseudo-terminal and the wizard's port list shows it as a
// gateway's USB port, so the wizard starts exactly as it does with a gateway
// on USB.

#include <cstring>
#include <iostream>

#include "app/app.h"
#include "sim/pty_server.h"

namespace {

constexpr const char* kUsage =
    "usage: nivar-demo [STATE.json]\n"
    "Runs the wizard against a simulated gateway on a pseudo-terminal.\n"
    "STATE.json is a simulator state file (see sim/examples/); without it the\n"
    "small example gateway is used. Needs a display (DISPLAY); without one run\n"
    "it under xvfb-run. Every request the gateway receives is printed.\n";

}  // namespace

namespace nivar::sim {
extern const std::string_view kDefaultState;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))) {
    std::cout << kUsage;
    return argc > 2 ? 2 : 0;
  }
  std::string err;
  std::optional<nivar::sim::GatewayModel> model =
      argc == 2 ? nivar::sim::GatewayModel::FromFile(argv[1], &err)
                : nivar::sim::GatewayModel::FromJson(
                      nivar::Json::parse(nivar::sim::kDefaultState), &err);
  if (!model) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  nivar::sim::PtyServer server(*model);
  if (!server.Start(&err)) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  server.SetLogFile("/dev/stdout");
  nivar::App::Options options;
  const std::string path = server.pty_path();
  options.enumerate = [path] {
    return std::vector<nivar::SerialPortInfo>{
        {path, "Nivar gateway (simulated)", "USB VID:PID=0483:5740 SER=DEMO LOCATION=1-1:1.0"}};
  };
  // As the wizard does: the USB reads run while Tk starts.
  auto usb = nivar::UsbStart::Begin(options);
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  {
    nivar::App app(*ui, options, std::move(usb));
    app.Run();
  }
  server.Stop();
  return 0;
}
