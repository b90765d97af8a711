/*
 * Settles, target by target, which login the gateway opener is offered. Load and Prepare must be
 * done before a choice is called; after that the choices may run on several threads, and only the
 * prompt and its answer need the mutex.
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

void LoginSource::Prepare(const std::vector<Target>& targets, const Io& io) {
  io_ = &io;
  targets_ = targets;
  std::optional<Login> from_env;
  if (io.env) {
    auto name = io.env(kEnvPlantName);
    auto password = io.env(kEnvPlantPassword);
    if (name && password) from_env = Login{std::move(*name), std::move(*password)};
  }
  known_.assign(targets.size(), std::nullopt);
  uncovered_ = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].network()) continue;
    // A `*` line in the file matches here too, so it goes before the environment.
    known_[i] = FindLogin(file_, targets[i].text);
    if (!known_[i]) known_[i] = from_env;
    if (!known_[i]) ++uncovered_;
  }
}

LoginChoices LoginSource::ChoicesFor(std::size_t i) {
  LoginChoices choices;
  choices.given = [this, i] { return Given(i); };
  if (io_ && io_->prompt) choices.own = [this, i] { return Own(i); };
  return choices;
}

std::optional<Login> LoginSource::Given(std::size_t i) {
  // Read without the lock, since known_ does not change after Prepare.
  if (known_[i]) return known_[i];
  std::lock_guard lock(mu_);
  if (!asked_for_all_ && io_ && io_->prompt) {
    // Set before the prompt, so that an answer of nothing is remembered and not asked for again.
    asked_for_all_ = true;
    const std::string about =
        uncovered_ == 1 ? targets_[i].text : std::to_string(uncovered_) + " gateways";
    typed_for_all_ = io_->prompt(about);
  }
  return typed_for_all_;
}

std::optional<Login> LoginSource::Own(std::size_t i) {
  std::lock_guard lock(mu_);
  return io_->prompt(targets_[i].text + " (it refused the login given)");
}

}  // namespace nivar::ctl
