#include "pages/page5.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "apply/modbus_menus.h"
#include "link/snapshot.h"
#include "pages/styles.h"
#include "protocol/fatal.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/whole_number.h"

namespace nivar {

namespace {

using modbus_menu::Choices;
using modbus_menu::kBaudChoices;
using modbus_menu::kCloud;
using modbus_menu::kCloudMode;
using modbus_menu::kExceptionChoices;
using modbus_menu::kOneStopBit;
using modbus_menu::kOneStopBitText;
using modbus_menu::kOperationChoices;
using modbus_menu::kParityChoices;
using modbus_menu::kRawBridge;
using modbus_menu::kRawBridgeMode;
using modbus_menu::kStopBitsChoices;
using modbus_menu::kTcpChoices;
using modbus_menu::kTwoStopBits;
using modbus_menu::kTwoStopBitsText;
using modbus_menu::kYes;
using modbus_menu::PortList;

// Counts tries in total, not repeats after a first failure: the third failed exchange ends the
// read.
constexpr int kReadAttempts = 3;
constexpr int kShown = 5;
constexpr int kNotShown = 0;

// Grid padding: field captions keep 5 pixels all round; the widgets beside
// them sit tighter in the rows of the upper block and the RTU entries.
constexpr int kPad = 5;
constexpr int kTightRows[] = {2, 3, 4, 11, 12};
constexpr int kHeadingWidth = 40;

// Narrows without wrapping: 2147483648 gives no value rather than a negative int, so callers can
// fall back with value_or. An empty input stays empty.
std::optional<int> ToInt(std::optional<std::int64_t> v) {
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

// The inverse of `At`: a menu text becomes its zero-based place in the list, which is the number
// the command carries. The third text gives 2; an empty or unlisted text gives nothing.
std::optional<int> Position(const Choices& choices, const std::string& text) {
  auto it = std::find(choices.begin(), choices.end(), text);
  if (it == choices.end()) return std::nullopt;
  return static_cast<int>(it - choices.begin());
}

/// The list text at `position`, when it is one.
std::optional<std::string> At(const Choices& choices, std::optional<std::int64_t> position) {
  // The range is checked in 64 bits before the cast, so a negative or huge reported number cannot
  // turn into a valid-looking index.
  if (!position || *position < 0 || *position >= static_cast<std::int64_t>(choices.size())) {
    return std::nullopt;
  }
  return choices[static_cast<std::size_t>(*position)];
}

}  // namespace

struct Page5::State {
  // Goes to 1 with the first accepted reply and is not reset here, even when a later read fails.
  int present = 0;
  // The working copy that filling, the traces and the command read; its "tcp_enable" is 0 or 1
  // once a showing has succeeded.
  Json arg36 = Json::object();
  // What the gateway reported, before the page settles a "tcp_enable" it
  // cannot show: the preview and the backup compare against the gateway.
  Json reported = Json::object();
  std::string reply36;

  // Tk variables of the option menus.
  std::string tcp, operation, port, baud, parity, stop_bits, exception;

