/*
 * Makes a network namespace on a worker thread and joins it to the caller's by a veth pair, set up
 * by running the `ip` program. The worker enters its namespace, hands back its thread id, then
 * takes work from a queue until told to end. The far end is configured through that queue, because
 * `ip` acts on the namespace of the thread that starts it. One mutex guards the queue and the
 * ending flag, which the destructor sets before it joins the worker.
 */
#include "sim/linked_network.h"

#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>

extern char** environ;

namespace nivar::sim {
namespace {

constexpr int kMaxNetworks = 250;  // the third byte of 10.77.n.0/24

}  // namespace

std::string RunIp(const std::vector<std::string>& args) {
  std::vector<std::string> words{"ip"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string command;
  for (const std::string& w : words) command += (command.empty() ? "" : " ") + w;

  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so the text is made from rc.
  if (const int rc = ::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ); rc != 0)
    return "cannot run ip (iproute2): " + std::string(std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return "waiting for ip: " + std::string(std::strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "\"" + command + "\" failed";
  return {};
}

std::unique_ptr<LinkedNetwork> LinkedNetwork::Create(std::string* why) {
  static std::atomic<int> made{0};
  // A failed attempt uses up its number too, so no two networks of this process share names or
  // addresses.
  const int n = ++made;
  if (n > kMaxNetworks) {
    *why = "no more linked networks in this process";
    return nullptr;
  }
  std::unique_ptr<LinkedNetwork> net(new LinkedNetwork);
  const std::string prefix = "10.77." + std::to_string(n) + ".";
  net->here_ = prefix + "1";
  net->there_ = prefix + "2";
  net->interface_ = "nvl" + std::to_string(n) + "a";
  const std::string far_end = "nvl" + std::to_string(n) + "b";

  // The thread leaves for a namespace of its own and says which thread it
  // is, so the far end of the link can be put there.
  std::promise<std::string> entered;
  pid_t tid = 0;
  net->thread_ = std::thread([&net_ref = *net, &entered, &tid] {
    if (::unshare(CLONE_NEWNET) != 0) {
      entered.set_value(std::string("cannot make a network namespace: ") + std::strerror(errno));
      return;
    }
    // Written before set_value, so the creating thread reads the finished tid once get returns.
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    entered.set_value({});
    net_ref.Serve();
  });
  if (std::string e = entered.get_future().get(); !e.empty()) {
    net->thread_.join();
    *why = e;
    return nullptr;
  }

  std::string e = RunIp({"link", "add", net->interface_, "type", "veth", "peer", "name", far_end,
                         "netns", std::to_string(tid)});
  if (e.empty()) e = RunIp({"addr", "add", net->here_ + "/24", "dev", net->interface_});
  if (e.empty()) e = RunIp({"link", "set", net->interface_, "up", "multicast", "on"});
  if (e.empty()) {
    net->Run([&] {
      e = RunIp({"addr", "add", net->there_ + "/24", "dev", far_end});
      if (e.empty()) e = RunIp({"link", "set", far_end, "up", "multicast", "on"});
      // A new network namespace starts with its loopback interface down.
      if (e.empty()) e = RunIp({"link", "set", "lo", "up"});
    });
  }
  if (!e.empty()) {
    *why = e;
    return nullptr;
  }
  return net;
}

LinkedNetwork::~LinkedNetwork() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Must not be called from work already running on this thread, which would then wait for itself.
// The queued lambda refers to `work` and `done` on this stack, so the call has to block until it
// has run.
void LinkedNetwork::Run(const std::function<void()>& work) {
  std::promise<void> done;
  {
    std::lock_guard lock(mu_);
    work_.push_back([&] {
      work();
      done.set_value();
    });
  }
  cv_.notify_all();
  done.get_future().wait();
}

void LinkedNetwork::Serve() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return ending_ || !work_.empty(); });
    // Returns only on an empty queue, so work queued before the ending flag was set still runs.
    if (work_.empty()) return;
    auto work = std::move(work_.front());
    work_.pop_front();
    // Unlocked while the work runs, so that other threads can queue more meanwhile.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace nivar::sim
