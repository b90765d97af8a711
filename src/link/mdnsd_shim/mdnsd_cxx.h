#pragma once
/// libmdnsd for C++ code: the browser and the simulator's announcer include
/// this instead of <libmdnsd/mdnsd.h>.
///
/// The library is C and its headers name struct members `class`, a C++
/// keyword. Every system header they pull in is included first, so the
/// rename below touches libmdnsd's own declarations only; the members keep
/// their layout and are reached as `class_`.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdbool.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>

#include <mutex>

extern "C" {
#define class class_
#include <libmdnsd/mdnsd.h>
#undef class
}

namespace nivar {

/// libmdnsd keeps its working buffers in static storage that every instance
/// shares, so two instances in one process (the wizard's browse and the
/// simulated gateway's announcement in the demo and the tests) must never be
/// inside the library at once: every call into it holds this lock.
inline std::mutex& MdnsdMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace nivar
