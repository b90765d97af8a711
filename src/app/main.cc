// The wizard: finds the gateway on USB, or shows the device selection page.
// It takes no command line, environment variables or settings files.

#include <iostream>

#include "app/app.h"
#include "app/console_log.h"
#include "app/stop_signals.h"

int main() {
  // A windowed program on Windows has no console: its lines go to
  // wizard.log in its data folder. Nothing changes on Linux.
  nivar::KeepConsoleInLog("wizard");
  // First: from here on Ctrl-C, a logout or a closed terminal ends the
  // wizard as a quit does, and the program ends with status 0 as then.
  nivar::StopSignals stop;
  // The USB reads run while Tk starts.
  auto usb = nivar::UsbStart::Begin({});
  std::string err;
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) {
    std::cerr << "nivar-wizard: " << err << std::endl;
    return 1;
  }
  {
    nivar::App app(*ui, {}, std::move(usb));
    stop.Attach([&app] { app.EndOnSignal(); });
    app.Run();
    stop.Detach();
  }
  return 0;
}
