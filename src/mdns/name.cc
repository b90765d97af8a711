/*
 * Turns label lists into display text, lookup keys and wire sizes, and compares names the way DNS
 * does. Label comparison and keys both rest on Lower, so SameName, EndsWith and Key agree on which
 * names are equal. Nothing here checks the limits on label or name length.
 */
#include "mdns/name.h"

namespace nivar::mdns {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

std::string Name::Text() const {
  std::string text;
  for (const std::string& label : labels) text.append(label).push_back('.');
  if (text.empty()) text = ".";
  return text;
}

std::string Name::Key() const {
  std::string key;
  key.reserve(WireSize());
  for (const std::string& label : labels) {
    // The length byte keeps label borders in the key: "a.b" as one label gives 3 a . b, as two
    // labels 1 a 1 b. The final zero is left out.
    key.push_back(static_cast<char>(label.size()));
    for (char c : label) key.push_back(Lower(c));
  }
  return key;
}

std::size_t Name::WireSize() const {
  std::size_t size = 1;
  for (const std::string& label : labels) size += 1 + label.size();
  return size;
}

bool Name::EndsWith(const Name& suffix) const {
  if (suffix.labels.size() > labels.size()) return false;
  // The count check above keeps this unsigned subtraction from wrapping.
  const std::size_t skip = labels.size() - suffix.labels.size();
  for (std::size_t i = 0; i < suffix.labels.size(); ++i)
    if (!SameLabel(labels[skip + i], suffix.labels[i])) return false;
  return true;
}

Name Name::FromDotted(std::string_view dotted) {
  Name name;
  while (!dotted.empty()) {
    const std::size_t dot = dotted.find('.');
    const std::string_view label = dotted.substr(0, dot);
    if (!label.empty()) name.labels.emplace_back(label);
    // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return name;
}

Name Name::Prefixed(std::string first, const Name& rest) {
  Name name;
  name.labels.reserve(rest.labels.size() + 1);
  name.labels.push_back(std::move(first));
  name.labels.insert(name.labels.end(), rest.labels.begin(), rest.labels.end());
  return name;
}

bool SameName(const Name& a, const Name& b) {
  return a.labels.size() == b.labels.size() && a.EndsWith(b);
}

}  // namespace nivar::mdns
