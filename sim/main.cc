// nivar-gateway-sim: a simulated Nivar gateway on a pseudo-terminal (or, with
// --network, on a WebSocket announced over mDNS), for trying the wizard
// without hardware. Prints the pty path as its first line and serves until
// SIGINT or SIGTERM (Ctrl-C on Windows, where only --network is available).

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "nivar_version.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/pty_server.h"
#include "sim/stop_request.h"
#include "sim/ws_server.h"

namespace nivar::sim {
// Declared here and defined in another translation unit. LoadState parses this JSON text when no
// --state path is given.
extern const std::string_view kDefaultState;  // examples/small.json, built in
}

namespace {

using nivar::sim::Faults;
using nivar::sim::GatewayModel;
using nivar::sim::PtyServer;
using nivar::sim::StopRequest;

// Distinct from the 1 that main returns when loading or starting fails, so a script can tell a
// wrong command line from a failed run.
constexpr int kUsageError = 2;
// The rates a serial line offers, from the slowest to the fastest USB bridges.
constexpr int kMinBaud = 50;
// ParseArgs spells both limits out in its error text, so a change here needs the same change
// there.
constexpr int kMaxBaud = 4'000'000;

// A raw string, printed as it stands: the \n in the text about --log shows as a backslash and an
// n. On a system without a pty, main adds a sentence after it.
constexpr std::string_view kUsage = R"(Usage: nivar-gateway-sim [options]

A simulated Nivar gateway on a pseudo-terminal. Prints the pty's path as the
first line of standard output, then serves until SIGINT or SIGTERM. The state
lives in memory only.

  --state FILE           gateway state to start from (default: the built-in
                         small example)
  --log FILE             append every request message to FILE, one a line,
                         its secrets masked (also with --network)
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

Network (instead of the pty; the first lines printed are then the server's
address and the announced service name):
  --network              serve a WebSocket at ws://ADDRESS:PORT/websocket/
                         setup_connect.cgi and announce it over mDNS as
                         "NIVAR-<name>._http._tcp.local."
  --address A            IPv4 address to listen on and announce (default
                         127.0.0.1; the announcement goes out on its interface)
  --port N               port to listen on (default 0: any free port)
  --name NAME            announce NIVAR-NAME (default: the gateway's unit name)
  --log FILE as above; a line break inside a message is written as \n.
  Faults on the network: --silent, --garbage, --fail-response, --delay-ms,
  --fault-commands, --fault-count as above, and
  --close-early          drop the connection instead of answering
  --frames-forever       after each reply, repeat its last frame endlessly
  --huge-frame           answer with a frame header announcing 1 TiB
  --chunk-num N          the controller list's first frame announces N

  --help                 show this text
  --version              print the program's version
)";

// What ParseArgs collects. An empty path or name means the option was not given, which is how main
// and ServeNetwork decide whether to act on it.
struct Options {
  std::string state_path;
  std::string log_path;
  std::string link_path;
  // Optional because 0 is itself a status that can be asked for; without a value the model's own
  // setting stays.
  std::optional<int> internet_status;
  // 0 means no pacing was asked for. ParseArgs accepts nothing below kMinBaud, so a given rate
  // cannot be mistaken for it. At 10 bits a byte, 115200 baud comes to 11520 bytes a second.
  unsigned baud = 0;
  Faults faults;
  bool network = false;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  std::string name;
  nivar::sim::WsFaults ws_faults;  // the network-only faults
};

// Accepts a decimal number only if the entire text is one: "30" gives 30, while "30x", " 30", an
// empty text and a value too large for int give nullopt.
std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  // std::from_chars takes a leading minus but not a plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Adds the numbers of a comma-separated list to `out`. "30,36" adds 30, then 36; "30,,36" fails at
// the empty item, with 30 already added. Since the set is not cleared, a repeated --fault-commands
// adds to the earlier list.
bool ParseCommands(std::string_view list, std::set<int>& out) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    auto cmd = ParseInt(list.substr(0, comma));
    if (!cmd) return false;
    out.insert(*cmd);
    // The last item has no comma after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // An empty list leaves the loop without an item and is refused, unless an earlier option already
  // filled the set.
  return !out.empty();
}

