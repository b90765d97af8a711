#pragma once
/// A watcher of a link's traffic: the session log sees every message a link
/// sends ("request") and every reply it receives ("reply"), as text, on the
/// thread of the exchange. It must not block, and never on the UI thread.

#include <functional>
#include <string_view>

namespace nivar {

using ExchangeObserver = std::function<void(std::string_view direction, std::string_view text)>;

}  // namespace nivar
