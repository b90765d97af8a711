// The write job against a table of answers: where a run ends and what it
// sent, what a fatal link error does under each policy, a stop between
// steps, the read-back after the last step and the restart after it, and
// the backup that records each message before it goes.

#include "write/write_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/fatal.h"
#include "support/temp_folder.h"

namespace nivar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using How = RunEnd::How;

// A "response" of 0 is what the job counts as taken and -1 as a refusal. A reply that isn't JSON,
// or that has no "response" member, ends a run as kUnreadable instead.
constexpr char kTaken[] = R"({"response":0})";
constexpr char kRefusedReply[] = R"({"response":-1})";
constexpr char kList[] = "read list";  // what the fake logs for the list read
constexpr std::time_t kNow = 1'800'000'000;

// The number makes each controller's text different, so a test can pick one step out of the fake's
// table by its message. Controller(1) gives {"cmd":12,"arg":{"n":1}}. In both plans below n is
// also the step's index.
std::string Controller(int n) { return R"({"cmd":12,"arg":{"n":)" + std::to_string(n) + "}}"; }
const std::string kNetwork = R"({"cmd":22,"arg":{}})";
const std::string kRestartMessage = R"({"cmd":31})";

/// Three controllers, the network settings and the restart.
ApplySequence FivePlan() {
  // Steps 0 to 2 are the controllers, 3 the network and 4 the restart. A full Write therefore ends
  // with next at 4, because the restart waits for a call to Restart().
  ApplySequence sequence;
  for (int n = 0; n < 3; ++n) sequence.steps.push_back({StepKind::kController, Controller(n)});
  sequence.steps.push_back({StepKind::kNetwork, kNetwork});
  sequence.steps.push_back({StepKind::kRestart, kRestartMessage});
  return sequence;
}

/// A gateway as a table: each message's answer (a reply, or a throw), taken
/// otherwise; every exchange is logged in order.
struct FakeGateway {
  // The key is the exact text of a message. One that differs by a single character finds no entry
  // and is answered as taken, so an override must be built with the same helper or constant as the
  // plan.
  std::map<std::string, std::function<std::string()>> answers;
  std::vector<std::string> log;

  std::string Answer(const std::string& message) {
    // Logged before the answer is made, so a message whose exchange throws still shows in the log.
    // That is why the log can be longer than the job's own list of sent messages.
    log.push_back(message);
    const auto it = answers.find(message);
    return it == answers.end() ? kTaken : it->second();
  }
  // The callbacks hold a pointer to this gateway, so it must outlive the job that uses them.
  // Overrides added to the table later still take effect, as the table is looked up at each
  // exchange.
  JobExchange Exchange() {
    JobExchange x;
    x.send = [this](std::string_view m) { return Answer(std::string(m)); };
    // The list read goes through the same table under the key kList, so its place among the other
    // exchanges can be checked in the one log.
    x.read_controller_list = [this] { return Answer(kList); };
    x.now = [] { return kNow; };
    // The prefix shows that a detail came through this callback: a test that expects "reason: the
    // line broke" would fail if the job passed on what() by itself.
    x.reason = [](const std::exception& e) { return std::string("reason: ") + e.what(); };
    return x;
  }
};

std::function<std::string()> Reply(std::string text) {
  return [text] { return text; };
}
std::function<std::string()> Fatal() {
  // The return type is spelled out because a body that only throws would be deduced as void, and
  // such a lambda doesn't convert to a function returning std::string.
  return []() -> std::string { throw FatalError("Fatal Error 1"); };
}
std::function<std::string()> Broken() {
  return []() -> std::string { throw std::runtime_error("the line broke"); };
}

// --- Where a run ends ---------------------------------------------------------

struct EndCase {
  const char* name;
  std::string message;  // the step whose answer is not "taken"
  std::function<std::string()> answer;
  How how;
  // A step that got a reply, even a refusal or an unreadable one, counts as sent, so next lies
  // past it: controller 1 refused gives next 2 and sent 2. A step whose exchange threw isn't
  // counted: controller 2 broken also gives next 2 and sent 2, though three messages reached the
  // log.
  std::size_t next;  // the first step not sent
  std::size_t sent;  // messages this run sent
  const char* detail;
};

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

