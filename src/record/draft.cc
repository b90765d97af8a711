/*
 * Turns a Draft into JSON text and back, and derives the name of its file. DraftJson writes what
 * it is given without checks; ReadDraft passes the values through a Checker, which puts the reason
 * for a failure in `err`, and stops at the first one that is wrong. It builds a local Draft and
 * hands it over only after the last check, so the caller's draft is untouched on failure.
 */
#include "record/draft.h"

#include <cstdint>
#include <limits>

#include "protocol/json_reader.h"
#include "protocol/wire.h"
#include "record/safe_name.h"
#include "record/utc_time.h"

namespace nivar {
namespace {

constexpr const char* kFormat = "nivar-wizard-draft";
constexpr std::int64_t kVersion = 1;
constexpr int kMaxGroup = 4;
constexpr int kMaxSlot = 255;

Json FieldJson(const DraftField& f) {
  Json j = Json::object();
  j["key"] = f.key;
  j["label"] = f.label;
  j["value"] = f.value;
  j["gateway"] = f.gateway;
  return j;
}

Json FieldsJson(const std::vector<DraftField>& fields) {
  Json out = Json::array();
  for (const DraftField& f : fields) out.push_back(FieldJson(f));
  return out;
}

// The checks of one value, each failure a reason in words.
class Checker {
 public:
  explicit Checker(std::string* err) : err_(err) {}

  // Returns false so that a check can fail and give its reason in one statement. A later call
  // replaces an earlier reason, which ReadDraft uses to put its own words over those of Text and
  // Int.
  bool Fail(const std::string& why) {
    if (err_) *err_ = why;
    return false;
  }

  // The length is counted in bytes, not characters, and is tested on a reference, before the text
  // is copied. Too long a text is refused, not shortened.
  bool Text(const Json& obj, const char* key, std::string* out) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
      return Fail(std::string("its \"") + key + "\" is missing or not a text");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > kMaxDraftText) return Fail(std::string("its \"") + key + "\" is too long");
    *out = s;
    return true;
  }

  // Both `lo` and `hi` are allowed values. `out` is written only when the value passes.
  bool Int(const Json& obj, const char* key, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer())
      return Fail(std::string("its \"") + key + "\" is missing or not a whole number");
    // A number above the signed 64-bit range turns negative here, 18446744073709551615 into -1;
    // since every `lo` passed in this file is 0 or more, it is then refused as out of range.
    const auto v = it->get<std::int64_t>();
    if (v < lo || v > hi) return Fail(std::string("its \"") + key + "\" is out of range");
    *out = v;
    return true;
  }

  // Appends to `out` without clearing it, and on failure leaves there the fields before the bad
  // one. ReadDraft passes the list of a page or controller it then drops.
  bool Fields(const Json& obj, std::vector<DraftField>* out) {
    const auto it = obj.find("fields");
    if (it == obj.end() || !it->is_array()) return Fail("a page's \"fields\" is missing");
    if (it->size() > kMaxDraftFields) return Fail("a page holds too many fields");
    for (const Json& f : *it) {
      if (!f.is_object()) return Fail("a field is not an object");
      DraftField field;
      if (!Text(f, "key", &field.key) || !Text(f, "label", &field.label) ||
          !Text(f, "value", &field.value) || !Text(f, "gateway", &field.gateway))
        return false;
      // The key alone must not be empty; label, value and gateway may be. Repeated keys are not
      // looked for.
      if (field.key.empty()) return Fail("a field has no key");
      out->push_back(std::move(field));
    }
    return true;
  }

 private:
  std::string* err_;
};

}  // namespace

// Pages and controllers without fields count as nothing, and so do the identity and the time
// saved: a draft with three pages and no field in them is empty.
bool Draft::empty() const {
  for (const DraftPage& p : pages)
    if (!p.fields.empty()) return false;
  for (const DraftController& c : controllers)
    if (!c.fields.empty()) return false;
  return true;
}

