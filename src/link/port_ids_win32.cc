// A COM port's USB ids from Windows' device tree: the device of the ports
// class whose "PortName" is the port, read through its device instance id
// and, failing that, its hardware ids.

#include <windows.h>
// After windows.h: the device class GUIDs are defined here, not linked.
#include <initguid.h>
//
#include <devguid.h>
#include <setupapi.h>

#include <string_view>
#include <vector>

#include "link/port_ids.h"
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

std::optional<UsbIds> IdsOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<wchar_t> buf(1024, L'\0');
  DWORD needed = 0;
  if (SetupDiGetDeviceInstanceIdW(set, &device, buf.data(), static_cast<DWORD>(buf.size() - 1),
                                  &needed)) {
    if (auto ids = ParseWindowsHardwareId(Utf8Of(buf.data()))) return ids;
  }
  // The hardware ids: a list of strings ended by an empty one.
  std::fill(buf.begin(), buf.end(), L'\0');
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(
          set, &device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(buf.data()),
          static_cast<DWORD>((buf.size() - 2) * sizeof buf[0]), nullptr) ||
      type != REG_MULTI_SZ) {
    return std::nullopt;
  }
  for (const wchar_t* p = buf.data(); *p; p += wcslen(p) + 1)
    if (auto ids = ParseWindowsHardwareId(Utf8Of(p))) return ids;
  return std::nullopt;
}

}  // namespace

std::optional<UsbIds> SystemUsbIds(const std::string& port) {
  std::string_view name = port;
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  const std::wstring wanted = WideOf(name);
  if (wanted.empty()) return std::nullopt;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<UsbIds> found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const std::wstring own = PortNameOf(set, device);
    if (own.empty() || CompareStringOrdinal(own.data(), static_cast<int>(own.size()), wanted.data(),
                                            static_cast<int>(wanted.size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    found = IdsOf(set, device);
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace nivar