// The job's own next() and sent() are compared with the RunEnd as well, since both must tell the
// same story after the first run of a job.
TEST_P(RunEndTest, EndsWhereTheGatewaySaysWithTheRightNextStep) {
  const EndCase& c = GetParam();
  FakeGateway gw;
  gw.answers[c.message] = c.answer;
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kFailure);
  const RunEnd end = job.Write(ReadBackRequest{});
  EXPECT_EQ(end.how, c.how);
  EXPECT_EQ(end.next, c.next);
  EXPECT_EQ(job.next(), c.next);
  EXPECT_EQ(end.sent.size(), c.sent);
  EXPECT_EQ(job.sent(), end.sent);
  EXPECT_THAT(end.detail, HasSubstr(c.detail));
  // The run stops at its end: nothing after the step that ended it goes out.
  ASSERT_GE(gw.log.size(), c.sent);
  // After a full write the read-back's reads follow the last step in the log, so the last entry is
  // the ending message only for runs that broke off.
  if (c.how != How::kDone) {
    EXPECT_EQ(gw.log.back(), c.message);
    EXPECT_FALSE(end.readback);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEndTest,
    ::testing::Values(EndCase{"AllTaken", "none", Reply(kTaken), How::kDone, 4, 4, ""},
                      EndCase{"RefusedSecondController", Controller(1), Reply(kRefusedReply),
                              How::kRefused, 2, 2, RefusalOf(StepKind::kController)},
                      EndCase{"RefusedNetwork", kNetwork, Reply(kRefusedReply), How::kRefused, 4, 4,
                              RefusalOf(StepKind::kNetwork)},
                      EndCase{"UnreadableFirst", Controller(0), Reply("not json"), How::kUnreadable,
                              1, 1, ""},
                      EndCase{"NoResponseMember", Controller(2), Reply(R"({"cmd":12})"),
                              How::kUnreadable, 3, 3, "response"},
                      // A failed exchange is not counted as sent: the gateway may not
                      // have taken it.
                      EndCase{"BrokenLineThirdController", Controller(2), Broken(), How::kFailed, 2,
                              2, "reason: the line broke"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The fatal-error policy ---------------------------------------------------

TEST(WriteJobFatal, AFatalStepEndsTheJobAsClosingOrAsAFailure) {
  // The same failure is run under both policies. The step count and the sent list must agree; the
  // way the run ends, and whether a reason is given, is what the policy changes.
  for (const FatalPolicy policy : {FatalPolicy::kEndsJob, FatalPolicy::kFailure}) {
    SCOPED_TRACE(policy == FatalPolicy::kEndsJob ? "kEndsJob" : "kFailure");
    FakeGateway gw;
    gw.answers[Controller(1)] = Fatal();
    WriteJob job(FivePlan(), gw.Exchange(), policy);
    const RunEnd end = job.Write(ReadBackRequest{});
    EXPECT_EQ(end.next, 1u);
    EXPECT_THAT(end.sent, ElementsAre(Controller(0)));
    if (policy == FatalPolicy::kEndsJob) {
      EXPECT_EQ(end.how, How::kClosing);
    } else {
      EXPECT_EQ(end.how, How::kFailed);
      EXPECT_EQ(end.detail, "reason: Fatal Error 1");
    }
  }
}

TEST(WriteJobFatal, AFatalReadBackEndsTheJobOrLeavesANoteAndGoesOn) {
  for (const FatalPolicy policy : {FatalPolicy::kEndsJob, FatalPolicy::kFailure}) {
    SCOPED_TRACE(policy == FatalPolicy::kEndsJob ? "kEndsJob" : "kFailure");
    FakeGateway gw;
    // Command 21 is the middle read of the three, after the controller list and before command 36,
    // so the log and the flags show whether the read-back went on past the failure.
    gw.answers[std::string(kCmd21)] = Fatal();
    WriteJob job(FivePlan(), gw.Exchange(), policy);
    ReadBackRequest request;
    request.modbus = true;
    const RunEnd end = job.Write(request);
    // All four writes were taken before the read-back began, so a fatal error there doesn't move
    // next back from 4 under either policy.
    EXPECT_EQ(end.next, 4u);
    if (policy == FatalPolicy::kEndsJob) {
      EXPECT_EQ(end.how, How::kClosing);
      EXPECT_FALSE(end.readback);
      EXPECT_EQ(gw.log.back(), kCmd21);  // nothing read after it
    } else {
      EXPECT_EQ(end.how, How::kDone);
      // An ASSERT, because the lines below dereference the optional and would be undefined if it
      // were empty.
      ASSERT_TRUE(end.readback);
      EXPECT_TRUE(end.readback->cmd11);
      EXPECT_FALSE(end.readback->cmd21);
      EXPECT_TRUE(end.readback->cmd36);  // the read-back went on past it
      EXPECT_FALSE(end.readback->result.notes.empty());
    }
  }
}

TEST(WriteJobFatal, TheApplicationsOwnCloseEndsTheJobOnlyWhereAFatalErrorDoes) {
  // Since it doesn't derive from std::exception, a catch of that type misses it and the reason
  // callback can't describe it. Under kEndsJob the job has to absorb it as kClosing; under
  // kFailure it passes through Write to the caller.
  struct Close {};  // as the wizard's tk::Closing: no std::exception
  const auto closing = []() -> std::string { throw Close{}; };
  {
    FakeGateway gw;
    gw.answers[Controller(0)] = closing;
    WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
    EXPECT_EQ(job.Write(std::nullopt).how, How::kClosing);
  }
  {
    FakeGateway gw;
    gw.answers[Controller(0)] = closing;
    WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kFailure);
    EXPECT_THROW(job.Write(std::nullopt), Close);
  }
}

TEST(WriteJobFatal, AFailedExchangeWhileClosingEndsAsClosing) {
  FakeGateway gw;
  gw.answers[Controller(1)] = Broken();
  JobExchange x = gw.Exchange();
  // With the application already closing, a plain runtime_error is reported as kClosing and not as
  // a failure to show to the user.
  x.closing = [] { return true; };
  WriteJob job(FivePlan(), x, FatalPolicy::kEndsJob);
  EXPECT_EQ(job.Write(std::nullopt).how, How::kClosing);
}

// --- Stop, the read-back, the restart ------------------------------------------

TEST(WriteJobRun, StopDuringAStepEndsTheRunBeforeTheNext) {
  FakeGateway gw;
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
  std::vector<std::size_t> reported;
  // Progress is reported before the step goes out. Stop() called in the report of step 1 doesn't
  // hold that step back: Controller(1) is still sent, and the run ends ahead of step 2, leaving
  // next at 2.
  const RunEnd end = job.Write(ReadBackRequest{}, [&](const RunProgress& p) {
    reported.push_back(p.step);
    if (p.step == 1) job.Stop();  // from the window, while step 1 goes out
  });
  EXPECT_EQ(end.how, How::kStopped);
  EXPECT_EQ(end.next, 2u);
  EXPECT_THAT(reported, ElementsAre(0u, 1u));
  EXPECT_THAT(gw.log, ElementsAre(Controller(0), Controller(1)));
}

TEST(WriteJobRun, StopDuringTheLastStepLeavesTheReadBackUnread) {
  FakeGateway gw;
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
  const RunEnd end = job.Write(ReadBackRequest{}, [&](const RunProgress& p) {
    // Step 3 is the last one Write sends in this plan. It still goes out, so next is 4, but the
    // run ends as kStopped with no read-back, not as kDone.
    if (p.step == 3) job.Stop();
  });
  EXPECT_EQ(end.how, How::kStopped);
  EXPECT_EQ(end.next, 4u);
  EXPECT_FALSE(end.readback);
  EXPECT_EQ(gw.log.back(), kNetwork);
}

TEST(WriteJobRun, ReadsBackAfterTheLastStepAndRestartsOnlyWhenAsked) {
  FakeGateway gw;
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
  std::vector<RunProgress> reported;
  ReadBackRequest request;
  request.modbus = true;
  const RunEnd end = job.Write(request, [&](const RunProgress& p) { reported.push_back(p); });
  EXPECT_EQ(end.how, How::kDone);
  // The read-back has no state of its own here: the job stays in kWriting until Restart() is
  // called.
  EXPECT_EQ(job.state(), JobState::kWriting);
  ASSERT_TRUE(end.readback);
  // The read-back starts after the network step, and the restart message is absent, since Write
  // leaves it to Restart().
  EXPECT_THAT(gw.log, ElementsAre(Controller(0), Controller(1), Controller(2), kNetwork, kList,
                                  std::string(kCmd21), std::string(kCmd36)));
  // Each step, then the read-back; controllers counted from 1.
  ASSERT_EQ(reported.size(), 5u);
  EXPECT_EQ(reported[2].controller, 3u);
  EXPECT_EQ(reported[2].controllers, 3u);
  EXPECT_TRUE(reported[4].reading_back);
  // The read-back's report carries the index after the last written step, which is the restart's
  // own index, 4. A reader of progress must check reading_back before taking step as the step
  // being sent.
  EXPECT_EQ(reported[4].step, 4u);

  const RunEnd restarted = job.Restart();
  EXPECT_EQ(job.state(), JobState::kRestarting);
  EXPECT_EQ(restarted.how, How::kDone);
  // Restart's RunEnd lists just what that call sent, while job.sent() adds up over both calls:
  // four writes and the restart make 5.
  EXPECT_THAT(restarted.sent, ElementsAre(kRestartMessage));
  EXPECT_EQ(job.next(), 5u);
  EXPECT_EQ(job.sent().size(), 5u);
  EXPECT_EQ(gw.log.back(), kRestartMessage);
}

TEST(WriteJobRun, AnAddressChangeReadsNothingBackAndSaysWhy) {
  FakeGateway gw;
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
  ReadBackRequest request;
  // A text here takes the place of the reads. The result is still present, with the text as its
  // one note, so a caller can't tell a skipped read-back from a done one by the optional alone.
  request.skipped = "not read back: new address";
  const RunEnd end = job.Write(request);
  ASSERT_TRUE(end.readback);
  EXPECT_THAT(end.readback->result.notes, ElementsAre("not read back: new address"));
  EXPECT_EQ(gw.log.back(), kNetwork);
}

TEST(WriteJobRun, ReadsTheGatewaysPresentSettingsForARestore) {
  FakeGateway gw;
  // The failing read is the last of the three, so its reason ends up in why while closing stays
  // false: a broken line isn't a close, even under kEndsJob.
  gw.answers[std::string(kCmd13)] = Broken();
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kEndsJob);
  const PresentRead read = job.ReadPresent(true);
  EXPECT_EQ(job.state(), JobState::kReadingGateway);
  EXPECT_FALSE(read.closing);
  EXPECT_EQ(read.why, "reason: the line broke");
  EXPECT_THAT(gw.log, ElementsAre(kList, std::string(kCmd21), std::string(kCmd13)));

  // A second gateway, where a fatal error under kEndsJob sets closing. The caller has to look at
  // that flag before it uses the replies.
  FakeGateway dead;
  dead.answers[std::string(kCmd21)] = Fatal();
  WriteJob closing(FivePlan(), dead.Exchange(), FatalPolicy::kEndsJob);
  EXPECT_TRUE(closing.ReadPresent(false).closing);
}

// Before a preview only the replies the caller says are stale are read
// again, each kept as the caller's; with none stale nothing goes out.
TEST(WriteJobRun, ReadsAgainOnlyTheStaleRepliesAndKeepsThem) {
  FakeGateway gw;
  ReplyTexts kept;
  std::vector<int> stale = {11, 13};
  JobExchange x = gw.Exchange();
  // The job hands over the commands it means to read and sends those returned, in that order. The
  // lambda refers to the local list, so assigning to it further down changes what the job's own
  // copy of the callbacks answers.
  x.stale = [&](const std::vector<int>& reads) {
    std::vector<int> out;
    for (int cmd : reads)
      if (std::find(stale.begin(), stale.end(), cmd) != stale.end()) out.push_back(cmd);
    return out;
  };
  // Called with the command number and the raw reply. The test compares this map with the returned
  // replies, so a reply kept under another number would show.
  x.keep = [&](int cmd, const std::string& reply) { kept[cmd] = reply; };
  // The reads don't depend on the plan, so a job with no steps will do.
  WriteJob job(ApplySequence{}, x, FatalPolicy::kEndsJob);

  const PresentRead read = job.ReadStale(PreviewReads(true));
  EXPECT_EQ(job.state(), JobState::kReadingGateway);
  EXPECT_TRUE(read.why.empty());
  EXPECT_THAT(gw.log, ElementsAre(kList, std::string(kCmd13)));
  // The controller list is filed under 11, although the fake logs it as kList.
  EXPECT_EQ(read.replies, (ReplyTexts{{11, kTaken}, {13, kTaken}}));
  EXPECT_EQ(kept, read.replies);
  EXPECT_EQ(ReadAgainCaption({11, 13}),
            "Reading the gateway again: the controller list, the clock");

  // A restore's read takes the plant too when Save Config. made it stale.
  gw.log.clear();
  // Commands 11 and 13 are no longer stale, yet ReadPresent sends them all the same, along with
  // 21. Staleness decides here just whether 19 is added at the end.
  stale = {19};
  job.ReadPresent(false);
  EXPECT_THAT(gw.log,
              ElementsAre(kList, std::string(kCmd21), std::string(kCmd13), std::string(kCmd19)));

  gw.log.clear();
  stale.clear();
  EXPECT_TRUE(job.ReadStale(PreviewReads(true)).replies.empty());
  EXPECT_TRUE(gw.log.empty());
}

// --- The backup ---------------------------------------------------------------

using testing::TempFolder;

// The plant file travels as Base64 inside the JSON reply, so the backup has to decode it before it
// writes plant-file.bin.
std::string PlantFileReply(std::string_view bytes) {
  return R"({"cmd":35,"arg":{"plant_file":")" + Base64Encode(bytes) + R"("}})";
}

BackupSource SourceIn(const std::filesystem::path& root) {
  BackupSource source;
  source.root = root;
  source.identity.plant_name = "Plant";
  source.identity.serial_code = "S1";
  source.startup = {{19, R"({"cmd":19})"}};
  return source;
}

std::string ReadAll(const std::filesystem::path& file) {
  // Binary mode keeps line ends as they are on disk, so "\n" comparisons also hold on Windows. A
  // file that can't be opened reads as an empty string, and the comparison then fails without a
  // throw.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WriteJobBackup, RecordsEveryMessageBeforeItGoesEvenWhenItsExchangeFails) {
  TempFolder temp;
  FakeGateway gw;
  // The fake's default reply has no plant_file member, so a test that needs a good backup has to
  // set this answer first.
  gw.answers[std::string(kCmd35)] = Reply(PlantFileReply("plant bytes"));
  gw.answers[Controller(1)] = Broken();
  WriteJob job(FivePlan(), gw.Exchange(), FatalPolicy::kFailure);
  const BackupFailure failure = job.MakeBackup(SourceIn(temp.path()));
  EXPECT_EQ(job.state(), JobState::kBackingUp);
  ASSERT_EQ(failure.kind, BackupFailure::Kind::kNone) << failure.why;
  ASSERT_NE(job.backup(), nullptr);
  EXPECT_EQ(ReadAll(job.backup()->folder() / "plant-file.bin"), "plant bytes");

  const RunEnd end = job.Write(ReadBackRequest{});
  EXPECT_EQ(end.how, How::kFailed);
  // The second message is in the file although its exchange threw and RunEnd doesn't count it as
  // sent. Recording after the exchange would lose the one message whose fate is unknown.
  EXPECT_EQ(ReadAll(job.backup()->folder() / "sent.jsonl"),
            Controller(0) + "\n" + Controller(1) + "\n");
  std::string err;
  // A read-back can be stored even after a write that failed, and an empty result still makes the
  // file.
  EXPECT_TRUE(job.KeepReadBack(ReadBackResult{}, &err)) << err;
  EXPECT_TRUE(std::filesystem::exists(job.backup()->folder() / "readback.json"));
}

TEST(WriteJobBackup, SaysWhyThePlantFileCouldNotBeRead) {
  struct Case {
    std::function<std::string()> answer;
    FatalPolicy policy;
    BackupFailure::Kind kind;
    const char* why;
  };
  // The last two rows share one fatal error and differ in policy: kFailure gives a reason to show,
  // kEndsJob gives kClosing with no text.
  const Case cases[] = {
      {Reply(R"({"cmd":35,"arg":{}})"), FatalPolicy::kEndsJob, BackupFailure::Kind::kPlantFile,
       "the reply holds none"},
      {Reply(R"({"cmd":35,"arg":{"plant_file":"%%%"}})"), FatalPolicy::kEndsJob,
       BackupFailure::Kind::kPlantFile, "it is not valid Base64"},
      {Broken(), FatalPolicy::kEndsJob, BackupFailure::Kind::kPlantFile, "reason: the line broke"},
      {Fatal(), FatalPolicy::kFailure, BackupFailure::Kind::kPlantFile, "reason: Fatal Error 1"},
      {Fatal(), FatalPolicy::kEndsJob, BackupFailure::Kind::kClosing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempFolder temp;
    FakeGateway gw;
    gw.answers[std::string(kCmd35)] = c.answer;
    BackupFailure failure;
    // Called without a job, since the backup needs just the exchange, the policy and the source.
    // On failure it returns a false value and fills in the kind and the reason.
    EXPECT_FALSE(BackupGateway(gw.Exchange(), c.policy, SourceIn(temp.path()), &failure));
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.why, c.why);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));  // nothing left behind
  }
}

