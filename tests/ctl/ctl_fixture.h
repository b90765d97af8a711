#pragma once
// Runs the companion in-process with its output captured, against gateways
// simulated in memory, and keeps each test's files in a folder of its own.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ctl/run.h"
#include "sim/gateway_model.h"
#include "support/platform.h"

namespace nivar::testing {

class CtlTempFolder {
 public:
  CtlTempFolder() : path_(MakeTempFolder("ctl-test-")) {}
  ~CtlTempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  CtlTempFolder(const CtlTempFolder&) = delete;
  CtlTempFolder& operator=(const CtlTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct CtlResult {
  int status = -1;
  std::string out, err;
};

/// The companion's surroundings for a test: no terminal, the environment
/// given, no serial port but those a test names, backups under `home`.
struct CtlRunner {
  std::map<std::string, std::string> env;
  std::filesystem::path home;
  LineLimits line;
  /// The serial ports "usb" and list see.
  std::vector<SerialPortInfo> ports;
  /// Whether standard error is taken for a terminal (progress lines).
  bool terminal = false;
  /// The terminal's login prompt; null: no terminal to ask on.
  std::function<std::optional<ctl::Login>(const std::string& about)> prompt;

  CtlResult Run(const std::vector<std::string>& args) const {
    std::ostringstream out, err;
    ctl::ConnectSettings connect;
    connect.enumerate = [ports = ports] { return ports; };
    connect.line = line;
    ctl::Io io{out, err, nullptr, prompt, connect, home, terminal};
    io.env = [this](const std::string& name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    CtlResult r;
    r.status = ctl::RunCtl(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
};

/// The example plant of sim/examples/small.json, with `edit` applied to its
/// state.
template <typename Edit>
std::unique_ptr<sim::GatewayModel> ExampleModel(Edit&& edit) {
  std::string err;
  auto file = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/small.json", &err);
  if (!file) return nullptr;
  Json state = file->state();
  edit(state);
  auto model = sim::GatewayModel::FromJson(state, &err);
  if (!model) return nullptr;
  return std::make_unique<sim::GatewayModel>(std::move(*model));
}

inline std::unique_ptr<sim::GatewayModel> ExampleModel() {
  return ExampleModel([](Json&) {});
}

/// The lines of `text`.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The single folder inside `root` (empty when there is not exactly one).
inline std::filesystem::path OnlyFolder(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root, ec))
    if (e.is_directory()) found.push_back(e.path());
  return found.size() == 1 ? found[0] : std::filesystem::path();
}

}  // namespace nivar::testing
