#include "pages/select_status.h"

#include <algorithm>
#include <cctype>

#include "link/browse_state.h"
#include "pages/typed_address.h"

namespace nivar {

namespace {

// A PC with many virtual interfaces (containers, VPNs) would fill the page.
constexpr std::size_t kMaxInterfacesNamed = 4;
// A pasted page of text would make the warning as large.
constexpr std::size_t kMaxTypedShown = 40;

// The system's error texts, as strerror gives them, and what they mean for
// the search.
struct Meaning {
  std::string_view system;
  std::string_view words;
};
constexpr Meaning kMeanings[] = {
    {"No such device", "no network connection is up"},
    {"Network is unreachable", "no network connection is up"},
    {"No route to host", "no network connection is up"},
    {"Cannot assign requested address", "no network connection is up"},
    {"Permission denied", "the system does not let the wizard use the network"},
    {"Operation not permitted", "the system does not let the wizard use the network"},
    {"Address already in use", "another program holds the network port the search needs"},
};

std::string JoinNames(const std::vector<std::string>& names) {
  const std::size_t shown = std::min(names.size(), kMaxInterfacesNamed);
  const std::size_t more = names.size() - shown;
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && more == 0) ? " and " : ", ";
    out += names[i];
  }
  if (more > 0) out += " and " + std::to_string(more) + " more";
  return out;
}

// A sentence made a clause: "No network connection is up." -> "no network
// connection is up", and Windows' "A socket operation ..." -> "a socket
// operation ...". A leading acronym ("IPv4 ...") keeps its capitals.
std::string AsClause(std::string_view sentence) {
  while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
    sentence.remove_suffix(1);
  std::string clause(sentence);
  if (clause.size() >= 2 && std::isupper(static_cast<unsigned char>(clause[0])) &&
      (std::islower(static_cast<unsigned char>(clause[1])) || clause.rfind("A ", 0) == 0))
    clause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(clause[0])));
  return clause;
}

}  // namespace

std::string UsbStatusText(const std::string& port_problem) {
  if (port_problem.empty()) return "No gateway on USB.";
  return port_problem;
}

std::string LanStatusText(const BrowseStatus& status) {
  if (!status.problem.empty()) return LanProblemText(status.problem);
  std::string text = status.interfaces.empty()
                         ? std::string(kSearchingText)
                         : "Searching the local network on " + JoinNames(status.interfaces) + ".";
  if (status.full) text += " " + ListFullText();
  return text;
}

std::string ListFullText() {
  return "The search has reached its limit (" + std::to_string(GatewayBrowser::kMaxServices) +
         " services at a time, " + std::to_string(BrowseState::kMaxListed) +
         " listed), so a gateway may be missing from the list. Typing its address below still "
         "works.";
}

std::string LanProblemText(std::string_view why) {
  std::string words;
  for (const Meaning& m : kMeanings) {
    if (why.find(m.system) != std::string_view::npos) {
      words = m.words;
      break;
    }
  }
  if (words.empty()) {
    // Not a text we know: the system's reason, without the step before it.
    const std::size_t colon = why.rfind(": ");
    words = AsClause(colon == std::string_view::npos ? why : why.substr(colon + 2));
  }
  if (words.empty()) words = "the search could not start";
  return "The local network cannot be searched: " + words + ".";
}

std::string InvalidAddressText(std::string_view typed) {
  typed = TrimBlanks(typed);
  std::string shown(typed);
  if (shown.size() > kMaxTypedShown) {
    // Cut at a character's first byte, so the text stays UTF-8.
    std::size_t cut = kMaxTypedShown;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
  }
  return "\"" + shown +
         "\" is not a valid address. Type an IPv4 address such as 192.168.1.20, or "
         "192.168.1.20:8080.";
}

}  // namespace nivar