std::string DraftJson(const Draft& draft) {
  Json j = Json::object();
  j["format"] = kFormat;
  j["version"] = kVersion;
  j["serial_code"] = draft.identity.serial_code;
  j["mac"] = draft.identity.mac;
  // For people to read: ReadDraft ignores this text and takes the time from "saved_epoch".
  j["saved"] = FormatUtc(draft.saved);
  j["saved_epoch"] = static_cast<std::int64_t>(draft.saved);
  Json pages = Json::array();
  for (const DraftPage& p : draft.pages) {
    Json page = Json::object();
    page["page"] = p.page;
    page["fields"] = FieldsJson(p.fields);
    pages.push_back(std::move(page));
  }
  j["pages"] = std::move(pages);
  Json controllers = Json::array();
  for (const DraftController& c : draft.controllers) {
    Json ctl = Json::object();
    ctl["group"] = c.group;
    ctl["slot"] = c.slot;
    ctl["position"] = c.position;
    ctl["serial"] = c.serial;
    ctl["name"] = c.name;
    ctl["fields"] = FieldsJson(c.fields);
    controllers.push_back(std::move(ctl));
  }
  j["controllers"] = std::move(controllers);
  return j.dump(2) + "\n";
}

bool ReadDraft(std::string_view text, Draft* out, std::string* err) {
  Checker check(err);
  // Tested before the parse, so that the parser's work is bounded.
  if (text.size() > kMaxDraftBytes) return check.Fail("it is larger than 1 MiB");
  Json j;
  if (!ParseJson(text, j)) return check.Fail("it is cut off or is not JSON");
  if (!j.is_object()) return check.Fail("it is not a draft");
  std::string format;
  std::int64_t version = 0;
  // Format and version come before the rest, so that a foreign file is named as such and not
  // blamed for a missing member.
  if (!check.Text(j, "format", &format) || format != kFormat)
    return check.Fail("it was not written by this wizard");
  // With the same lower and upper bound, only version 1 passes; 2, or a version that is not a
  // number, gets this reason.
  if (!check.Int(j, "version", kVersion, kVersion, &version))
    return check.Fail("it was written by another version of this wizard");

  Draft d;
  std::int64_t saved = 0;
  if (!check.Text(j, "serial_code", &d.identity.serial_code) ||
      !check.Text(j, "mac", &d.identity.mac) ||
      !check.Int(j, "saved_epoch", 0, std::numeric_limits<std::int64_t>::max(), &saved))
    return false;
  d.saved = static_cast<std::time_t>(saved);

  const auto pages = j.find("pages");
  const auto controllers = j.find("controllers");
  if (pages == j.end() || !pages->is_array() || controllers == j.end() || !controllers->is_array())
    return check.Fail("its pages or controllers are missing");
  // The cap on a page's fields serves as the cap on the number of pages too.
  if (pages->size() > kMaxDraftFields) return check.Fail("it holds too many pages");
  for (const Json& p : *pages) {
    if (!p.is_object()) return check.Fail("a page is not an object");
    DraftPage page;
    if (!check.Text(p, "page", &page.page) || !check.Fields(p, &page.fields)) return false;
    d.pages.push_back(std::move(page));
  }
  if (controllers->size() > kMaxDraftControllers)
    return check.Fail("it holds too many controllers");
  for (const Json& c : *controllers) {
    if (!c.is_object()) return check.Fail("a controller is not an object");
    DraftController ctl;
    std::int64_t group = 0, slot = 0, position = 0;
    // Group and slot count from 0, position from 1, so a position of 0 is refused. Two controllers
    // with the same group and slot are both kept, in the order found.
    if (!check.Int(c, "group", 0, kMaxGroup, &group) || !check.Int(c, "slot", 0, kMaxSlot, &slot) ||
        !check.Int(c, "position", 1, static_cast<std::int64_t>(kMaxDraftControllers), &position) ||
        !check.Text(c, "serial", &ctl.serial) || !check.Text(c, "name", &ctl.name) ||
        !check.Fields(c, &ctl.fields))
      return false;
    // The range checks above are what let these narrow to int without loss: group is at most 4 and
    // slot at most 255.
    ctl.group = static_cast<int>(group);
    ctl.slot = static_cast<int>(slot);
    ctl.position = static_cast<int>(position);
    d.controllers.push_back(std::move(ctl));
  }
  *out = std::move(d);
  return true;
}

std::string DraftFileName(const DraftIdentity& identity) {
  return SafeName(identity.serial_code.empty() ? "no-serial" : identity.serial_code) + "_" +
         SafeName(identity.mac.empty() ? "no-mac" : identity.mac) + ".json";
}

}  // namespace nivar
