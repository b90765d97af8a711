// A folder the installer picks for "Restore backup..." (or nivarctl restore)
// is outside input: whatever its files hold, ReadBackup and MakeRestoreSequence
// take it or refuse it with a reason, never crash, and a folder holding a
// symbolic link is always refused. A sequence that is made writes one command
// 12 per controller of the backup's list, and every message goes on the
// wire.
//
// The input is three bytes and then the files, split at NUL bytes, in this
// order: manifest.json, startup/10, 19, 11, 21, 13, 26, 30 and 36.json,
// sent.jsonl, and the rest (NUL bytes and all) as plant-file.bin. Byte 0
// picks a file to make a symbolic link to its own text kept beside the
// folder (11 and above: none); bytes 1 and 2 are a mask of files to leave
// out.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "apply/restore_sequence.h"
#include "protocol/wire.h"
#include "record/backup.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {
    "manifest.json",   "startup/10.json", "startup/19.json", "startup/11.json",
    "startup/21.json", "startup/13.json", "startup/26.json", "startup/30.json",
    "startup/36.json", "sent.jsonl",      "plant-file.bin",
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr std::size_t kHeader = 3;
constexpr std::time_t kNow = 1797362084;  // 2026-12-15 19:14:44 UTC

void Check(bool ok) {
  if (!ok) std::abort();
}

// A folder made for one run and removed after it: libFuzzer may end the
// process without running exit handlers. The backup is its "backup"
// folder; a link's target goes beside it.
class RunFolder {
 public:
  RunFolder() {
    std::string name = (fs::temp_directory_path() / "restore-fuzz-XXXXXX").string();
    Check(::mkdtemp(name.data()) != nullptr);
    path_ = name;
    fs::create_directories(backup() / "startup");
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  fs::path backup() const { return path_ / "backup"; }
  fs::path beside(std::size_t i) const { return path_ / ("target-" + std::to_string(i)); }

 private:
  fs::path path_;
};

void Write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::size_t linked = data[0];
  const unsigned missing = data[1] | (static_cast<unsigned>(data[2]) << 8);
  std::string_view rest(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);

  const RunFolder run;
  bool has_link = false;
  for (std::size_t i = 0; i < kFileCount; ++i) {
    std::string_view text = rest;
    if (i + 1 < kFileCount) {
      const auto end = rest.find('\0');
      text = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (missing & (1u << i)) continue;
    const fs::path file = run.backup() / kFiles[i];
    if (i == linked) {
      Write(run.beside(i), text);
      fs::create_symlink(run.beside(i), file);
      has_link = true;
    } else {
      Write(file, text);
    }
  }

  std::string err;
  const auto contents = nivar::ReadBackup(run.backup(), &err);
  Check(contents.has_value() == err.empty());
  if (!contents) return 0;
  Check(!has_link);
  Check(contents->startup.count(11) && contents->startup.count(21) && contents->startup.count(13));

  const auto sequence = nivar::MakeRestoreSequence(contents->startup, kNow, &err);
  if (!sequence) {
    Check(!err.empty());
    return 0;
  }
  std::size_t controllers = 0;
  for (const nivar::Json& message : sequence->messages) {
    controllers += message["cmd"] == 12;
    Check(!nivar::WriteWire(message).empty());
  }
  Check(controllers == sequence->backup.controllers.size() && controllers > 0);
  Check(sequence->modbus == sequence->backup.modbus.has_value());
  return 0;
}
