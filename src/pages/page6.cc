#include "pages/page6.h"

#include <exception>
#include <optional>

#include "link/snapshot.h"
#include "pages/controller_fields.h"
#include "pages/host.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

constexpr int kButtonPadY = 100;
constexpr std::int64_t kRefused = -1;
constexpr int kNoErase = 0;
constexpr int kNoNewAddress = 0;

constexpr const char* kDeviceError = "Error writing device configuration";
constexpr const char* kModbusError = "Error writing modbus parameters";
constexpr const char* kReplyNotRead = nullptr;

}  // namespace

Page6::Page6(PageHost& host, Page2& p2, Page3& p3, Page4& p4, Page5& p5)
    : Page(host, host.main_frame() + ".p6", colwidth, 0), p2_(p2), p3_(p3), p4_(p4), p5_(p5) {
  ui_.Call({"ttk::button", configure_button(), "-text", "Configure", "-style", "TButton",
            "-command", Command([this] { configure(); })});
  Grid(ui_, configure_button(),
       {"-row", "2", "-column", "0", "-padx", std::to_string(colpadx), "-pady",
        std::to_string(kButtonPadY)});
}

int Page6::show() {
  host_.SetNext(false);
  Place();
  return 6;
}

void Page6::hide() { Withdraw(); }

void Page6::configure() {
  try {
    const bool modbus = p5_.present() == 1;
    Merge();
    for (const Step& step : Steps(modbus))
      if (!Send(step)) return;
    if (modbus) host_.CloseForAction("Application restart!");
    ShowInfo(ui_, "", "Done!");
  } catch (const std::exception& e) {
    // A network exchange that failed outright ends the sequence where it
    // stood, as does a close that is under way.
    if (!host_.closing()) host_.Console(std::string("apply: ") + e.what());
  }
}

std::vector<Page6::Step> Page6::Steps(bool modbus) {
  std::vector<Step> steps;
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  const std::size_t count = list ? list->records.size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    steps.push_back(
        {[list, i] { return WriteWire(UpdateDevice(*list, i, kNoErase, kNoNewAddress)); },
         kDeviceError});
  }
  if (modbus) steps.push_back({[this] { return p5_.configure(); }, kModbusError});
  steps.push_back({[this] { return p2_.configure(); }, kReplyNotRead});
  steps.push_back({[this] { return p4_.ConfigureIP(); }, kDeviceError});
  if (modbus) steps.push_back({[] { return WriteWire(Cmd31()); }, kReplyNotRead});
  return steps;
}

void Page6::Merge() {
  ControllerStore& store = host_.snap().Jcmd11Full;
  const ControllerStore::Ptr current = store.get();
  if (!current) return;
  ControllerList merged = *current;
  for (std::size_t n = 0; n < kPortGroups; ++n) {
    const auto& sets = p3_.statusdev(n);
    const auto& group = merged.groups[n];
    for (std::size_t k = 0; k < group.size() && k < sets.size(); ++k) {
      const WidgetValues values = p3_.Values(*sets[k]);
      if (MergeRecord(merged.records[group[k]], values) == MergeOutcome::kInvalidPort)
        ShowWarning(ui_, "", "Invalid com port in custom device");
    }
  }
  // The merged records stay in the list whatever the sequence does next,
  // until the controllers page's next poll replaces it.
  store.set(std::move(merged));
}

bool Page6::Send(const Step& step) {
  const std::string reply = host_.WriteCmd(step.message());
  if (step.refused == kReplyNotRead) return true;
  std::string err;
  const auto response = ReadResponse(reply, &err);
  if (!response) {
    host_.Console("apply: unreadable reply: " + err);
    return false;
  }
  if (*response == kRefused) {
    ShowWarning(ui_, "", step.refused);
    return false;
  }
  return true;
}

}  // namespace nivar