// --- What every record says was accepted ---------------------------------------

const std::string kModbusMessage = R"({"cmd":37,"arg":{}})";

/// Three controllers, Modbus, the clock, the network and the restart.
ApplySequence ModbusPlan() {
  // Steps 0 to 2 are the controllers, 3 Modbus, 4 the clock, 5 the network and 6 the restart. The
  // clock step has no text in the plan, so it can't be picked out by its message as the others
  // can.
  ApplySequence sequence;
  for (int n = 0; n < 3; ++n) sequence.steps.push_back({StepKind::kController, Controller(n)});
  sequence.steps.push_back({StepKind::kModbus, kModbusMessage});
  sequence.steps.push_back({StepKind::kClock, ""});
  sequence.steps.push_back({StepKind::kNetwork, kNetwork});
  sequence.steps.push_back({StepKind::kRestart, kRestartMessage});
  return sequence;
}

// Accepted controllers fold into one line: three give this text and two give "2 of 3 controllers",
// but a single one is named by its number, "controller 1 of 3".
constexpr char k12All[] = "Command 12: 3 of 3 controllers";
constexpr char k37[] = "Command 37: Modbus settings";
constexpr char k14[] = "Command 14: clock set to the PC's time";
constexpr char k22[] = "Command 22: network settings";
constexpr char k31[] = "Command 31: restart";