  // Guards the one-time creation of the port menu, whose entries are known only from a reply.
  // `ports` keeps that menu's list, so a chosen text can be turned back into its position.
  bool port_built = false;
  Choices ports;
};

Page5::Page5(PageHost& host)
    : Page(host, host.main_frame() + ".p5", kHalfColumns), state_(std::make_unique<State>()) {
  Build();
}

Page5::~Page5() = default;

void Page5::Build() {
  State& s = *state_;
  for (auto [var, stem] : {std::pair{&s.tcp, "p5tcp"},
                           {&s.operation, "p5operation"},
                           {&s.port, "p5port"},
                           {&s.baud, "p5baud"},
                           {&s.parity, "p5parity"},
                           {&s.stop_bits, "p5stopbits"},
                           {&s.exception, "p5exception"}}) {
    *var = ui_.NewName(stem);
    ui_.SetVar(*var, "");
  }

  const std::string pad = std::to_string(kPad);
  auto across = [&](const std::string& widget, int row, Words extra) {
    Words options{"-row", std::to_string(row), "-column", "0", "-columnspan", "2"};
    options.insert(options.end(), extra.begin(), extra.end());
    Grid(ui_, widget, options);
  };
  auto separator = [&](int row) { Separator("sep" + std::to_string(row), row); };
  auto heading = [&](int row, const std::string& text) {
    const std::string label = W("heading" + std::to_string(row));
    ui_.Call({"ttk::label", label, "-text", text, "-style", kCaptionStyle, "-width",
              std::to_string(kHeadingWidth), "-anchor", "center"});
    across(label, row, {});
  };
  auto caption = [&](int row, const std::string& text) {
    const std::string label = W("label" + std::to_string(row));
    ui_.Call({"ttk::label", label, "-text", text, "-style", kCaptionStyle});
    Grid(ui_, label,
         {"-row", std::to_string(row), "-column", "0", "-sticky", "w", "-padx", pad, "-pady", pad});
  };
  auto entry = [&](const std::string& path) { Entry(ui_, path); };
  auto place = [&](int row, const std::string& widget) {
    const bool tight =
        std::find(std::begin(kTightRows), std::end(kTightRows), row) != std::end(kTightRows);
    Grid(ui_, widget,
         {"-row", std::to_string(row), "-column", "1", "-sticky", "w", "-padx",
          std::to_string(colpadx), "-pady", std::to_string(tight ? colpady : kPad)});
  };

  Heading("5. Modbus");

  caption(2, "Enable modbus-tcp");
  OptionMenu(ui_, tcp_option(), s.tcp, kTcpChoices);
  place(2, tcp_option());
  caption(3, "Operation mode");
  OptionMenu(ui_, operation_option(), s.operation, kOperationChoices);
  place(3, operation_option());
  caption(4, "Delay after boot");
  entry(boot_delay_entry());
  place(4, boot_delay_entry());
  separator(5);

  heading(6, "Modbus RTU");
  caption(7, "Port");  // the menu itself comes with the first reply
  caption(8, "Baud rate");
  OptionMenu(ui_, baud_option(), s.baud, kBaudChoices);
  place(8, baud_option());
  caption(9, "Parity");
  OptionMenu(ui_, parity_option(), s.parity, kParityChoices);
  place(9, parity_option());
  caption(10, "Stop bits");
  OptionMenu(ui_, stop_bits_option(), s.stop_bits, kStopBitsChoices);
  place(10, stop_bits_option());
  caption(11, "Timeout");
  entry(timeout_entry());
  place(11, timeout_entry());
  caption(12, "Idle time");
  entry(idle_time_entry());
  place(12, idle_time_entry());
  separator(13);

  heading(14, "Modbus TCP");
  caption(15, "Listening port");
  entry(listen_port_entry());
  place(15, listen_port_entry());
  caption(16, "Connection Timeout");
  entry(conn_timeout_entry());
  place(16, conn_timeout_entry());
  caption(17, "Exception on timeout");
  OptionMenu(ui_, exception_option(), s.exception, kExceptionChoices);
  place(17, exception_option());

  Trace(s.tcp, [this](const std::string&) { Update(); });
  Trace(s.operation, [this](const std::string& mode) { UpdateCloud(mode); });
}

std::string Page5::Choice(const std::string& var) { return ui_.GetVar(var).value_or(""); }

int Page5::present() const { return state_->present; }
const Json& Page5::reported() const { return state_->reported; }
const std::string& Page5::reply36() const { return state_->reply36; }

std::optional<Json> Page5::ReadSettings() {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    std::string reply;
    try {
      reply = host_.WriteCmd(kCmd36);
    } catch (const FatalError&) {
      throw;  // the USB link gave up and the application is closing
    } catch (const std::exception&) {
      continue;  // a network exchange that failed outright is one failed attempt
    }
    // A reply without a readable argument uses up an attempt just as a network error does. The
    // stored reply text changes only on success, so it belongs to the same exchange as the
    // settings returned.
    if (auto arg = ReadArg(reply)) {
      state_->reply36 = std::move(reply);
      return arg;
    }
  }
  return std::nullopt;
}

int Page5::show() {
  host_.SetNext(true);
  std::optional<Json> arg = ReadSettings();
  // Nothing has been filled or placed at this point, and the settings of an earlier successful
  // showing stay as they were.
  if (!arg) return kNotShown;

  State& s = *state_;
  s.present = 1;
  s.reported = *arg;
  s.arg36 = std::move(*arg);
  const auto tcp = ReadLooseInt(s.arg36, "tcp_enable");
  // A missing value or, say, 2 becomes 0 in the working copy, while `reported` keeps the original.
  // Without this the first filling would find no menu text, the TCP variable would not be written,
  // and its trace would never set an operation mode.
  if (!tcp || *tcp < 0 || *tcp > 1) s.arg36["tcp_enable"] = 0;
  Fill();
  Place();
  return kShown;
}

void Page5::Fill() {
  State& s = *state_;
  const Json& arg = s.arg36;
  const Json& rtu = ObjectMember(arg, "modbus_rtu");
  const Json& tcp = ObjectMember(arg, "modbus_tcp");

  auto fill_entry = [&](const std::string& entry, const Json& obj, const char* key) {
    if (!EntryText(ui_, entry).empty()) return;
    auto v = ReadLooseInt(obj, key);
    if (!v) return;
    // A disabled themed entry ignores insert; the fill must still land.
    const bool enabled = IsEnabled(ui_, entry);
    if (!enabled) SetEnabled(ui_, entry, true);
    SetEntryText(ui_, entry, std::to_string(*v));
    if (!enabled) SetEnabled(ui_, entry, false);
  };
  auto fill_choice = [&](const std::string& var, std::optional<std::string> text) {
    if (text && Choice(var).empty()) ui_.SetVar(var, *text);
  };

  fill_entry(boot_delay_entry(), arg, "boot_delay");
  fill_choice(s.parity, At(kParityChoices, ReadLooseInt(rtu, "parity")));
  fill_choice(s.stop_bits,
              ReadLooseInt(rtu, "stop_bits") == kTwoStopBits ? kTwoStopBitsText : kOneStopBitText);
  if (!s.port_built) BuildPortOption();
  fill_choice(s.port, At(s.ports, ReadLooseInt(rtu, "port")));
  if (auto baud = ReadLooseInt(rtu, "baud_rate")) fill_choice(s.baud, std::to_string(*baud));
  fill_entry(timeout_entry(), rtu, "timeout");
  fill_entry(idle_time_entry(), rtu, "idle_time");
  fill_entry(listen_port_entry(), tcp, "port");
  fill_entry(conn_timeout_entry(), tcp, "conn_timeout");
  fill_choice(s.exception, At(kExceptionChoices, ReadLooseInt(tcp, "exception_on_timeout")));
  fill_choice(s.tcp, At(kTcpChoices, ReadLooseInt(arg, "tcp_enable")));
}

void Page5::BuildPortOption() {
  State& s = *state_;
  s.ports = PortList(ObjectMember(s.arg36, "modbus_rtu"));
  OptionMenu(ui_, port_option(), s.port, s.ports);
  Grid(ui_, port_option(),
       {"-row", "7", "-column", "1", "-sticky", "w", "-padx", std::to_string(colpadx), "-pady",
        std::to_string(kPad)});
  s.port_built = true;
}

// Each write of the operation mode here also runs `UpdateCloud`. With TCP off and a raw bridge
// reported, the RTU fields are first enabled by the reported mode, then disabled by the final
// write of the cloud mode; the last write decides.
void Page5::Update() {
  State& s = *state_;
  // Re-enabling TCP goes back to the mode the gateway last reported.
  ui_.SetVar(s.operation,
             ReadLooseInt(s.arg36, "operation_mode") == kCloudMode ? kCloud : kRawBridge);
  const bool tcp = Choice(s.tcp) == kYes;
  for (const std::string& w :
       {operation_option(), listen_port_entry(), conn_timeout_entry(), exception_option()}) {
    SetEnabled(ui_, w, tcp);
  }
  // Without Modbus TCP the gateway only serves the cloud.
  if (!tcp) ui_.SetVar(s.operation, kCloud);
}

void Page5::UpdateCloud(const std::string& mode) {
  // In cloud mode the gateway sets the RTU line up itself; only the port is
  // the installer's choice.
  const bool rtu = mode != kCloud;
  for (const std::string& w :
       {baud_option(), parity_option(), stop_bits_option(), timeout_entry(), idle_time_entry()}) {
    SetEnabled(ui_, w, rtu);
  }
}

bool Page5::hide() {
  const std::pair<std::string, IntRange> rules[] = {
      {boot_delay_entry(), kModbusBootDelay},     {timeout_entry(), kModbusRtuTimeout},
      {idle_time_entry(), kModbusIdleTime},       {listen_port_entry(), kModbusTcpPort},
      {conn_timeout_entry(), kModbusConnTimeout},
  };
  bool all_valid = true;
  for (const auto& [entry, range] : rules) {
    const auto v = ParseWhole(EntryText(ui_, entry));
    const bool valid = v && range.Has(*v);
    SetStyle(ui_, entry, valid ? kEntryStyle : kInvalidStyle);
    all_valid = all_valid && valid;
  }
  if (all_valid) Withdraw();
  return all_valid;
}

std::string Page5::configure() {
  State& s = *state_;
  const Json& arg = s.arg36;
  const Json& rtu = ObjectMember(arg, "modbus_rtu");
  const Json& tcp = ObjectMember(arg, "modbus_tcp");

  // A field with nothing usable in it (an option the gateway reported outside
  // its list and the installer left alone) sends back what the gateway
  // reported, so the write leaves that setting as it was.
  auto entry = [&](const std::string& path, const Json& obj, const char* key) {
    return ToInt(ParseWhole(EntryText(ui_, path)))
        .value_or(ReadLooseIntAsInt(obj, key).value_or(0));
  };
  auto position = [&](const Choices& choices, const std::string& var, const Json& obj,
                      const char* key) {
    return Position(choices, Choice(var)).value_or(ReadLooseIntAsInt(obj, key).value_or(0));
  };

  ModbusSettings m;
  m.tcp_enable = position(kTcpChoices, s.tcp, arg, "tcp_enable");
  m.operation_mode = static_cast<int>(Choice(s.operation) == kCloud ? kCloudMode : kRawBridgeMode);
  m.boot_delay = entry(boot_delay_entry(), arg, "boot_delay");
  m.rtu_port = position(s.ports, s.port, rtu, "port");
  m.baud_rate =
      ToInt(ParseWhole(Choice(s.baud))).value_or(ReadLooseIntAsInt(rtu, "baud_rate").value_or(0));
  m.parity = position(kParityChoices, s.parity, rtu, "parity");
  m.stop_bits =
      static_cast<int>(Choice(s.stop_bits) == kTwoStopBitsText ? kTwoStopBits : kOneStopBit);
  m.timeout = entry(timeout_entry(), rtu, "timeout");
  m.idle_time = entry(idle_time_entry(), rtu, "idle_time");
  m.tcp_port = entry(listen_port_entry(), tcp, "port");
  m.conn_timeout = entry(conn_timeout_entry(), tcp, "conn_timeout");
  m.exception_on_timeout = position(kExceptionChoices, s.exception, tcp, "exception_on_timeout");
  return WriteWire(Cmd37(m));
}

}  // namespace nivar
