#include "pages/page2.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "apply/clock_settings.h"
#include "link/snapshot.h"
#include "pages/styles.h"
#include "protocol/calendar.h"
#include "protocol/protocol.h"
#include "protocol/whole_number.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

constexpr int kClockWidth = 40;
constexpr int kClockPad = 5;
constexpr int kCaptionPadY = 10;
constexpr int kButtonPadY = 20;

std::optional<int> DstIndex(std::string_view text) {
  for (std::size_t i = 0; i < kDstRuleNames.size(); ++i)
    if (text == kDstRuleNames[i]) return static_cast<int>(i);
  return std::nullopt;
}

std::string Pad(int pixels) { return std::to_string(pixels); }

}  // namespace

struct Page2::State {
  std::string dst_var;
  std::string zone_var;
  std::string sync_var;
  // The page's copy of the snapshot's clock offset. The snapshot is written
  // on the UI thread only; the ticks on the timer thread read this copy.
  std::atomic<std::int64_t> deltatime{0};
  // Whether the page is shown. A tick's text may still be queued for the UI
  // thread when the page is hidden; it must not change the clock then.
  // UI thread only.
  bool live = false;
};

Page2::Page2(PageHost& host)
    : Page(host, host.main_frame() + ".p2", kCaptionColumns),
      timer_(std::make_unique<tk::PageTimer>(host.ui(), host.periods().clock, [this] { foo(); })),
      state_(std::make_unique<State>()) {
  Build();
}

Page2::~Page2() { timer_->Shutdown(); }

const std::string& Page2::dst_var() const { return state_->dst_var; }
const std::string& Page2::zone_var() const { return state_->zone_var; }
const std::string& Page2::sync_var() const { return state_->sync_var; }

void Page2::Build() {
  const std::string two = "2";
  auto separator = [&](int row) { Separator("sep" + std::to_string(row), row); };
  auto caption = [&](const std::string& name, const std::string& text, int row) {
    ui_.Call({"ttk::label", W(name), "-text", text, "-style", kCaptionStyle});
    Grid(ui_, W(name),
         {"-row", std::to_string(row), "-column", "0", "-padx", Pad(colpadx), "-pady",
          Pad(kCaptionPadY)});
  };

  Heading("2. Date and Time");

  ui_.Call({"ttk::label", clock_label(), "-style", kCaptionStyle, "-width", Pad(kClockWidth),
            "-anchor", "center"});
  Grid(ui_, clock_label(),
       {"-row", "2", "-column", "0", "-columnspan", two, "-padx", Pad(kClockPad), "-pady",
        Pad(kClockPad)});
  separator(3);

  caption("dst_caption", "Daylight saving time", 4);
  state_->dst_var = ui_.NewName("dst");
  ui_.SetVar(state_->dst_var, "");
  OptionMenu(ui_, dst_menu(), state_->dst_var, Words(kDstRuleNames.begin(), kDstRuleNames.end()));
  Grid(ui_, dst_menu(), {"-row", "4", "-column", "1", "-sticky", "w", "-padx", Pad(colpadx)});
  separator(5);

  caption("zone_caption", "Time zone", 6);
  state_->zone_var = ui_.NewName("zone");
  ui_.SetVar(state_->zone_var, "");
  Words utc_list;
  for (const TimeZoneRow& row : kTimeZones) utc_list.emplace_back(row.label);
  OptionMenu(ui_, zone_menu(), state_->zone_var, utc_list);
  Grid(ui_, zone_menu(), {"-row", "6", "-column", "1", "-sticky", "w", "-padx", Pad(colpadx)});

  state_->sync_var = ui_.NewName("sync");
  ui_.SetVar(state_->sync_var, "0");
  ui_.Call({"ttk::checkbutton", sync_box(), "-text", "Enable sync with cloud", "-variable",
            state_->sync_var, "-onvalue", "1", "-offvalue", "0"});
  Grid(ui_, sync_box(), {"-row", "7", "-column", "0", "-sticky", "w", "-padx", Pad(colpadx)});
  separator(8);

  const std::string set_cmd = Command([this] { host_.WriteCmd(configure()); });
  ui_.Call({"ttk::button", set_button(), "-text", "Set time settings", "-command", set_cmd,
            "-takefocus", "0"});
  Grid(ui_, set_button(),
       {"-row", "9", "-column", "0", "-columnspan", two, "-pady", Pad(kButtonPadY)});
}

