// The wizard: finds the gateway on USB, or shows the device selection page.
// It takes no command line, environment variables or settings files.

#include <iostream>

#include "app/app.h"

int main() {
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
    app.Run();
  }
  return 0;
}
