#pragma once
/// A further network namespace joined to the current one by a veth pair:
/// a LAN segment of its own for a simulated gateway, so tests and
/// benchmarks can put gateways on two links that do not route to each
/// other and browse both from the namespace they started in.
///
/// The namespace lives on a thread of its own; work run there (`Run`)
/// opens its sockets and starts its threads inside it, and they stay there.
/// The links are made with `ip` (iproute2), which needs the right to make
/// interfaces in the current namespace: root, or root of a user namespace
/// of our own (see private_network.h).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nivar::sim {

class LinkedNetwork {
 public:
  /// Makes the next namespace of this process (number n, from 1) and its
  /// link: our end "nvl<n>a" with 10.77.<n>.1/24, its end "nvl<n>b" with
  /// 10.77.<n>.2/24, both up; multicast is on, as on any Ethernet link.
  /// Null, with the reason in `why`, when it cannot be made.
  static std::unique_ptr<LinkedNetwork> Create(std::string* why);

  /// Ends the namespace's thread. The namespace and the link go once the
  /// sockets and threads started in it have gone too.
  ~LinkedNetwork();
  LinkedNetwork(const LinkedNetwork&) = delete;
  LinkedNetwork& operator=(const LinkedNetwork&) = delete;

  /// Runs `work` on the namespace's thread and waits for it to finish.
  void Run(const std::function<void()>& work);

  const std::string& here() const { return here_; }            // our end's address
  const std::string& there() const { return there_; }          // the far end's address
  const std::string& interface() const { return interface_; }  // our end's name

 private:
  LinkedNetwork() = default;
  void Serve();

  std::string here_, there_, interface_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool ending_ = false;
  std::thread thread_;
};

/// Runs `ip` with `args` in the calling thread's namespace. Empty on
/// success, else why not.
std::string RunIp(const std::vector<std::string>& args);

}  // namespace nivar::sim
