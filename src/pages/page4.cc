#include "pages/page4.h"

#include <array>
#include <optional>

#include "link/snapshot.h"
#include "pages/styles.h"
#include "pages/widgets.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

constexpr int kFirstModeRow = 3;
constexpr int kDynamicWidth = 40;

constexpr const char* kStatic = "Static";
constexpr const char* kDynamic = "Dynamic";
constexpr int kStaticIndex = 0;
constexpr int kDynamicIndex = 1;

/// The five static settings in layout (and checking) order.
enum Field { kIp, kNetmask, kGateway, kDns1, kDns2, kFields };

struct FieldRow {
  const char* name;  // widget name of the entry; the caption is name + "_caption"
  const char* caption;
};

constexpr std::array<FieldRow, kFields> kRows = {{
    {"ip", "IP address"},
    {"netmask", "Netmask"},
    {"gateway", "Gateway"},
    {"dns1", "Dns 1"},
    {"dns2", "Dns 2"},
}};

/// What an empty entry takes from the network information when the static
/// layout is placed. The IP address entry is filled by `show` alone.
std::optional<std::string> FillFor(Field field, const Json& net) {
  switch (field) {
    case kNetmask:
      return TextOrEmpty(net, "subnet_mask");
    case kGateway:
      return TextOrEmpty(net, "gateway");
    case kDns1:
      return TextElementOrEmpty(net, "dns", 0);
    case kDns2:
      return TextElementOrEmpty(net, "dns", 1);
    default:
      return std::nullopt;
  }
}

std::string Pad(int pixels) { return std::to_string(pixels); }

}  // namespace

struct Page4::State {
  std::string mode_var;
  int dhcp = kStaticIndex;
};

Page4::Page4(PageHost& host)
    : Page(host, host.main_frame() + ".p4", kCaptionColumns), state_(std::make_unique<State>()) {
  Build();
}

Page4::~Page4() = default;

const std::string& Page4::mode_var() const { return state_->mode_var; }

int Page4::dhcp() const { return state_->dhcp; }

void Page4::Build() {
  Heading("4. IP Address");

  state_->mode_var = ui_.NewName("ipmode");
  ui_.SetVar(state_->mode_var, "");
  OptionMenu(ui_, mode_menu(), state_->mode_var, {kStatic, kDynamic});
  Grid(ui_, mode_menu(),
       {"-row", "2", "-column", "0", "-columnspan", "2", "-padx", Pad(colpadx), "-pady",
        Pad(colpady)});

  // Created once and only gridded by the mode layout, so their text survives
  // every change of mode.
  for (const FieldRow& row : kRows) {
    ui_.Call({"ttk::label", W(std::string(row.name) + "_caption"), "-text", row.caption, "-style",
              kCaptionStyle});
    Entry(ui_, W(row.name));
  }
  ui_.Call({"ttk::label", dynamic_label(), "-style", kCaptionStyle, "-width", Pad(kDynamicWidth)});

  // Installed last: the empty start value is no mode to lay out.
  Trace(state_->mode_var, [this](const std::string& v) { Update(v); });
}

int Page4::show() {
  const Json& net = host_.snap().Jcmd21;
  const bool dhcp_on = ReadLooseBool(net, "dhcp_enabled").value_or(false);
  if (EntryText(ui_, ip_entry()).empty())
    SetEntryText(ui_, ip_entry(), dhcp_on ? "0.0.0.0" : TextOrEmpty(net, "ip_addr"));
  // Every showing returns to the gateway's own mode; the write lays it out.
  ui_.SetVar(state_->mode_var, dhcp_on ? kDynamic : kStatic);
  Place();
  return 4;
}

void Page4::Update(const std::string& mode) {
  const auto slaves = ui_.SplitList(ui_.Call({"grid", "slaves", path_}));
  for (const std::string& widget : slaves.value_or(Words{})) {
    const auto info = ui_.SplitList(ui_.Call({"grid", "info", widget}));
    if (!info) continue;
    for (std::size_t i = 0; i + 1 < info->size(); i += 2) {
      if ((*info)[i] == "-row" && std::stoi((*info)[i + 1]) >= kFirstModeRow)
        ui_.Call({"grid", "forget", widget});
    }
  }
  if (mode == kStatic) {
    PlaceStatic();
  } else if (mode == kDynamic) {
    PlaceDynamic();
  }
}

void Page4::PlaceStatic() {
  const Json& net = host_.snap().Jcmd21;
  for (int f = kIp; f < kFields; ++f) {
    const FieldRow& row = kRows[static_cast<std::size_t>(f)];
    const std::string entry = W(row.name);
    const int caption_row = kFirstModeRow + 2 * f;
    Grid(ui_, W(std::string(row.name) + "_caption"),
         {"-row", std::to_string(caption_row), "-column", "0", "-sticky", "w", "-padx",
          Pad(colpadx), "-pady", Pad(colpady)});
    Grid(ui_, entry,
         {"-row", std::to_string(caption_row + 1), "-column", "0", "-sticky", "w", "-padx",
          Pad(colpadx), "-pady", Pad(colpady)});
    if (auto fill = FillFor(static_cast<Field>(f), net); fill && EntryText(ui_, entry).empty())
      SetEntryText(ui_, entry, *fill);
  }
}

void Page4::PlaceDynamic() {
  ui_.Call({dynamic_label(), "configure", "-text",
            "IP address: " + TextOrEmpty(host_.snap().Jcmd21, "ip_addr")});
  Grid(ui_, dynamic_label(),
       {"-row", Pad(kFirstModeRow), "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx",
        Pad(colpadx), "-pady", Pad(colpady)});
}

bool Page4::hide() {
  const bool dynamic = ui_.GetVar(state_->mode_var).value_or("") == kDynamic;
  state_->dhcp = dynamic ? kDynamicIndex : kStaticIndex;
  bool valid = true;
  if (!dynamic) {
    // Every entry is marked, not only the first that fails.
    for (const FieldRow& row : kRows) {
      const bool ok = validate_ip(EntryText(ui_, W(row.name)));
      SetStyle(ui_, W(row.name), ok ? kEntryStyle : kInvalidStyle);
      valid = valid && ok;
    }
  }
  if (valid) Withdraw();
  return valid;
}

std::string Page4::ConfigureIP() {
  NetworkSettings net;
  net.dhcp_enable = state_->dhcp != kStaticIndex;
  net.ip_addr = EntryText(ui_, ip_entry());
  net.subnet_mask = EntryText(ui_, netmask_entry());
  net.gateway = EntryText(ui_, gateway_entry());
  net.dns1 = EntryText(ui_, dns1_entry());
  net.dns2 = EntryText(ui_, dns2_entry());
  return WriteWire(Cmd22(net));
}

}  // namespace nivar
