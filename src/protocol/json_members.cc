/*
 * The typed readers look a member up through Find, then test its kind before converting it,
 * because the JSON library throws when a value is read as the wrong type. A missing member and one
 * of an unwanted kind end in the same fallback: an empty value or nullopt. The strict readers take
 * one kind; the loose ones also accept numeric text or 0 and 1.
 */
#include "protocol/json_members.h"

#include <charconv>
#include <limits>

namespace nivar {

namespace {

// The member itself, or null when `obj` has none (or is no object).
const Json* Find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

// The reference points into `obj` or at a shared static null, so it must not be kept past a change
// to `obj`.
const Json& MemberOrNull(const Json& obj, std::string_view key) {
  static const Json kNull;
  const Json* m = Find(obj, key);
  return m ? *m : kNull;
}

const Json& ObjectMember(const Json& obj, std::string_view key) {
  static const Json kEmpty = Json::object();
  const Json* m = Find(obj, key);
  return m && m->is_object() ? *m : kEmpty;
}

std::optional<std::string> TextMember(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::string TextOrEmpty(const Json& obj, std::string_view key) {
  return TextMember(obj, key).value_or(std::string());
}

std::string TextElementOrEmpty(const Json& obj, std::string_view key, std::size_t index) {
  const Json* m = Find(obj, key);
  if (!m || !m->is_array() || m->size() <= index) return "";
  const Json& element = (*m)[index];
  return element.is_string() ? element.get<std::string>() : "";
}

std::string ShownText(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m || m->is_null()) return "";
  // dump would put quotes around text and escape it.
  if (m->is_string()) return m->get<std::string>();
  // Replies are checked UTF-8 when read; a value built in the program that
  // is not must still show rather than throw.
  return m->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::int64_t> IntMember(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m || !m->is_number_integer()) return std::nullopt;
  // A larger unsigned value would turn negative in get: 9223372036854775808 would read as
  // -9223372036854775808.
  if (m->is_number_unsigned() &&
      m->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return m->get<std::int64_t>();
}

std::optional<bool> BoolMember(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> ReadLooseInt(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m) return std::nullopt;
  if (m->is_number_integer()) return m->get<std::int64_t>();
  if (m->is_string()) {
    const auto& s = m->get_ref<const std::string&>();
    std::int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && *b == ' ') ++b;
    while (e > b && e[-1] == ' ') --e;
    // std::from_chars accepts a minus sign but not a plus.
    if (b < e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    // The whole trimmed text must be used up, so "12a" and "1.5" give nullopt, as does text of
    // blanks alone.
    if (ec == std::errc() && p == e && b != e) return v;
  }
  return std::nullopt;
}

std::optional<int> ReadLooseIntAsInt(const Json& obj, std::string_view key) {
  const auto v = ReadLooseInt(obj, key);
  // Checked before the cast, which would otherwise change the value: 3000000000 does not fit a
  // 32-bit int.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<bool> ReadLooseBool(const Json& obj, std::string_view key) {
  const Json* m = Find(obj, key);
  if (!m) return std::nullopt;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number_integer()) {
    auto v = m->get<std::int64_t>();
    // Other integers are refused rather than read as true: 2 gives nullopt.
    if (v == 0 || v == 1) return v == 1;
  }
  return std::nullopt;
}

}  // namespace nivar
