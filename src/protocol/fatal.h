#pragma once
/// How the link reports what it cannot recover from.
///
/// An unrecoverable link failure ("Fatal Error 1", "Fatal Error 2") goes to
/// the application's fatal hook, which shows the error and ends the process.
/// The link does not return to its caller after that: if the hook does return
/// (as it does in tests, or while the application is already closing), the
/// failure is thrown as FatalError so no caller goes on with a bad reply.

#include <functional>
#include <stdexcept>
#include <string>

// Everything that takes a fatal hook also takes a console sink.
#include "protocol/console.h"

namespace nivar {

using FatalHook = std::function<void(const std::string& message)>;

/// "Fatal Error 1" or "Fatal Error 2", thrown once the fatal hook has returned;
/// callers let it through to the application's exit.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Raised by WriteCmd when neither the USB port nor a network link is there.
struct NoLinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void RaiseFatal(const FatalHook& hook, const std::string& message) {
  if (hook) hook(message);
  throw FatalError(message);
}

}  // namespace nivar
