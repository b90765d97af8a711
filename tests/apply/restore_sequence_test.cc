// Putting a backup back: the restore sequence is what the apply page sends for
// an untouched wizard on the gateway the backup was taken of, and its
// preview against the gateway as it is now shows what changed since.

#include "apply/restore_sequence.h"

#include "apply/preview.h"
#include "support/apply_fixture.h"
#include "support/commands.h"
#include "support/examples.h"
#include "support/startup_replies.h"

namespace nivar {

/// A change as a failing test prints it.
void PrintTo(const FieldChange& c, std::ostream* os) {
  *os << c.page << " / " << c.field << ": " << c.before << " -> " << c.after;
}

namespace testing {
namespace {

constexpr std::size_t kColdRoom = 2;  // in sim/examples/small.json

/// The wizard's pages on an example gateway, walked through once as the
/// installer does on the way to the apply page, typing nothing.
class UntouchedWizard : public ApplyFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string StateFile() const override { return GetParam(); }
  void SetUp() override {
    ApplyFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The backup goes before the write, from the gateway as it is then (the
    // walk to the apply page changes nothing on it but its packet counts).
    backup_ = StartupReplies(*model_);
  }

  /// "Configure" as the installer goes through it: a preview, when the page
  /// shows one, confirmed, and the read-back's result acknowledged, until
  /// `count` writes have gone out. The writes in order; the reads around
  /// them (the poll, the backup's, the read-back's) are left out.
  std::vector<std::string> ConfigureAndWrite(std::size_t count) {
    std::vector<std::string> writes;
    auto collect = [&] {
      for (auto& r : host_->TakeRequests()) {
        if (kWriteCommands.count(sim::PeekCommand(r).value_or(-1))) writes.push_back(r);
      }
    };
    Invoke(p6_->configure_button());
    collect();
    PumpUntil([&] {
      if (auto write = PageButton("write")) {
        Invoke(*write);
      } else if (auto ok = PageButton("ok")) {
        Invoke(*ok);
      }
      collect();
      return writes.size() >= count;
    });
    return writes;
  }

  /// The button `name` of a window the apply page has up, if any.
  std::optional<std::string> PageButton(const std::string& name) {
    const std::string button = p6_->configure_button();
    const std::string page = button.substr(0, button.rfind('.'));
    const auto children = ui_->SplitList(Call({"winfo", "children", page}));
    for (const std::string& child : children.value_or(Words{})) {
      const std::string path = child + ".buttons." + name;
      if (Exists(path)) return path;
    }
    return std::nullopt;
  }

  ReplyTexts backup_;
};

/// A command-14 message without the time, which is the PC's at sending.
Json WithoutTime(Json message) {
  message["arg"].erase("rtc_value");
  message["arg"].erase("rtc_weekday");
  return message;
}

TEST_P(UntouchedWizard, RestoreSendsWhatTheApplyPageSends) {
  std::string err;
  const auto sequence = MakeRestoreSequence(backup_, host_->Now(), &err);
  ASSERT_TRUE(sequence) << err;
  const std::vector<std::string> sent = ConfigureAndWrite(sequence->messages.size());
  ASSERT_EQ(sent.size(), sequence->messages.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Json& planned = sequence->messages[i];
    SCOPED_TRACE(std::to_string(i) + ": " + sent[i]);
    if (planned["cmd"] == 14) {
      EXPECT_EQ(WithoutTime(Json::parse(sent[i])), WithoutTime(planned));
    } else {
      EXPECT_EQ(sent[i], WriteWire(planned));  // byte for byte
    }
  }
  EXPECT_EQ(sequence->modbus, p5_->present() == 1);
}

TEST_P(UntouchedWizard, PreviewOfTheUntouchedWriteShowsOnlyWhatThePagesSettle) {
  std::string err;
  const auto sequence = MakeRestoreSequence(backup_, host_->Now(), &err);
  ASSERT_TRUE(sequence) << err;
  const nivar::Preview p = MakePreview(sequence->backup, sequence->messages, false);
  std::vector<FieldChange> changes = p.fields;
  for (const ControllerPreview& c : p.controllers)
    changes.insert(changes.end(), c.changes.begin(), c.changes.end());
  std::vector<FieldChange> expected;
  // A gateway with Modbus TCP off serves only the cloud, and the Modbus
  // page says so in what it sends.
  if (std::string(GetParam()) == "no-timezone.json")
    expected.push_back({"Modbus", "Operation mode", "Raw bridge", "Cloud"});
  EXPECT_EQ(changes, expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, UntouchedWizard,
                         ::testing::Values("small.json", "no-modbus.json", "no-timezone.json",
                                           "large.json"));

TEST(RestoreSequence, PreviewAgainstTheGatewayNowShowsWhatChangedSince) {
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  ASSERT_TRUE(model) << err;
  const auto sequence = MakeRestoreSequence(StartupReplies(*model), 0, &err);
  ASSERT_TRUE(sequence) << err;

  // Since the backup: a controller renamed, a new address in force, DST off.
  Json rename = sequence->messages[kColdRoom];
  rename["arg"]["controllers"][0]["unit_name"] = "Cold store";
  EXPECT_EQ(ReadResponse(model->Handle(WriteWire(rename))), 0);
  NetworkSettings net{false,         "192.168.1.60", "255.255.255.0",
                      "192.168.1.1", "192.168.1.1",  "8.8.8.8"};
  EXPECT_EQ(ReadResponse(model->Handle(WriteWire(Cmd22(net)))), 0);
  model->Handle(WriteWire(Cmd31()));
  model->Handle(WriteWire(Cmd14("2024-03-04T08:00:00", 0, 0, 60, false)));

  const auto now = StateFromReplies(StartupReplies(*model), &err);
  ASSERT_TRUE(now) << err;
  const Preview p = MakePreview(*now, sequence->messages, true);
  std::vector<FieldChange> changes = p.fields;
  for (const ControllerPreview& c : p.controllers)
    changes.insert(changes.end(), c.changes.begin(), c.changes.end());
  EXPECT_EQ(changes, (std::vector<FieldChange>{
                         {"Date and time", "Daylight saving time", "Off", "Eu"},
                         {"IP address", "IP address", "192.168.1.60", "192.168.1.50"},
                         {"Controllers", "Cold room: name", "Cold store", "Cold room"},
                     }));
  EXPECT_TRUE(p.address_change_on_network);
  EXPECT_EQ(p.changed_controllers(), 1u);
}

TEST(RestoreSequence, SaysWhichReplyTheBackupLacks) {
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  ASSERT_TRUE(model) << err;
  ReplyTexts startup = StartupReplies(*model);
  startup.erase(13);
  EXPECT_FALSE(MakeRestoreSequence(startup, 0, &err));
  EXPECT_EQ(err, "the clock (command 13) is missing");
}

TEST(ClockMessageOf, SendsTheBackupsSettingsAsTheDatePageDoes) {
  struct Case {
    Json clock;
    int dst;
    std::optional<int> zone;
    bool sync;
  };
  const Case cases[] = {
      {{{"rtc_dst", 1}, {"time_zone", 60}, {"sync_clock_with_cloud", true}}, 1, 60, true},
      // Numbers as text, as some gateways send them.
      {{{"rtc_dst", "3"}, {"time_zone", "-210"}, {"sync_clock_with_cloud", 1}}, 3, -210, true},
      // A rule the menu lacks goes as "Off"; a zone that is no number is left out.
      {{{"rtc_dst", 7}, {"time_zone", "east"}}, 0, std::nullopt, false},
      // No time zones: neither a zone nor a sync.
      {{{"rtc_dst", 2}, {"sync_clock_with_cloud", true}}, 2, std::nullopt, false},
      {Json(), 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock.dump());
    const Json arg = ClockMessageOf(c.clock, 1700000000)["arg"];
    EXPECT_EQ(arg["rtc_dst"], c.dst);
    EXPECT_EQ(arg.contains("time_zone"), c.zone.has_value());
    if (c.zone) {
      EXPECT_EQ(arg["time_zone"], *c.zone);
    }
    EXPECT_EQ(arg["sync_clock_with_cloud"], c.sync);
    EXPECT_EQ(arg["rtc_value"].get<std::string>().size(), 19u);
  }
}

}  // namespace
}  // namespace testing
}  // namespace nivar
