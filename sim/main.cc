// nivar-gateway-sim: a simulated Nivar gateway on a pseudo-terminal, for
// trying the wizard without hardware. Prints the pty path as its first line
// and serves until SIGINT or SIGTERM.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/gateway_model.h"
#include "sim/pty_server.h"

namespace nivar::sim {
extern const std::string_view kDefaultState;  // examples/small.json, built in
}

namespace {

using nivar::sim::Faults;
using nivar::sim::GatewayModel;
using nivar::sim::PtyServer;

constexpr int kUsageError = 2;
// The rates a serial line offers, from the slowest to the fastest USB bridges.
constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 4'000'000;

constexpr std::string_view kUsage = R"(Usage: nivar-gateway-sim [options]

A simulated Nivar gateway on a pseudo-terminal. Prints the pty's path as the
first line of standard output, then serves until SIGINT or SIGTERM. The state
lives in memory only.

  --state FILE           gateway state to start from (default: the built-in
                         small example)
  --log FILE             append every request message to FILE, one a line
  --link PATH            make PATH a symbolic link to the pty while serving
  --internet-status N    command 30 answers N (0, -1, -2, -3, or any other)
  --baud N               pace every byte written at N baud, 10 bits a byte, as
                         a real gateway's line does (115200); default: as fast
                         as the pty takes it

Faults (all off unless given):
  --silent               answer nothing at all
  --garbage              reply with a line that is not JSON
  --invalid-utf8         put bytes that are not UTF-8 into the reply line
  --cut                  send half the reply and no line end
  --babble               after the echo, send bytes without a line end forever
  --unplug               close the pty at the first matching request, as if
                         the cable were pulled (with --fault-commands)
  --fail-response        answer "response" -1 to commands read for "response"
  --delay-ms N           wait N milliseconds before answering
  --fault-commands LIST  apply the faults only to these commands, e.g. 30,36
  --fault-count N        apply the faults to the first N matching requests only

  --help                 show this text
)";

struct Options {
  std::string state_path;
  std::string log_path;
  std::string link_path;
  std::optional<int> internet_status;
  unsigned baud = 0;
  Faults faults;
};

std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool ParseCommands(std::string_view list, std::set<int>& out) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    auto cmd = ParseInt(list.substr(0, comma));
    if (!cmd) return false;
    out.insert(*cmd);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return !out.empty();
}

// Returns nullopt after printing why; `help` is set for --help.
std::optional<Options> ParseArgs(int argc, char** argv, bool& help) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    auto bad = [&](std::string_view why) -> std::optional<Options> {
      std::cerr << "nivar-gateway-sim: " << arg << ": " << why << "\n";
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    } else if (arg == "--silent") {
      o.faults.silent = true;
    } else if (arg == "--garbage") {
      o.faults.garbage = true;
    } else if (arg == "--invalid-utf8") {
      o.faults.invalid_utf8 = true;
    } else if (arg == "--cut") {
      o.faults.cut = true;
    } else if (arg == "--babble") {
      o.faults.babble = true;
    } else if (arg == "--unplug") {
      o.faults.unplug = true;
    } else if (arg == "--fail-response") {
      o.faults.fail_response = true;
    } else if (arg == "--state" || arg == "--log" || arg == "--link") {
      auto v = value();
      if (!v) return bad("needs a path");
      (arg == "--state" ? o.state_path : arg == "--log" ? o.log_path : o.link_path) = *v;
    } else if (arg == "--fault-commands") {
      auto v = value();
      if (!v || !ParseCommands(*v, o.faults.commands)) return bad("needs a list like 30,36");
    } else if (arg == "--delay-ms" || arg == "--fault-count" || arg == "--internet-status" ||
               arg == "--baud") {
      auto v = value();
      auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n) return bad("needs a whole number");
      if (arg == "--baud") {
        if (*n < kMinBaud || *n > kMaxBaud) return bad("needs a rate from 50 to 4000000");
        o.baud = static_cast<unsigned>(*n);
      } else if (arg == "--delay-ms") {
        if (*n < 0) return bad("needs a number of 0 or more");
        o.faults.delay = std::chrono::milliseconds(*n);
      } else if (arg == "--fault-count") {
        if (*n < 0) return bad("needs a number of 0 or more");
        o.faults.count = *n;
      } else {
        o.internet_status = *n;
      }
    } else {
      return bad("unknown option (see --help)");
    }
  }
  return o;
}

std::optional<GatewayModel> LoadState(const std::string& path, std::string* err) {
  if (!path.empty()) return GatewayModel::FromFile(path, err);
  const auto state = nivar::Json::parse(nivar::sim::kDefaultState, nullptr, false);
  return GatewayModel::FromJson(state, err);
}

// A link left by an earlier run that was killed is replaced; anything else
// at that path is not ours to remove.
bool MakeLink(const std::string& target, const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::cerr << "nivar-gateway-sim: " << path << " exists and is not a symbolic link\n";
      return false;
    }
    unlink(path.c_str());
  }
  if (symlink(target.c_str(), path.c_str()) != 0) {
    std::perror(("nivar-gateway-sim: " + path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  auto options = ParseArgs(argc, argv, help);
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  if (!options) return kUsageError;

  std::string err;
  auto model = LoadState(options->state_path, &err);
  if (!model) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  if (options->internet_status) model->set_internet_status(*options->internet_status);

  // Block the stop signals before the server thread starts, so that it
  // inherits the mask and only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  PtyServer server(*model);
  server.SetFaults(options->faults);
  server.SetLineRate(options->baud);
  if (!options->log_path.empty() && !server.SetLogFile(options->log_path, &err)) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  if (!server.Start(&err)) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  if (!options->link_path.empty() && !MakeLink(server.pty_path(), options->link_path)) return 1;

  std::cout << server.pty_path() << std::endl;
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);

  server.Stop();
  if (!options->link_path.empty()) unlink(options->link_path.c_str());
  return 0;
}
