#pragma once
/// A network namespace of the process's own, for the simulated gateway's
/// network way: the announcement and the wizard's browse meet on a loopback
/// that carries multicast and reach nothing of the PC's real network. The
/// demo's --network mode, the network tests and the network benchmark use
/// it.
///
/// Threads started after the move share the namespace; call it on the
/// first thread, before any other starts. Linux only: on Windows, which has
/// no network namespaces, both calls say so (private_network_win32.cc).

#include <string>

namespace nivar::sim {

/// Brings the current namespace's loopback up with multicast on and routes
/// 224.0.0.0/4 through it. Empty on success, else why not.
std::string LoopbackWithMulticast();

/// Moves the process into a fresh network namespace, once: as root directly,
/// otherwise through a user namespace where the system allows unprivileged
/// ones; then sets up its loopback. Empty on success, else why not (a test
/// skips with that reason).
std::string EnterPrivateNetwork();

}  // namespace nivar::sim
