// The interfaces on Windows, from GetAdaptersAddresses; and Winsock's start
// and error texts for the other Windows files of the library.

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock: iphlpapi.h needs its types.
#include <iphlpapi.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "mdns/interfaces.h"
#include "mdns/winsock_win32.h"
#include "protocol/ipv4.h"
#include "protocol/wide_text.h"

namespace nivar::mdns {
namespace {

// The list rarely needs more; the system says how much when it does, and an
// interface that comes between the two calls costs one more try.
constexpr ULONG kFirstListSize = 16 * 1024;
constexpr int kListTries = 3;

std::uint32_t HostOrder(const SOCKADDR* a) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
}

std::uint32_t PrefixMask(unsigned length) {
  if (length == 0) return 0;
  if (length >= 32) return ~0u;
  return ~0u << (32 - length);
}

// Every adapter with its IPv4 addresses, in the system's order, held in
// `buffer`; null when there are none, or with the reason in `err` when the
// list cannot be read.
const IP_ADAPTER_ADDRESSES* ReadAdapters(std::unique_ptr<unsigned char[]>* buffer,
                                         std::string* err) {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = kFirstListSize;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < kListTries && result == ERROR_BUFFER_OVERFLOW; ++i) {
    *buffer = std::make_unique<unsigned char[]>(size);
    result = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->get()), &size);
  }
  if (result == ERROR_NO_DATA) return nullptr;  // no interface at all
  if (result != NO_ERROR) {
    if (err) *err = "cannot list the network interfaces: " + SystemError(result);
    return nullptr;
  }
  return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer->get());
}

}  // namespace

std::string StartWinsock() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result == 0) return {};
  return "Windows sockets cannot start: " + SystemError(static_cast<unsigned long>(result));
}

std::string SystemError(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                            words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  if (words.empty()) return "error " + std::to_string(code);
  return Utf8Of(words);
}

std::vector<Interface> MulticastInterfaces(std::optional<std::uint32_t> only_address,
                                           std::string* err) {
  std::vector<Interface> found;
  std::unique_ptr<unsigned char[]> buffer;
  const IP_ADAPTER_ADDRESSES* list = ReadAdapters(&buffer, err);
  for (auto* a = list; a; a = a->Next) {
    // Up means with a carrier too (a cable not yet plugged in is down): the
    // interface is taken up when it comes. A tunnel without multicast cannot
    // carry the group.
    if (a->OperStatus != IfOperStatusUp || (a->Flags & IP_ADAPTER_NO_MULTICAST) || a->IfIndex == 0)
      continue;
    const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const std::uint32_t address = HostOrder(u->Address.lpSockaddr);
      if (only_address && address != *only_address) {
        // A loopback holds every address of its subnet (127.0.0.2 as well
        // as 127.0.0.1).
        const std::uint32_t mask = PrefixMask(u->OnLinkPrefixLength);
        if (!loopback || (address & mask) != (*only_address & mask)) continue;
      }
      const bool listed = std::any_of(found.begin(), found.end(),
                                      [&](const Interface& f) { return f.index == a->IfIndex; });
      if (!listed) {
        const std::string name =
            a->FriendlyName ? Utf8Of(a->FriendlyName) : std::string(a->AdapterName);
        found.push_back({static_cast<unsigned>(a->IfIndex), name, address});
      }
      break;  // one entry per interface: its first address (that fits)
    }
  }
  return found;
}

std::optional<std::uint32_t> AddressHere(const std::string& dotted, std::string* err) {
  if (std::string why = StartWinsock(); !why.empty()) {
    *err = why;
    return std::nullopt;
  }
  in_addr ip{};
  if (::inet_pton(AF_INET, dotted.c_str(), &ip) != 1 || ip.s_addr == htonl(INADDR_ANY)) {
    *err = "\"" + dotted + "\" is not an IPv4 address of one interface";
    return std::nullopt;
  }
  const std::uint32_t address = ntohl(ip.s_addr);
  // Held by an adapter, whether up or not yet: looked up rather than bound
  // to, as some systems let a socket bind to any address. A loopback holds
  // its whole subnet.
  std::string list_error;
  std::unique_ptr<unsigned char[]> buffer;
  for (auto* a = ReadAdapters(&buffer, &list_error); a; a = a->Next) {
    const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const std::uint32_t held = HostOrder(u->Address.lpSockaddr);
      const std::uint32_t mask = PrefixMask(u->OnLinkPrefixLength);
      if (held == address || (loopback && (held & mask) == (address & mask))) return address;
    }
  }
  *err = DottedQuad(address) + " is not an address here" +
         (list_error.empty() ? std::string() : " (" + list_error + ")");
  return std::nullopt;
}

}  // namespace nivar::mdns