struct OutcomeCase {
  const char* name;
  std::string message;  // the step whose answer is not "taken"
  std::function<std::string()> answer;
  // The three lists split the plan without overlap: what was taken, the step that ended the run,
  // and the rest. The restart is always in the last one here, as these runs never reach it.
  std::vector<std::string> accepted, failed;
  const char* failure;
  std::vector<std::string> not_sent;
  const char* sentence;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// A refused step was sent, not accepted: neither the job's outcome nor the
// last line of sent.jsonl counts it among what the gateway took.
TEST_P(OutcomeTest, ListsWhatWasAcceptedThenTheFailedStepThenWhatWasNotSent) {
  const OutcomeCase& c = GetParam();
  TempFolder temp;
  FakeGateway gw;
  gw.answers[c.message] = c.answer;
  gw.answers[std::string(kCmd35)] = Reply(PlantFileReply("plant bytes"));
  WriteJob job(ModbusPlan(), gw.Exchange(), FatalPolicy::kFailure);
  ASSERT_EQ(job.MakeBackup(SourceIn(temp.path())).kind, BackupFailure::Kind::kNone);
  const RunEnd end = job.Write(ReadBackRequest{});
  // Each row must break the run off. A row whose message matched no step would end as kDone, and
  // this stops it before the comparisons.
  ASSERT_NE(end.how, How::kDone);

  const OutcomeLines lines = LinesOf(job.sequence(), job.outcome());
  EXPECT_EQ(lines.accepted, c.accepted);
  EXPECT_EQ(lines.failed, c.failed);
  EXPECT_EQ(lines.failure, c.failure);
  EXPECT_EQ(lines.not_sent, c.not_sent);
  EXPECT_EQ(OutcomeSentence(job.sequence(), job.outcome()), c.sentence);

  std::string err;
  ASSERT_TRUE(job.KeepOutcome(&err)) << err;
  const std::string sent = ReadAll(job.backup()->folder() / "sent.jsonl");
  // The search starts two characters from the end to step over the file's closing newline. For
  // "a\nb\n" it starts at index 2, finds the newline at 1 and takes "b\n". With a single line
  // rfind gives npos, and adding 1 wraps to 0, the whole text.
  const std::string last = sent.substr(sent.rfind('\n', sent.size() - 2) + 1);
  const Json line = Json::parse(last);
  // The record is compared with the same expected lists as LinesOf, so the file and the job's own
  // outcome can't drift apart in wording.
  EXPECT_EQ(line["outcome"]["accepted"], Json(c.accepted));
  EXPECT_EQ(line["outcome"]["failed"], Json(c.failed));
  EXPECT_EQ(line["outcome"]["not_sent"], Json(c.not_sent));
}

// The failure word follows the kind of end: a reply of -1 is "refused", a reply that can't be
// parsed "no readable reply", and an exchange that threw "no reply". Several unsent controllers
// fold into a range, as in "controllers 2 to 3 of 3".
INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"RefusedSecondController",
                    Controller(1),
                    Reply(kRefusedReply),
                    {"Command 12: controller 1 of 3"},
                    {"Command 12: controller 2 of 3"},
                    "refused",
                    {"Command 12: controller 3 of 3", k37, k14, k22, k31},
                    "accepted: controller 1 of 3; refused: controller 2 of 3; not sent: "
                    "controller 3 of 3, the Modbus settings, the clock, the network settings, "
                    "the restart"},
        OutcomeCase{"RefusedFirstController",
                    Controller(0),
                    Reply(kRefusedReply),
                    {},
                    {"Command 12: controller 1 of 3"},
                    "refused",
                    {"Command 12: controllers 2 to 3 of 3", k37, k14, k22, k31},
                    "accepted: nothing; refused: controller 1 of 3; not sent: controllers 2 to 3 "
                    "of 3, the Modbus settings, the clock, the network settings, the restart"},
        OutcomeCase{"RefusedModbus",
                    kModbusMessage,
                    Reply(kRefusedReply),
                    {k12All},
                    {k37},
                    "refused",
                    {k14, k22, k31},
                    "accepted: 3 of 3 controllers; refused: the Modbus settings; not sent: the "
                    "clock, the network settings, the restart"},
        OutcomeCase{"RefusedNetwork",
                    kNetwork,
                    Reply(kRefusedReply),
                    {k12All, k37, k14},
                    {k22},
                    "refused",
                    {k31},
                    "accepted: 3 of 3 controllers, the Modbus settings, the clock; refused: the "
                    "network settings; not sent: the restart"},
        OutcomeCase{"UnreadableReplyToTheThirdController",
                    Controller(2),
                    Reply("not json"),
                    {"Command 12: 2 of 3 controllers"},
                    {"Command 12: controller 3 of 3"},
                    "no readable reply",
                    {k37, k14, k22, k31},
                    "accepted: 2 of 3 controllers; no readable reply: controller 3 of 3; not "
                    "sent: the Modbus settings, the clock, the network settings, the restart"},
        OutcomeCase{"NoAnswerToModbus",
                    kModbusMessage,
                    Broken(),
                    {k12All},
                    {k37},
                    "no reply",
                    {k14, k22, k31},
                    "accepted: 3 of 3 controllers; no reply: the Modbus settings; not sent: the "
                    "clock, the network settings, the restart"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteJobOutcome, SaysWhereItStoppedAndMarksEachController) {
  struct Case {
    std::string message;
    std::function<std::string()> answer;
    const char* sentence;
    // One mark for each controller in plan order, none for the other steps. A refusal at Modbus
    // therefore leaves all three as "Written".
    std::vector<std::string> marks;
  };
  const Case cases[] = {
      {Controller(1),
       Reply("not json"),
       "Stopped: no readable reply to controller 2 of 3; controller 1 of 3 was written.",
       {"Written", "No readable reply", "Not sent"}},
      {Controller(0),
       Broken(),
       "Stopped: no reply to controller 1 of 3; nothing was written.",
       {"No reply", "Not sent", "Not sent"}},
      {kModbusMessage,
       Reply(kRefusedReply),
       "Stopped: the gateway refused the Modbus settings; 3 of 3 controllers were written.",
       {"Written", "Written", "Written"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    FakeGateway gw;
    gw.answers[c.message] = c.answer;
    WriteJob job(ModbusPlan(), gw.Exchange(), FatalPolicy::kFailure);
    job.Write(ReadBackRequest{});
    EXPECT_EQ(StoppedSentence(job.sequence(), job.outcome()), c.sentence);
    EXPECT_EQ(ControllerMarks(job.sequence(), job.outcome()), c.marks);
  }
  // A write that went through has no such line.
  FakeGateway gw;
  // No answers are set, so the whole plan is taken. The unsent restart alone doesn't make a run
  // count as stopped.
  WriteJob job(ModbusPlan(), gw.Exchange(), FatalPolicy::kFailure);
  job.Write(ReadBackRequest{});
  EXPECT_EQ(StoppedSentence(job.sequence(), job.outcome()), "");
}

TEST(WriteJobOutcome, AStopBetweenStepsHasNoFailedStepAndTheRestartCountsOnceSent) {
  FakeGateway gw;
  WriteJob job(ModbusPlan(), gw.Exchange(), FatalPolicy::kFailure);
  // Modbus is step 3 and still goes out when Stop() is called in its report, so it is listed as
  // accepted. With no step at fault, the failed list stays empty.
  job.Write(ReadBackRequest{}, [&](const RunProgress& p) {
    if (p.step == 3) job.Stop();
  });
  OutcomeLines lines = LinesOf(job.sequence(), job.outcome());
  EXPECT_THAT(lines.accepted, ElementsAre(k12All, k37));
  EXPECT_TRUE(lines.failed.empty());
  EXPECT_THAT(lines.not_sent, ElementsAre(k14, k22, k31));

  WriteJob whole(ModbusPlan(), gw.Exchange(), FatalPolicy::kFailure);
  ASSERT_EQ(whole.Write(ReadBackRequest{}).how, How::kDone);
  // A write that ended as kDone still lists the restart as not sent; it moves to accepted once
  // Restart() has had its reply.
  EXPECT_THAT(LinesOf(whole.sequence(), whole.outcome()).not_sent, ElementsAre(k31));
  ASSERT_EQ(whole.Restart().how, How::kDone);
  lines = LinesOf(whole.sequence(), whole.outcome());
  EXPECT_THAT(lines.accepted, ElementsAre(k12All, k37, k14, k22, k31));
  EXPECT_TRUE(lines.not_sent.empty());
}

}  // namespace
}  // namespace nivar
