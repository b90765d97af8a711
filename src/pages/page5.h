#pragma once
/// Page 5, "5. Modbus": the gateway's Modbus RTU and TCP settings, read when
/// the page is shown and checked when it is left. A gateway that never
/// answers command 36 has no Modbus page.

#include <memory>
#include <optional>
#include <string>

#include "pages/page.h"
#include "protocol/wire.h"

namespace nivar {

class Page5 : public Page {
 public:
  explicit Page5(PageHost& host);
  ~Page5() override;

  /// Reads the settings (up to three attempts) and returns 5, or 0 when they
  /// could not be read and the page is not shown.
  int show();
  /// True when the entries are valid (invalid ones are marked).
  bool hide();
  /// Command 37 from the page's state, as its wire text.
  std::string configure();

  /// 1 once the gateway has answered command 36 in this run.
  int present() const;
  /// The settings as the gateway last reported them (the command-36 "arg",
  /// untouched by the page) and the reply text they came in; an empty
  /// object and text until the page was shown.
  const Json& reported() const;
  const std::string& reply36() const;

  // Widget paths, for tests. Option menus are themed menubuttons whose
  // -textvariable holds the choice and whose menu is "<path>.menu".
  std::string tcp_option() const { return W("tcp"); }
  std::string operation_option() const { return W("operation"); }
  std::string boot_delay_entry() const { return W("bootdelay"); }
  std::string port_option() const { return W("port"); }
  std::string baud_option() const { return W("baud"); }
  std::string parity_option() const { return W("parity"); }
  std::string stop_bits_option() const { return W("stopbits"); }
  std::string timeout_entry() const { return W("timeout"); }
  std::string idle_time_entry() const { return W("idletime"); }
  std::string listen_port_entry() const { return W("listenport"); }
  std::string conn_timeout_entry() const { return W("conntimeout"); }
  std::string exception_option() const { return W("exception"); }

 private:
  void Build();
  /// Up to three reads of command 36; the reply's "arg" or nothing. Keeps
  /// the readable reply's text.
  std::optional<Json> ReadSettings();
  /// Fills the fields that are still empty from `arg36`.
  void Fill();
  /// The port option menu, built once from the first readable reply.
  void BuildPortOption();
  /// The TCP state rule, on every write of the TCP option.
  void Update();
  /// The operation state rule, on every write of the operation option.
  void UpdateCloud(const std::string& mode);

  std::string Choice(const std::string& var);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nivar
