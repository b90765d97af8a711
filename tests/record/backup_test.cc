// A backup folder: written whole before the first write, secrets masked,
// read back as it was written, and a folder that is not one refused in
// words.

#include "record/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "protocol/json_reader.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "record/backup_reader.h"
#include "record/mask.h"
#include "sim/gateway_model.h"
#include "support/examples.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/startup_replies.h"
#include "support/temp_folder.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;
using testing::CanMakeFifo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MakeFifo;
using testing::MakeLink;
using testing::Mode;
using testing::Names;
using ::testing::Not;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

// Makes backup folders from the simulated plant's replies, then reads them back, or damages them
// and checks the words of the refusal. Backup::Create lays down the manifest, one file per
// start-up reply, the plant file and an empty list of sent messages; AppendSent and Put add to
// that folder, and ReadBackup takes it in again. The tests share a fixed time, so folder names and
// the manifest can be compared as whole texts. Secrets are masked on the way to disk, so what is
// read back is compared with masked text.
constexpr std::time_t kNow = 1797362084;  // 2026-12-15 19:14:44 UTC

// The start-up replies of the small example plant, as the simulated gateway
// gives them.
ReplyTexts SmallPlantReplies() {
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  EXPECT_TRUE(model) << err;
  // The replies are keyed by command number, and each number becomes a file name: with this set
  // they are 10, 11, 13, 19, 21, 26, 30 and 36.
  return testing::StartupReplies(*model, testing::kBackupReads);
}

BackupIdentity SmallPlant() {
  // The fields go by position: plant name, serial code, MAC, link, address, version. The accented
  // letter is spelled as its two UTF-8 bytes, so the manifest and the folder name are both tried
  // with a name beyond ASCII.
  return {"Caf\xC3\xA9 Central", "NV-GW-000123", "00:1A:2B:3C:4D:5E", "usb",
          "/dev/ttyACM0",        "9.9.9"};
}

// The length is given because the text holds a zero byte and would otherwise end after "plant": 5
// letters, the zero, 4 letters, 0xFF and the line end make 12. A plant file handled as text would
// lose some of it.
const std::string kPlantFile("plant\0file\xFF\n", 12);