int Page2::show() {
  // An offset that was never read counts as 0. It is settled here, on the UI
  // thread, so that the ticks never write the snapshot.
  if (!host_.snap().deltatime) host_.snap().deltatime = 0;
  state_->deltatime = *host_.snap().deltatime;
  state_->live = true;
  timer_->Start();

  const Json& clock = host_.snap().Jcmd13;
  if (ui_.GetVar(state_->dst_var).value_or("").empty()) {
    // A rule the menu does not have leaves it empty; see DstToSend.
    const auto dst = ReadLooseInt(clock, "rtc_dst");
    if (dst && *dst >= 0 && *dst < static_cast<std::int64_t>(kDstRuleNames.size()))
      ui_.SetVar(state_->dst_var, kDstRuleNames[static_cast<std::size_t>(*dst)]);
  }

  if (clock.is_object() && clock.contains("time_zone")) {
    if (ui_.GetVar(state_->zone_var).value_or("").empty()) {
      if (const auto zone = ReadLooseInt(clock, "time_zone"))
        ui_.SetVar(state_->zone_var, TimeZoneLabel(*zone));
    }
    // The box follows the gateway at every showing; a change not yet sent is dropped.
    const bool sync = ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false);
    ui_.SetVar(state_->sync_var, sync ? "1" : "0");
    // A later login may have reached a gateway with time zones after one
    // without them.
    SetEnabled(ui_, zone_menu(), true);
    SetEnabled(ui_, sync_box(), true);
  } else {
    SetEnabled(ui_, zone_menu(), false);
    SetEnabled(ui_, sync_box(), false);
  }

  Place();
  return 2;
}

void Page2::hide() {
  Withdraw();
  timer_->Stop();
  state_->live = false;
}

void Page2::foo() {
  if (timer_->stop_threads()) return;
  const std::time_t shown =
      static_cast<std::time_t>(static_cast<std::int64_t>(host_.Now()) + state_->deltatime.load());
  std::tm tm{};
  if (!LocalFieldsOf(shown, tm)) return;
  std::string text = FormatDisplayTime(tm);
  if (ui_.IsUiThread()) {
    ShowClock(text);
    return;
  }
  Post([this, text = std::move(text)] {
    if (state_->live) ShowClock(text);
  });
}

void Page2::ShowClock(const std::string& text) {
  ui_.Call({clock_label(), "configure", "-text", text});
}

int Page2::DstToSend() {
  if (auto chosen = DstIndex(ui_.GetVar(state_->dst_var).value_or(""))) return *chosen;
  // The gateway's own rule when it is one of the four; a rule outside them
  // is never sent back (the gateway knows only 0 to 3).
  const auto own = ReadLooseInt(host_.snap().Jcmd13, "rtc_dst");
  if (own && *own >= 0 && *own < static_cast<std::int64_t>(kDstRuleNames.size()))
    return static_cast<int>(*own);
  return 0;
}

ClockSettings Page2::Settings() {
  ClockSettings settings;
  settings.dst = DstToSend();
  const auto zone = TimeZoneMinutes(ui_.GetVar(state_->zone_var).value_or(""));
  if (zone && *zone >= INT_MIN && *zone <= INT_MAX) settings.zone = static_cast<int>(*zone);
  settings.sync = ui_.GetVar(state_->sync_var).value_or("0") == "1";
  return settings;
}

void Page2::ClockWritten() {
  host_.snap().deltatime = 0;
  state_->deltatime = 0;
}

std::string Page2::configure() {
  // From now on the clock shown is the PC's, which the gateway is set to.
  ClockWritten();
  return ClockMessage(Settings(), host_.Now());
}

}  // namespace nivar
