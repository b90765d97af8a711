// What the record library reads from outside: any text through the masking
// (a reply may be cut off or garbage), and any bytes as a backup folder the
// installer picks for a restore.
//
// A draft file is read the same way: whatever it holds, the reader either
// refuses it or takes a draft that it writes back and reads again unchanged,
// and whose every value the restore's field rules then judge.
//
// The masking must change nothing but secrets' values: on any text, masking
// twice changes nothing more and a text that names no secret comes back as
// it went in; on well-formed JSON, the masked text is the same JSON with
// every secret member's value "********", so no secret survives.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "apply/field_rules.h"
#include "protocol/wire.h"
#include "record/backup.h"
#include "record/backup_reader.h"
#include "record/draft.h"
#include "record/mask.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) std::abort();
}

// `masked` is `in` with every secret member's value the mask, and nothing
// else different.
bool SameButSecrets(const nivar::Json& in, const nivar::Json& masked, int depth = 0) {
  if (depth > 200) return true;  // deeper than any reply; compared as far as it goes
  if (in.type() != masked.type() || in.size() != masked.size()) return false;
  if (in.is_object()) {
    for (auto a = in.begin(), b = masked.begin(); a != in.end(); ++a, ++b) {
      if (a.key() != b.key()) return false;
      if (nivar::IsSecretKey(a.key())) {
        // An empty secret stays empty; any other becomes the mask.
        const std::string_view want = a.value() == "" ? "" : nivar::kMasked;
        if (!b.value().is_string() || b.value().get<std::string>() != want) return false;
      } else if (!SameButSecrets(a.value(), b.value(), depth + 1)) {
        return false;
      }
    }
    return true;
  }
  if (in.is_array()) {
    for (std::size_t i = 0; i < in.size(); ++i)
      if (!SameButSecrets(in[i], masked[i], depth + 1)) return false;
    return true;
  }
  return in == masked;
}

void FuzzMask(std::string_view text) {
  const std::string once = nivar::MaskSecrets(text);
  Check(nivar::MaskSecrets(once) == once);
  if (text.find('\\') == std::string_view::npos && !nivar::IsSecretKey(text)) Check(once == text);
  // Every mask stands for a member's value, so at most one per colon.
  std::size_t colons = 0;
  for (char c : text) colons += c == ':';
  Check(once.size() <= text.size() + colons * (nivar::kMasked.size() + 2));

  const auto in = nivar::Json::parse(text, nullptr, false);
  if (in.is_discarded()) return;
  const auto masked = nivar::Json::parse(once, nullptr, false);
  Check(!masked.is_discarded());
  Check(SameButSecrets(in, masked));
}

// A folder made for one run and removed after it: libFuzzer may end the
// process without running exit handlers.
class RunFolder {
 public:
  RunFolder() {
    std::string name = (fs::temp_directory_path() / "record-fuzz-XXXXXX").string();
    Check(::mkdtemp(name.data()) != nullptr);
    path_ = name;
    fs::create_directory(path_ / "startup");
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void FuzzBackup(FuzzedDataProvider& in) {
  // Some runs leave a file out, to reach the "missing" answers too.
  const auto present = in.ConsumeIntegral<std::uint8_t>();
  const char* names[] = {"manifest.json",   "startup/11.json", "startup/21.json",
                         "startup/13.json", "startup/36.json", "sent.jsonl"};
  const RunFolder folder;
  for (int i = 0; i < 6; ++i)
    if (present & (1u << i)) folder.Put(names[i], in.ConsumeRandomLengthString(1 << 16));
  std::string err;
  const auto read = nivar::ReadBackup(folder.path(), &err);
  Check(read.has_value() == err.empty());
  if (read) Check(read->startup.count(11) && read->startup.count(21) && read->startup.count(13));
}

void FuzzDraft(std::string_view text) {
  nivar::Draft draft;
  std::string err;
  if (!nivar::ReadDraft(text, &draft, &err)) {
    Check(!err.empty());
    return;
  }
  Check(draft.controllers.size() <= nivar::kMaxDraftControllers);
  nivar::Draft again;
  Check(nivar::ReadDraft(nivar::DraftJson(draft), &again, &err));
  Check(again == draft);

  // A draft that reads is judged value by value as a restore judges it;
  // every refusal says why.
  static const nivar::Json kClock = nivar::Json::parse(R"({"rtc_dst": 1, "time_zone": 60})");
  static const nivar::Json kModbus =
      nivar::Json::parse(R"({"modbus_rtu": {"available_ports": [1, 2], "baud_rate": 9600}})");
  for (const nivar::FieldContext& context :
       {nivar::FieldContext{&kClock, nullptr}, nivar::FieldContext{&kClock, &kModbus}}) {
    for (const nivar::DraftPage& page : draft.pages)
      for (const nivar::DraftField& f : page.fields)
        if (const auto why = nivar::FieldRefusal(page.page, f.key, f.value, context))
          Check(!why->empty());
  }
  for (const nivar::DraftController& ctl : draft.controllers)
    for (const nivar::DraftField& f : ctl.fields)
      if (const auto why = nivar::ControllerFieldRefusal(f.key, f.value, nivar::Json::object()))
        Check(!why->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzMask(text);
  FuzzDraft(text);

  // The readers of each file's text, on the whole input.
  nivar::BackupContents contents;
  std::string err;
  (void)nivar::ParseManifest(text, &contents, &err);
  for (int cmd : {11, 21}) (void)nivar::CheckStartupReply(cmd, text, &err);
  for (const auto& line : nivar::SplitSent(text)) Check(line.find('\n') == std::string::npos);

  FuzzedDataProvider provider(data, size);
  FuzzBackup(provider);
  return 0;
}
