/*
 * Settles the logins for a whole list of targets before returning any. Load fills `file_` and For
 * searches it, so Load must come first for the file to count.
 */
#include "ctl/login_source.h"

#include "ctl/run.h"

namespace nivar::ctl {

bool LoginSource::Load(const std::string& logins_file, std::string* err) {
  if (logins_file.empty()) return true;
  auto entries = ReadLoginsFile(logins_file, err);
  if (!entries) return false;
  file_ = std::move(*entries);
  return true;
}

std::vector<std::optional<Login>> LoginSource::For(const std::vector<Target>& targets,
                                                   const Io& io) {
  std::optional<Login> from_env;
  if (io.env) {
    auto name = io.env(kEnvPlantName);
    auto password = io.env(kEnvPlantPassword);
    // Both variables must be set; a name alone counts as no login and leaves the target to the
    // prompt.
    if (name && password) from_env = Login{std::move(*name), std::move(*password)};
  }
  // One slot per target, so an index means the same gateway in both lists.
  std::vector<std::optional<Login>> logins(targets.size());
  std::vector<std::size_t> uncovered;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].network()) continue;
    logins[i] = FindLogin(file_, targets[i].text);
    if (!logins[i]) logins[i] = from_env;
    if (!logins[i]) uncovered.push_back(i);
  }
  if (uncovered.empty() || !io.prompt) return logins;
  const std::string about = uncovered.size() == 1 ? targets[uncovered[0]].text
                                                  : std::to_string(uncovered.size()) + " gateways";
  const auto typed = io.prompt(about);
  // The one typed answer goes to all of them, so gateways with different logins need the file.
  for (std::size_t i : uncovered) logins[i] = typed;
  return logins;
}

}  // namespace nivar::ctl
