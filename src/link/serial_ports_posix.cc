// The serial ports on Linux, as libserialport lists them (it reads sysfs).

#include <libserialport.h>

#include <string>
#include <vector>

#include "link/usb_link.h"

namespace nivar {

// Walks libserialport's null-terminated list and copies each port's texts into a SerialPortInfo
// before the list is freed; a failed listing gives an empty result. USB ports get the hardware-id
// text that IsGatewayPort searches, others keep "n/a".
std::vector<SerialPortInfo> EnumerateSerialPorts() {
  std::vector<SerialPortInfo> out;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return out;
  for (sp_port** p = ports; *p; ++p) {
    SerialPortInfo info;
    info.device = sp_get_port_name(*p);
    if (const char* d = sp_get_port_description(*p)) info.description = d;
    info.hwid = "n/a";
    int vid = 0, pid = 0;
    if (sp_get_port_transport(*p) == SP_TRANSPORT_USB &&
        sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
      const char* serial = sp_get_port_usb_serial(*p);
      int bus = 0, address = 0;
      std::string location;
      // Bus 1, address 4 gives "1-4"; without them UsbHardwareId omits LOCATION.
      if (sp_get_port_usb_bus_address(*p, &bus, &address) == SP_OK)
        location = std::to_string(bus) + "-" + std::to_string(address);
      // A null serial must become "", since no string_view can be built from null.
      info.hwid = UsbHardwareId(vid, pid, serial ? serial : "", location);
    }
    out.push_back(std::move(info));
  }
  sp_free_port_list(ports);
  return out;
}

}  // namespace nivar
