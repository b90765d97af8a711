/*
 * Collects a sub-command's two streams in memory, then splits them into lines and prints them as
 * one JSON document.
 */
#include "ctl/json_output.h"

namespace nivar::ctl {

namespace {

Json LinesOf(const std::string& text) {
  Json lines = Json::array();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// out_ and err_ are declared before inner_, which is built on them; keep that order.
JsonOutput::JsonOutput(Io& real, bool on)
    : real_(real), on_(on), inner_{out_,         err_,         real.env,
                                   real.prompt,  real.connect, real.backups_home,
                                   real.progress} {}

void JsonOutput::Print(const std::string& where, int status) {
  if (!on_) return;
  Json doc = {{kWhereMember, where}, {"ok", status == kExitOk}};
  doc["lines"] = LinesOf(out_.str());
  doc["errors"] = LinesOf(err_.str());
  // Set last, so a member named like one above replaces it.
  for (auto it = members_.begin(); it != members_.end(); ++it) doc[it.key()] = it.value();
  real_.out << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  real_.err << err_.str();
}

}  // namespace nivar::ctl
