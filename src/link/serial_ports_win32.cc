// The serial ports on Windows, from the device tree: every present device of
// the ports class whose "PortName" is a COM port, with its friendly name and,
// when its device id carries them, its USB ids in the hardware-id text the
// Linux list gives ("USB VID:PID=0483:5740"), so that the gateway's ports
// are chosen alike.

#include <windows.h>
// After windows.h: the device class GUIDs are defined here, not linked.
#include <initguid.h>
//
#include <devguid.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "link/port_ids.h"
#include "link/usb_link.h"
#include "protocol/wide_text.h"

namespace nivar {

namespace {

std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[256] = {};
  DWORD type = 0, size = sizeof name - sizeof name[0];
  const LSTATUS status =
      RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::wstring(name, wcsnlen(name, size / sizeof name[0]));
}

// A string property, or the strings of a list property, of `device`.
std::vector<std::wstring> Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<wchar_t> buf(2048, L'\0');
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(
          set, &device, property, &type, reinterpret_cast<BYTE*>(buf.data()),
          static_cast<DWORD>((buf.size() - 2) * sizeof buf[0]), nullptr)) {
    return {};
  }
  std::vector<std::wstring> out;
  if (type == REG_SZ) {
    out.emplace_back(buf.data());
  } else if (type == REG_MULTI_SZ) {
    for (const wchar_t* p = buf.data(); *p; p += wcslen(p) + 1) out.emplace_back(p);
  }
  return out;
}

std::optional<UsbIds> IdsOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<wchar_t> buf(1024, L'\0');
  if (SetupDiGetDeviceInstanceIdW(set, &device, buf.data(), static_cast<DWORD>(buf.size() - 1),
                                  nullptr)) {
    if (auto ids = ParseWindowsHardwareId(Utf8Of(buf.data()))) return ids;
  }
  for (const std::wstring& id : Property(set, device, SPDRP_HARDWAREID))
    if (auto ids = ParseWindowsHardwareId(Utf8Of(id))) return ids;
  return std::nullopt;
}

bool IsComPort(const std::wstring& name) {
  return name.size() > 3 && (name[0] == L'C' || name[0] == L'c') &&
         (name[1] == L'O' || name[1] == L'o') && (name[2] == L'M' || name[2] == L'm');
}

}  // namespace

std::vector<SerialPortInfo> EnumerateSerialPorts() {
  std::vector<SerialPortInfo> out;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const std::wstring name = PortNameOf(set, device);
    if (!IsComPort(name)) continue;  // a printer port, or no port at all
    SerialPortInfo info;
    info.device = Utf8Of(name);
    if (const auto friendly = Property(set, device, SPDRP_FRIENDLYNAME); !friendly.empty())
      info.description = Utf8Of(friendly.front());
    info.hwid = "n/a";
    if (const auto ids = IdsOf(set, device)) info.hwid = UsbHardwareId(ids->vid, ids->pid, "", "");
    out.push_back(std::move(info));
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

}  // namespace nivar