// Returns nullopt after printing why; `help` is set for --help, `version`
// for --version.
std::optional<Options> ParseArgs(int argc, char** argv, bool& help, bool& version) {
  // Options are handled from left to right, so the first bad one ends parsing, and a repeated
  // single-value option keeps its last value.
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument and moves `i` past it, so the loop does not read it as an option. It
    // is taken whatever it looks like: in "--log --cut", the log path is "--cut".
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    // Returns nullopt so that a caller can print the reason and leave ParseArgs in one statement.
    auto bad = [&](std::string_view why) -> std::optional<Options> {
      std::cerr << "nivar-gateway-sim: " << arg << ": " << why << "\n";
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      // Returns at once, so arguments after --help are not checked. The flag tells main that this
      // nullopt is not an error.
      help = true;
      return std::nullopt;
    } else if (arg == "--version") {
      version = true;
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
    } else if (arg == "--network") {
      o.network = true;
    } else if (arg == "--close-early") {
      o.ws_faults.close_early = true;
    } else if (arg == "--frames-forever") {
      o.ws_faults.frames_forever = true;
    } else if (arg == "--huge-frame") {
      o.ws_faults.huge_frame = true;
    } else if (arg == "--address" || arg == "--name") {
      auto v = value();
      if (!v || v->empty()) return bad("needs a value");
      (arg == "--address" ? o.address : o.name) = *v;
    } else if (arg == "--port" || arg == "--chunk-num") {
      auto v = value();
      auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n) return bad("needs a whole number");
      if (arg == "--chunk-num") {
        o.ws_faults.chunk_num = *n;
      } else if (*n < 0 || *n > 65535) {
        return bad("needs a port from 0 to 65535");
      } else {
        o.port = static_cast<std::uint16_t>(*n);
      }
    } else {
      return bad("unknown option (see --help)");
    }
  }
  // Checked after the loop because --network may come before or after these options.
  const bool pty_only = !o.link_path.empty() || o.baud != 0 || o.faults.invalid_utf8 ||
                        o.faults.cut || o.faults.babble || o.faults.unplug;
  // Empty when a pty can be used here, otherwise the reason why not, worded to fit into the
  // messages below.
  const std::string no_pty = PtyServer::Unavailable();
  if ((o.network || !no_pty.empty()) && pty_only) {
    std::cerr << "nivar-gateway-sim: --link, --baud, --invalid-utf8, --cut, --babble and "
                 "--unplug are for the pty only"
              << (no_pty.empty() ? "" : ", which is not available here: ") << no_pty << "\n";
    return std::nullopt;
  }
  // Without --network the pty is the only way to serve, so a system that lacks one is refused
  // here, before any state is loaded.
  if (!o.network && !no_pty.empty()) {
    std::cerr << "nivar-gateway-sim: " << no_pty << "\n";
    return std::nullopt;
  }
  return o;
}

// The faults given on the command line, as the WebSocket server takes them.
nivar::sim::WsFaults NetworkFaults(const Options& o) {
  // Starts from the network-only faults and adds those shared with the pty, so that
  // --fault-commands and --fault-count reach the server too. The pty-only faults need no copy:
  // ParseArgs refuses them together with --network.
  nivar::sim::WsFaults f = o.ws_faults;
  f.commands = o.faults.commands;
  f.silent = o.faults.silent;
  f.garbage = o.faults.garbage;
  f.fail_response = o.faults.fail_response;
  f.delay = o.faults.delay;
  f.count = o.faults.count;
  return f;
}