TEST(Backup, CreateWritesEverythingMasked) {
  TempFolder tmp;
  const auto root = tmp.path() / "backups";
  const auto replies = SmallPlantReplies();
  // The password has to be in the reply to begin with, or the masking checks below would pass
  // without anything having been masked.
  ASSERT_THAT(replies.at(19), HasSubstr("nivar123"));
  std::string err;
  auto backup = Backup::Create(root, SmallPlant(), replies, kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  // Plant name, serial code and UTC time, joined by hyphens. The two bytes of the accented letter
  // and the blank after it become a single underscore.
  EXPECT_EQ(backup->folder(), root / "Caf_Central-NV-GW-000123-20261215T191444Z");
  EXPECT_THAT(Names(root), ElementsAre("Caf_Central-NV-GW-000123-20261215T191444Z"));
  const auto& f = backup->folder();
  if (testing::KeepsPrivacy()) {  // not under wine
    EXPECT_EQ(Mode(f), 0700u);
  }
  EXPECT_THAT(Names(f), ElementsAre("manifest.json", "plant-file.bin", "sent.jsonl", "startup"));
  EXPECT_THAT(Names(f / "startup"), ElementsAre("10.json", "11.json", "13.json", "19.json",
                                                "21.json", "26.json", "30.json", "36.json"));

  Json manifest;
  ASSERT_TRUE(ParseJson(ReadAll(f / "manifest.json"), manifest));
  // Compared as parsed JSON, so the order of the keys and the spacing in the file do not matter,
  // while a missing or an additional key fails.
  EXPECT_EQ(manifest, Json::parse(R"({"format": 1, "created": "2026-12-15T19:14:44Z",
      "plant_name": "Café Central", "serial_code": "NV-GW-000123", "mac": "00:1A:2B:3C:4D:5E",
      "link": "usb", "address": "/dev/ttyACM0", "version": "9.9.9"})"));
  // Verbatim but for the secret.
  for (const auto& [cmd, text] : replies) {
    const std::string stored = ReadAll(f / "startup" / (std::to_string(cmd) + ".json"));
    if (cmd == 19) {
      EXPECT_THAT(stored, Not(HasSubstr("nivar123")));
      EXPECT_THAT(stored, HasSubstr(R"("plant_password":"********")"));
      // The length shows that the rest of the reply was not cut or padded: 8 characters go with
      // the password and 8 stars take their place.
      EXPECT_EQ(stored.size(), text.size() - std::string("nivar123").size() + kMasked.size());
    } else {
      EXPECT_EQ(stored, text) << cmd;
    }
  }
  EXPECT_EQ(ReadAll(f / "plant-file.bin"), kPlantFile);
  // The file is there from the start, though empty, before any message has been sent.
  EXPECT_EQ(ReadAll(f / "sent.jsonl"), "");
  if (testing::KeepsPrivacy()) {
    EXPECT_EQ(Mode(f / "plant-file.bin"), 0600u);
  }
}

TEST(Backup, SentAndLaterFilesRoundTrip) {
  TempFolder tmp;
  std::string err;
  auto replies = SmallPlantReplies();
  replies[30] = "";  // not read from this gateway: no file for it
  auto backup = Backup::Create(tmp.path(), SmallPlant(), replies, kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  // Two messages carry secrets under different keys, login_password and wlan_psk; the third would
  // take up two lines of the file if its line end were kept.
  const std::string sent[] = {
      WriteWire(Cmd33("admin", "s3cret")),
      R"({"cmd": 22, "arg": {"wlan_psk": "wifi-key", "ip_addr": "10.0.0.9"}})",
      "{\"cmd\": 31,\n\"arg\": {}}",  // a line end inside a message stays on its line
  };
  for (const auto& m : sent) ASSERT_TRUE(backup->AppendSent(m, &err)) << err;
  ASSERT_TRUE(backup->Put("readback.json", R"({"same":true})", &err)) << err;
  // A name that climbs out of the backup folder is refused, and the check on the parent folder
  // shows that nothing was written there before the refusal.
  EXPECT_FALSE(backup->Put("../outside.json", "x", &err));
  EXPECT_THAT(err, HasSubstr("could not be updated"));
  EXPECT_FALSE(fs::exists(tmp.path() / "outside.json"));

  const auto read = ReadBackup(backup->folder(), &err);
  ASSERT_TRUE(read) << err;
  EXPECT_EQ(read->folder, backup->folder());
  EXPECT_EQ(read->created, "2026-12-15T19:14:44Z");
  const auto id = SmallPlant();
  EXPECT_EQ(read->identity.plant_name, id.plant_name);
  EXPECT_EQ(read->identity.serial_code, id.serial_code);
  EXPECT_EQ(read->identity.mac, id.mac);
  EXPECT_EQ(read->identity.link, id.link);
  EXPECT_EQ(read->identity.address, id.address);
  EXPECT_EQ(read->identity.version, id.version);
  // What should come back is the replies after masking. Command 30 was emptied above, so it has no
  // file and must have no entry at all, not an entry with empty text.
  ReplyTexts expected;
  for (const auto& [cmd, text] : replies)
    if (!text.empty()) expected[cmd] = MaskSecrets(text);
  EXPECT_EQ(read->startup, expected);
  EXPECT_EQ(read->plant_file, kPlantFile);
  EXPECT_THAT(
      read->sent,
      ElementsAre(R"({"cmd": 33, "arg": {"login_name": "admin", "login_password": "********"}})",
                  R"({"cmd": 22, "arg": {"wlan_psk": "********", "ip_addr": "10.0.0.9"}})",
                  R"({"cmd": 31, "arg": {}})"));
  // The later file is checked on disk, since it is not among the parts compared through
  // ReadBackup's result.
  EXPECT_EQ(ReadAll(backup->folder() / "readback.json"), R"({"same":true})");
}

TEST(Backup, AFailedAppendKeepsWhatIsOnDisk) {
  TempFolder tmp;
  std::string err;
  auto backup = Backup::Create(tmp.path(), SmallPlant(), SmallPlantReplies(), "", kNow, &err);
  ASSERT_TRUE(backup) << err;
  ASSERT_TRUE(backup->AppendSent(R"({"cmd": 12})", &err));
  // The folder is moved away mid-write (the installer tidying up).
  const auto aside = tmp.path() / "aside";
  // The backup object still holds the old path, so the next append finds no folder there.
  // Renaming, unlike deleting, keeps the first message for the check at the end.
  fs::rename(backup->folder(), aside);
  EXPECT_FALSE(backup->AppendSent(R"({"cmd": 37})", &err));
  EXPECT_EQ(err, "The backup folder " + TextOf(backup->folder()) + " could not be updated: " +
                     testing::ErrorWords(testing::FileError::kNoFolder) + " (making a file in " +
                     TextOf(backup->folder()) + ").");
  // Back in place, the failed message is not in the next write either.
  fs::rename(aside, backup->folder());
  ASSERT_TRUE(backup->AppendSent(R"({"cmd": 14})", &err)) << err;
  // The whole file is compared: a failed message still held in memory would show up as command 37
  // between 12 and 14.
  EXPECT_EQ(ReadAll(backup->folder() / "sent.jsonl"), "{\"cmd\": 12}\n{\"cmd\": 14}\n");
}

TEST(Backup, CreateFailsInWordsAndLeavesNothing) {
  TempFolder tmp;
  WriteAll(tmp.path() / "plain", "x");
  std::string err;
  // The root lies below a plain file, so no folder can be made there. The error names the whole
  // root but also the part of the path that could not be made.
  const auto root = tmp.path() / "plain" / "backups";
  EXPECT_FALSE(Backup::Create(root, SmallPlant(), SmallPlantReplies(), "", kNow, &err));
  EXPECT_EQ(err, "The backup could not be written to " + TextOf(root) +
                     ": Not a directory (making " + TextOf(tmp.path() / "plain") + ").");
  EXPECT_THAT(Names(tmp.path()), ElementsAre("plain"));

  // An empty root stands for a PC without a home folder. It gets its own words, as there is no
  // path to name.
  EXPECT_FALSE(Backup::Create("", SmallPlant(), SmallPlantReplies(), "", kNow, &err));
  EXPECT_EQ(err,
            "The backup could not be written: there is no home folder to keep it in (HOME is "
            "not set).");
}

TEST(Backup, TwoInOneSecondBothKept) {
  TempFolder tmp;
  std::string err;
  // Plant name and serial code are both empty, and each is replaced by "unnamed" in the folder
  // name.
  BackupIdentity nameless;  // a gateway that did not say its name
  auto a = Backup::Create(tmp.path(), nameless, SmallPlantReplies(), "a", kNow, &err);
  // Same identity and same second, so the name is already taken: the second backup gets "-2" and
  // the first stays. The plant files "a" and "b" tell them apart.
  auto b = Backup::Create(tmp.path(), nameless, SmallPlantReplies(), "b", kNow, &err);
  ASSERT_TRUE(a && b) << err;
  EXPECT_EQ(a->folder().filename(), "unnamed-unnamed-20261215T191444Z");
  EXPECT_EQ(b->folder().filename(), "unnamed-unnamed-20261215T191444Z-2");
  EXPECT_EQ(ReadAll(b->folder() / "plant-file.bin"), "b");
}

/// The messages of a controller list, each with its "}}".
std::vector<std::string> Messages(const std::string& list) {
  std::vector<std::string> out;
  // Cuts after each "}}", so it suits messages that have this pair at their end and nowhere
  // before. {"a":{"b":1}}{"a":{"b":2}} gives two pieces of 13 characters. Text after the last pair
  // is dropped.
  for (std::size_t start = 0, end; (end = list.find("}}", start)) != std::string::npos;
       start = end + 2)
    out.push_back(list.substr(start, end + 2 - start));
  return out;
}

std::string Joined(const std::vector<std::string>& messages, std::size_t count) {
  std::string out;
  // Takes the first `count` messages; at() throws if the list is shorter, so a wrong count in a
  // case does not pass unnoticed.
  for (std::size_t i = 0; i < count; ++i) out += messages.at(i);
  return out;
}

// Each case breaks one thing of a good backup.
TEST(ReadBackup, RefusesWhatIsNotABackup) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> breaks;
    // The middle of the message: the loop below puts the folder's name before it and a full stop
    // after it, then compares the whole text.
    std::string says;
    bool needs_fifo = false;  // Windows has none: the case is left out there
    // A link to a file: Windows makes one only in developer mode, wine
    // none; to a folder: wine makes none.
    bool needs_file_link = false, needs_folder_link = false;
  };
  const auto put = [](const char* name, std::string bytes) {
    // Captured by value: the inner function runs in the loop below, long after the parameters of
    // the outer one are gone.
    return [=](const fs::path& f) {
      // The old entry goes first because it may be a folder: "startup a file" could not write its
      // file while the folder of that name stands.
      fs::remove_all(f / name);
      WriteAll(f / name, bytes);
    };
  };
  const auto remove = [](const char* name) {
    return [=](const fs::path& f) { fs::remove_all(f / name); };
  };
  // The controller list, its 11 messages changed.
  using Edit = std::function<std::string(std::vector<std::string>)>;
  // The edit receives its own copy of the messages, so a case may swap or change them in place and
  // return the text to be stored.
  const auto list = [](Edit edit) {
    return [=](const fs::path& f) {
      const auto messages = Messages(ReadAll(f / "startup/11.json"));
      // Several edits index messages up to the eleventh and the expected words name 11, so the
      // example plant must keep that number. A failure leaves just this function, and the test
      // goes on to its next check.
      ASSERT_EQ(messages.size(), 11u);
      WriteAll(f / "startup/11.json", edit(messages));
    };
  };
  // `name` made a link to `target`: a system file when it begins with "/"
  // (on Windows, whatever that names on the current drive), else relative
  // to the folder's parent, and a file that was there is moved to it first.
  const auto link = [](const char* name, const char* target) {
    return [=](const fs::path& f) {
      const bool system = target[0] == '/';
      const fs::path to = system ? PathOf(target) : f.parent_path() / target;
      // The original is moved beside the folder and linked from its old place. The link then leads
      // to good content, so the refusal can only be for the link itself.
      if (!system && fs::exists(f / name) && !fs::exists(to)) fs::rename(f / name, to);
      fs::remove_all(f / name);
      ASSERT_TRUE(MakeLink(to, f / name)) << TextOf(f / name);
    };
  };
  const auto fifo = [](const char* name) {
    return [=](const fs::path& f) {
      fs::remove_all(f / name);
      ASSERT_TRUE(MakeFifo(f / name));
    };
  };
  // Each row is a name, the damage and the reason expected, with flags for what the system must be
  // able to make. Values sit just past a limit where there is one: the large plant file has (16 <<
  // 20) + 1 = 16777217 bytes, one more than 16 MiB.
  const Case cases[] = {
      {"no manifest", remove("manifest.json"), "no manifest.json"},
      {"manifest not JSON", put("manifest.json", "{\"format\":1,"),
       "manifest.json is not readable"},
      {"manifest an array", put("manifest.json", "[1]"), "manifest.json is not readable"},
      {"no format", put("manifest.json", R"({"created":"x"})"), "manifest.json has no format"},
      {"newer format", put("manifest.json", R"({"format":2,"created":"x"})"),
       "manifest.json is of format 2, which this wizard does not read"},
      {"no time", put("manifest.json", R"({"format":1})"),
       "manifest.json does not say when the backup was made"},
      {"identity not text", put("manifest.json", R"({"format":1,"created":"x","mac":7})"),
       "manifest.json is not readable: its \"mac\" is not a text"},
      {"no controller list", remove("startup/11.json"), "startup/11.json is missing"},
      {"no network settings", remove("startup/21.json"), "startup/21.json is missing"},
      {"no clock settings", remove("startup/13.json"), "startup/13.json is missing"},
      {"no startup folder", remove("startup"), "startup/11.json is missing"},
      // Read as the start-up reads it: message by message.
      {"controller list garbled", put("startup/11.json", R"({"cmd":11,"arg":{"controllers":[]}})"),
       "startup/11.json does not hold a controller list"},
      {"reply not an object", put("startup/21.json", "[]"),
       "startup/21.json is not a reply of the gateway"},
      {"optional reply garbled", put("startup/36.json", "\xFF"),
       "startup/36.json is not a reply of the gateway"},
      {"too large",
       [](const fs::path& f) { fs::resize_file(f / "plant-file.bin", (16 << 20) + 1); },
       "plant-file.bin cannot be read: it is larger than 16 MiB"},
      {"a folder for a file",
       [](const fs::path& f) {
         fs::remove(f / "sent.jsonl");
         fs::create_directory(f / "sent.jsonl");
       },
       "sent.jsonl cannot be read: it is not a file"},
      // A pipe would block a plain read for ever.
      {"a pipe for a file",
       [](const fs::path& f) {
         fs::remove(f / "startup/13.json");
         ASSERT_TRUE(MakeFifo(f / "startup/13.json"));
       },
       "startup/13.json cannot be read: it is not a file", true},

      // The controller list as the link takes it from the gateway: whole,
      // as many messages as it announces, each in its place.
      {"controller list empty", put("startup/11.json", ""), "startup/11.json is empty"},
      {"controller list not a reply", put("startup/11.json", "controllers: 11\n"),
       "startup/11.json does not hold a controller list"},
      {"controller list another reply",
       put("startup/11.json", R"({"cmd":21,"arg":{"ip_addr":"192.168.1.50"}})"),
       "startup/11.json does not hold a controller list"},
      {"cut in its first message", list([](auto m) { return m[0].substr(0, 40); }),
       "startup/11.json does not hold a controller list"},
      {"cut in its third message",
       list([](auto m) { return Joined(m, 2) + m[2].substr(0, m[2].size() - 3); }),
       "startup/11.json holds 2 of the 11 controllers its list announces"},
      {"cut after its third message", list([](auto m) { return Joined(m, 3) + "\n"; }),
       "startup/11.json holds 3 of the 11 controllers its list announces"},
      {"a message twice", list([](auto m) { return Joined(m, 11) + m[10]; }),
       "startup/11.json holds controller message 12 out of its place in the list"},
      {"two messages swapped", list([](auto m) {
         // The second place now holds the third message. Reading goes in order and stops at the
         // first misfit, hence "message 2" in the expected words.
         std::swap(m[1], m[2]);
         return Joined(m, 11);
       }),
       "startup/11.json holds controller message 2 out of its place in the list"},
      {"no count in the first message", list([](auto m) {
         // The 15 characters are the key with its quotes (11), the colon, the two digits and the
         // comma. Taking the comma too keeps the message valid JSON, so the missing count is what
         // gets reported.
         m[0].replace(m[0].find(R"("chunk_num":11,)"), 15, "");
         return Joined(m, 11);
       }),
       "startup/11.json does not say how many controllers the list has (\"chunk_num\")"},
      {"a count of another kind", list([](auto m) {
         // The fifth message, counted from 1 in the refusal, now gives its count as the text "11".
         // It must not be taken for the number the first message announces.
         m[4].replace(m[4].find(R"("chunk_num":11)"), 14, R"("chunk_num":"11")");
         return Joined(m, 11);
       }),
       "startup/11.json holds controller message 5 out of its place in the list"},
      {"text after the list", list([](auto m) { return Joined(m, 11) + R"({"cmd":11,"ar)"; }),
       "startup/11.json ends in a controller message cut off"},
      {"a Modbus reply with unreadable settings", put("startup/36.json", R"({"cmd":36,"arg":[1]})"),
       "startup/36.json is not a reply of the gateway"},

      // Nothing below the folder is followed anywhere else.
      {"a reply a link to a secret", link("startup/11.json", "/etc/shadow"),
       "startup/11.json is a symbolic link", false, true},
      {"a reply a link to a good copy", link("startup/21.json", "21.json"),
       "startup/21.json is a symbolic link", false, true},
      {"an optional reply a link to nothing",
       [](const fs::path& f) {
         fs::remove(f / "startup/30.json");
         // A check that follows links would find nothing here and take this optional reply as
         // simply missing; the link has to be noticed before that.
         ASSERT_TRUE(MakeLink(f.parent_path() / "nowhere", f / "startup/30.json"));
       },
       "startup/30.json is a symbolic link", false, true},
      {"the manifest a link", link("manifest.json", "manifest.json"),
       "manifest.json is a symbolic link", false, true},
      {"the plant file a link", link("plant-file.bin", "plant-file.bin"),
       "plant-file.bin is a symbolic link", false, true},
      {"the messages sent a link", link("sent.jsonl", "sent.jsonl"),
       "sent.jsonl is a symbolic link", false, true},
      {"startup a link to a good copy", link("startup", "startup"), "startup is a symbolic link",
       false, false, true},
      {"startup a file", put("startup", "x"), "startup is not a folder"},
      {"a later file a link", link("report.html", "/etc/passwd"), "report.html is a symbolic link",
       false, true},
      {"a pipe beside the files", fifo("readback.json"),
       "readback.json cannot be read: it is not a file", true},
      {"a pipe among the replies", fifo("startup/99.json"),
       "startup/99.json cannot be read: it is not a file", true},
      {"more files than a backup has",
       [](const fs::path& f) {
         // With the 3 files and 8 replies of the backup itself this makes 1011, beyond the limit
         // even though every additional file is empty.
         for (int i = 0; i < 1000; ++i) WriteAll(f / ("extra-" + std::to_string(i)), "");
       },
       "it holds more than 1000 files"},
  };
  // One good backup, copied for each case (a copy needs no flush to disk).
  TempFolder good;
  std::string err;
  auto backup =
      Backup::Create(good.path(), SmallPlant(), SmallPlantReplies(), kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  for (const auto& c : cases) {
    // A case that needs a pipe or a link the system cannot make is named on the output and passed
    // over, so the others still run.
    if ((c.needs_fifo && !CanMakeFifo()) || (c.needs_file_link && !testing::CanLinkFiles()) ||
        (c.needs_folder_link && !testing::CanLinkFolders())) {
      std::cout << "left out here: " << c.what << "\n";
      continue;
    }
    // A new parent for each case: the link cases move files into it, and one left there would be
    // picked up as the target of a later case.
    TempFolder tmp;
    const fs::path folder = tmp.path() / backup->folder().filename();
    fs::copy(backup->folder(), folder, fs::copy_options::recursive);
    c.breaks(folder);
    EXPECT_FALSE(ReadBackup(folder, &err)) << c.what;
    // Compared whole, not by a part, so the folder's name and the full stop are checked too, and a
    // refusal for another reason fails the case.
    EXPECT_EQ(err, "The folder " + TextOf(folder) + " cannot be restored: " + c.says + ".")
        << c.what;
  }

  TempFolder tmp;
  // Two folders that were never backups: one that does not exist, and an empty one, which fails at
  // its first required file.
  EXPECT_FALSE(ReadBackup(tmp.path() / "nowhere", &err));
  EXPECT_THAT(err, HasSubstr("it is not a folder"));
  EXPECT_FALSE(ReadBackup(tmp.path(), &err));
  EXPECT_THAT(err, HasSubstr("no manifest.json"));
}

// The installer may keep the backups anywhere, and pick one through a link.
TEST(ReadBackup, TheChosenFolderMayBeALink) {
  TempFolder tmp;
  std::string err;
  auto backup =
      Backup::Create(tmp.path(), SmallPlant(), SmallPlantReplies(), kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  if (!testing::CanLinkFolders()) GTEST_SKIP() << "this system makes no link to a folder (wine)";
  // The link is the chosen folder itself, which is allowed; the cases above refuse links found
  // inside a backup.
  ASSERT_TRUE(MakeLink(backup->folder(), tmp.path() / "chosen"));
  const auto read = ReadBackup(tmp.path() / "chosen", &err);
  ASSERT_TRUE(read) << err;
  // The controller list can be compared with the plain reply because it holds no secret: of the
  // start-up replies here, masking changes 19 alone.
  EXPECT_EQ(read->startup.at(11), SmallPlantReplies().at(11));
  EXPECT_EQ(read->plant_file, kPlantFile);
}

// Backups kept under a user's folder with letters beyond ASCII, of a plant
// named so too: written, listed and read back under those names.
TEST(Backup, WorksUnderAFolderNamedBeyondAscii) {
  TempFolder tmp;
  // Two levels are missing, the user's folder and "backups", so Create has to make both, the first
  // with letters beyond ASCII.
  const fs::path root = tmp.path() / PathOf("Zoë Müller") / "backups";
  BackupIdentity plant = SmallPlant();
  plant.plant_name = "Kühlhaus Süd";
  std::string err;
  auto backup = Backup::Create(root, plant, SmallPlantReplies(), kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  // Listed from one level above, so this checks the name the file system really holds: the same
  // letters, not a garbled form of them.
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"Zoë Müller"});
  ASSERT_TRUE(backup->AppendSent(R"({"cmd": 12})", &err)) << err;
  const auto read = ReadBackup(backup->folder(), &err);
  ASSERT_TRUE(read) << err;
  // The manifest keeps the name with its letters, so it comes back whole whatever the folder name
  // made of it.
  EXPECT_EQ(read->identity.plant_name, "Kühlhaus Süd");
  EXPECT_EQ(read->folder, backup->folder());
  EXPECT_EQ(read->startup.at(11), SmallPlantReplies().at(11));
  EXPECT_THAT(read->sent, ElementsAre(R"({"cmd": 12})"));
  // A refusal names the folder as the installer would see it.
  fs::remove(backup->folder() / "manifest.json");
  // Without its manifest the folder is refused, which brings its path into the error, where the
  // letters must be readable as well.
  EXPECT_FALSE(ReadBackup(backup->folder(), &err));
  EXPECT_THAT(err, HasSubstr(TextOf(tmp.path() / PathOf("Zoë Müller"))));
}

TEST(ReadBackup, OptionalPartsMayBeMissing) {
  TempFolder tmp;
  std::string err;
  auto backup = Backup::Create(tmp.path(), {}, SmallPlantReplies(), kPlantFile, kNow, &err);
  ASSERT_TRUE(backup) << err;
  // Replies 10 and 36 can be missing; 11, 13 and 21 stay, as the cases above refuse a backup
  // without them.
  for (const char* name : {"plant-file.bin", "sent.jsonl", "startup/10.json", "startup/36.json"})
    fs::remove(backup->folder() / name);
  // Replaces the manifest by the least that is accepted, a format and a time. Each field of the
  // identity is then left empty instead of being an error.
  WriteAll(backup->folder() / "manifest.json", R"({"format":1,"created":"2026-12-15T19:14:44Z"})");
  const auto read = ReadBackup(backup->folder(), &err);
  ASSERT_TRUE(read) << err;
  EXPECT_EQ(read->plant_file, "");
  EXPECT_THAT(read->sent, IsEmpty());
  // A missing reply leaves no entry, so code that uses at() on the result must first check that
  // the command is there.
  EXPECT_EQ(read->startup.count(10), 0u);
  EXPECT_EQ(read->startup.count(36), 0u);
  EXPECT_EQ(read->startup.count(11), 1u);
  EXPECT_EQ(read->identity.plant_name, "");
}

TEST(SplitSent, LinesAsWritten) {
  // The carriage return is dropped with the line end, lines that are empty or blank are skipped,
  // and the last line counts without a line end: five lines give three messages.
  EXPECT_THAT(SplitSent("a\r\n\n  \nb\nc"), ElementsAre("a", "b", "c"));
  EXPECT_THAT(SplitSent(""), IsEmpty());
}

}  // namespace
}  // namespace nivar