// Serves the gateway over WebSocket and announces it until a stop signal.
int ServeNetwork(GatewayModel& model, const Options& o, StopRequest& stop) {
  nivar::sim::WsServer server(model);
  server.SetFaults(NetworkFaults(o));
  std::string err;
  if (!o.log_path.empty() && !server.SetLogFile(o.log_path, &err)) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  // Must come before the announcer is made: with port 0 the real port is known only once the
  // server listens, and server.port() is what gets announced.
  if (!server.Start(o.address, o.port, &err)) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  // --name wins; otherwise the plant's unit_name from the state is used, or "gateway" if that key
  // is missing. A unit name of "Home" is announced as "NIVAR-Home".
  const std::string name =
      o.name.empty() ? model.state()["plant"].value("unit_name", "gateway") : o.name;
  nivar::sim::MdnsAnnouncer announcer("NIVAR-" + name, o.address, server.port());
  if (!announcer.Start(&err)) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  // Printed only once both the server and the announcement have started, so a script can take
  // these lines as the sign to connect. std::endl flushes them; in a pipe they could otherwise sit
  // in the buffer during the wait.
  std::cout << server.host() << "\n" << announcer.service_name() << std::endl;
  stop.Wait();
  // The announcement ends before the server does, so the name is not offered for a port that no
  // longer answers.
  announcer.Stop();
  server.Stop();
  return 0;
}

std::optional<GatewayModel> LoadState(const std::string& path, std::string* err) {
  if (!path.empty()) return GatewayModel::FromFile(path, err);
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which is left to FromJson to judge.
  const auto state = nivar::Json::parse(nivar::sim::kDefaultState, nullptr, false);
  return GatewayModel::FromJson(state, err);
}

// The paths of the command line are UTF-8.
std::filesystem::path PathOf(const std::string& utf8) {
  // Going through char8_t marks the bytes as UTF-8. A path made from a plain std::string would be
  // read in the system's code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A link left by an earlier run that was killed is replaced; anything else
// at that path is not ours to remove.
bool MakeLink(const std::string& target, const std::string& path) {
  std::error_code ec;
  // Looks at the link itself, not its target. A link whose pty is gone would count as missing if
  // it were followed, and create_symlink would then fail on the name still being there.
  const auto status = std::filesystem::symlink_status(PathOf(path), ec);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_symlink(status)) {
      std::cerr << "nivar-gateway-sim: " << path << " exists and is not a symbolic link\n";
      return false;
    }
    // Removes the link, not what it points to. An error here needs no check of its own: the name
    // is then still taken, and create_symlink below reports that.
    std::filesystem::remove(PathOf(path), ec);
  }
  std::filesystem::create_symlink(PathOf(target), PathOf(path), ec);
  if (ec) {
    std::cerr << "nivar-gateway-sim: " << path << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  auto options = ParseArgs(argc, argv, help, version);
  // Both flags are checked before `options`, because --help and --version also come back as
  // nullopt but must exit with 0.
  if (help) {
    std::cout << kUsage;
    if (const std::string no_pty = PtyServer::Unavailable(); !no_pty.empty())
      std::cout << "\nOn this system " << no_pty << ".\n";
    return 0;
  }
  if (version) {
    std::cout << "nivar-gateway-sim " << nivar::kVersion << "\n";
    return 0;
  }
  if (!options) return kUsageError;

  std::string err;
  auto model = LoadState(options->state_path, &err);
  if (!model) {
    std::cerr << "nivar-gateway-sim: " << err << "\n";
    return 1;
  }
  // Set before either server starts, so the first command 30 already gets this answer.
  if (options->internet_status) model->set_internet_status(*options->internet_status);

  // Before the server thread starts, so that only Wait below sees a stop.
  StopRequest stop;
  if (options->network) return ServeNetwork(*model, *options, stop);

  PtyServer server(*model);
  // Faults, rate and log are all in place before Start, so they hold from the first request on.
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
  // Made after Start, which gives the pty its path, and before that path is printed, so whoever
  // reads the line finds the link ready.
  if (!options->link_path.empty() && !MakeLink(server.pty_path(), options->link_path)) return 1;

  std::cout << server.pty_path() << std::endl;
  stop.Wait();

  server.Stop();
  if (!options->link_path.empty()) {
    std::error_code ec;
    // Takes away the link only. The error code keeps a failure, such as a link already deleted by
    // hand, from throwing; the exit code stays 0.
    std::filesystem::remove(PathOf(options->link_path), ec);
  }
  return 0;
}
