#include "report/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "protocol/calendar.h"
#include "protocol/gateway_time.h"
#include "protocol/utf8.h"
#include "report/report_style.h"

namespace nivar {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kNone = "\xE2\x80\x94";         // an em dash for an empty value
constexpr std::int32_t kReplacementCodePoint = 0xFFFD;

/// Appends code point `cp` as UTF-8.
void AppendUtf8(std::int32_t cp, std::string& out) {
  // Callers handle negative results of NextCodePoint first; one cast to unsigned would end up in
  // the four-byte branch.
  const auto u = static_cast<std::uint32_t>(cp);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    // U+00E9 as an example: 0xE9 >> 6 is 3, which gives 0xC3, and the low six bits, 0x29, give
    // 0xA9.
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

/// Names and values come from the gateway and may hold anything: bytes that
/// are not UTF-8 and control characters (which a browser would show as
/// nothing, or refuse) become U+FFFD, so what the customer reads is never
/// less than what was there.
bool IsControl(std::int32_t cp) {
  // Tab and newline are ordinary white space in HTML and pass. The second range is DEL and the C1
  // controls, 0x7F to 0x9F.
  return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp < 0xA0);
}

/// The characters that steer the direction of the text around them (the
/// embeddings, overrides and isolates of U+202A-U+202E and U+2066-U+2069,
/// and the marks U+061C, U+200E, U+200F). Invisible themselves, they would
/// let a gateway's name show as another text ("PID-\u202Eevil" as
/// "PID-live"), so the report shows them as the escape a reader can see.
bool IsBidiControl(std::int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

/// "\u202E" for U+202E: four upper-case hex digits, as JSON writes it.
void AppendVisibleEscape(std::int32_t cp, std::string& out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  constexpr int kDigits = 4, kNibble = 4;
  out += "\\u";
  for (int shift = (kDigits - 1) * kNibble; shift >= 0; shift -= kNibble)
    out += kHex[(static_cast<std::uint32_t>(cp) >> shift) & 0xF];
}

/// Appends `text` as HTML text, safe inside an element or a quoted attribute.
void AppendEscaped(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t cp = NextCodePoint(text, i);
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (cp < 0 || IsControl(cp)) {
          out += kReplacement;
        } else if (IsBidiControl(cp)) {
          AppendVisibleEscape(cp, out);
        } else {
          AppendUtf8(cp, out);
        }
    }
  }
}

/// `text` as valid UTF-8, so that dumping the JSON never throws.
std::string CleanUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t cp = NextCodePoint(text, i);
    // Only broken bytes are replaced here. Control characters stay, unlike in the HTML, because
    // JSON can carry them as escapes.
    if (cp < 0) {
      out += kReplacement;
    } else {
      AppendUtf8(cp, out);
    }
  }
  return out;
}

/// `text` as the body of a CSS string: letters, digits and spaces as they
/// are, every other character as its hex escape (so that no quote, backslash
/// or "</style>" of a gateway's name ends the string or the style), and what
/// the HTML would show as U+FFFD or a visible escape shown the same way.
std::string CssString(std::string_view text) {
  std::string out;
  const auto escape = [&out](std::int32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\%X ", static_cast<unsigned>(cp));
    out += buf;
  };
  const auto put = [&](std::int32_t cp) {
    if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
        cp == ' ') {
      out += static_cast<char>(cp);
    } else {
      escape(cp);
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t cp = NextCodePoint(text, i);
    if (cp < 0 || IsControl(cp)) cp = kReplacementCodePoint;
    if (IsBidiControl(cp)) {
      std::string visible;
      AppendVisibleEscape(cp, visible);
      for (const char c : visible) put(static_cast<unsigned char>(c));
    } else {
      put(cp);
    }
  }
  return out;
}

/// "2026-12-15T19:14:44Z" as a reader expects it: in the PC's local time
/// with UTC beside, "2026-12-15 20:14:44 CET (2026-12-15 19:14:44 UTC)", or
/// once where the PC runs on UTC; the gateway's own times, which carry no
/// zone, "2024-03-04T07:30:00" as "2024-03-04 07:30:00"; any other text as
/// it is.
std::string ReadableTime(std::string_view t) {
  const bool utc = t.size() == 20 && t[19] == 'Z';
  if (!(utc || t.size() == 19) || t[4] != '-' || t[10] != 'T' || t[13] != ':')
    return std::string(t);
  const std::string plain = std::string(t.substr(0, 10)) + " " + std::string(t.substr(11, 8));
  if (!utc) return plain;
  const std::string in_utc = plain + " UTC";
  const std::optional<std::time_t> when = ParseUtcStamp(t);
  std::tm local{};
  if (!when || !LocalFieldsOf(*when, local) || UtcOffsetAt(*when) == 0) return in_utc;
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0) return in_utc;
  std::string shown(buf);
  if (const std::string zone = ZoneNameOf(local); !zone.empty()) shown += " " + zone;
  return shown + " (" + in_utc + ")";
}

/// The HTML document under construction, with the few shapes the report is
/// made of.
class Page {
 public:
  // Nothing is escaped here, so it is for fixed markup only; report data goes through Text, Value,
  // Element or Field.
  void Raw(std::string_view html) { out_ += html; }
  void Text(std::string_view text) { AppendEscaped(text, out_); }

  /// `text`, or a muted dash where there is none.
  void Value(std::string_view text) {
    if (text.empty()) {
      out_ += "<span class=\"none\">";
      out_ += kNone;
      out_ += "</span>";
    } else {
      Text(text);
    }
  }

  // Empty text gives an empty element, not the dash that Value writes; callers that want the dash
  // branch before they come here.
  void Element(std::string_view tag, std::string_view text, std::string_view cls = {}) {
    Open(tag, cls);
    Text(text);
    Close(tag);
  }

  // Tag and class are written unescaped, so both must be fixed names. StatusClass keeps to this by
  // mapping a status to one of four constants instead of using its text.
  void Open(std::string_view tag, std::string_view cls = {}) {
    out_ += '<';
    out_ += tag;
    if (!cls.empty()) {
      out_ += " class=\"";
      out_ += cls;
      out_ += '"';
    }
    out_ += '>';
  }

  void Close(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  /// A section of label-value rows.
  void OpenFields(std::string_view title) {
    // Opens a section and a table inside it, which CloseFields ends together. Inside a section
    // that is already open, use OpenFieldTable and CloseFieldTable instead.
    Open("section");
    Element("h2", title);
    OpenFieldTable();
  }
  void OpenFieldTable(std::string_view cls = "fields") {
    Raw("<table class=\"");
    Raw(cls);
    Raw("\"><tbody>\n");
  }
  void CloseFieldTable() { Raw("</tbody></table>\n"); }
  void Field(std::string_view label, std::string_view value) {
    Raw("<tr><th>");
    Text(label);
    Raw("</th><td>");
    Value(value);
    Raw("</td></tr>\n");
  }
  void CloseFields() {
    CloseFieldTable();
    Raw("</section>\n");
  }

  /// A table with a heading row that a printed page repeats. Its columns
  /// have fixed shares of the width, so that the tables of one kind line up
  /// under each other whatever their texts.
  struct Column {
    std::string_view title;
    // Share of the table's width; the columns of each list below add up to 100, as 40 + 30 + 30 do
    // for the read-back differences.
    int percent;
  };
  void OpenList(std::initializer_list<Column> columns) {
    Raw("<table class=\"list\"><thead><tr>");
    for (const auto& c : columns) {
      Raw("<th style=\"width: " + std::to_string(c.percent) + "%\">");
      Text(c.title);
      Raw("</th>");
    }
    Raw("</tr></thead><tbody>\n");
  }
  void CloseList() { Raw("</tbody></table>\n"); }

  // Moves the text out instead of copying it, so it must be the last call on a page.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

/// The badge class for a controller's status as the controllers page names it.
std::string_view StatusClass(std::string_view status) {
  // The match is exact, case included. An unknown status falls through to the neutral badge, and
  // its text is still shown by the caller.
  if (status == "On Line") return "badge on";
  if (status == "Off Line") return "badge off";
  if (status == "Address conflict?") return "badge warn";
  return "badge";
}

void Header(Page& p, const ReportData& d) {
  p.Raw("<header>\n");
  p.Element("p", "Nivar gateway", "kicker");
  p.Element("h1", "Commissioning report");
  p.Element("p", d.plant_name, "plant-name");
  p.Open("p", "meta");
  p.Text("Created " + ReadableTime(d.created));
  // The separating dot belongs to the link, so without a link the line ends after the time.
  if (!d.link.empty()) p.Text(" \xC2\xB7 " + d.link);
  p.Close("p");
  p.Raw("</header>\n");
}

void Identity(Page& p, const ReportData& d) {
  p.Raw("<div class=\"pair\">\n");
  p.OpenFields("Plant");
  p.Field("Plant name", d.plant_name);
  p.Field("Category", d.plant_category);
  p.Field("Device name", d.device_name);
  p.Field("Plant ID", d.plant_id);
  p.Field("Vendor ID", d.vendor_id);
  p.CloseFields();
  p.OpenFields("Gateway");
  p.Field("Serial code", d.serial_code);
  p.Field("Build", d.build);
  p.Field("MAC address", d.mac);
  p.Field("Last reset", ReadableTime(d.reset_time));
  p.CloseFields();
  p.Raw("</div>\n");
}

void ClockAndNetwork(Page& p, const ReportData& d) {
  p.Raw("<div class=\"pair\">\n");
  p.OpenFields("Clock and time zone");
  p.Field("Clock", d.clock);
  p.Field("Time zone", d.time_zone);
  p.Field("Daylight saving time", d.dst_rule);
  p.Field("Synchronised with the cloud", d.clock_synced_with_cloud ? "Yes" : "No");
  p.CloseFields();
  p.OpenFields("Network");
  p.Field("Addressing", d.dhcp ? "DHCP" : "Static");
  // With DHCP the addresses are the server's to give; show those the
  // gateway reported, leave out the ones it did not.
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"IP address", &d.ip}, {"Netmask", &d.netmask}, {"Gateway", &d.gateway},
      {"DNS 1", &d.dns1},    {"DNS 2", &d.dns2},
  };
  for (const auto& [label, value] : fields) {
    // A static setup keeps all five rows, so an address that is missing there stands out as a
    // dash.
    if (!d.dhcp || !value->empty()) p.Field(label, *value);
  }
  p.CloseFields();
  p.Raw("</div>\n");
}

void Modbus(Page& p, const ReportData& d) {
  // Without Modbus the whole section is left out, heading included, whereas the controllers and
  // uploads sections stay and say that they are empty.
  if (!d.modbus_present) return;
  // In two columns, as the page above it, so the settings fit in a glance.
  p.Open("section");
  p.Element("h2", "Modbus");
  p.Raw("<div class=\"pair\">\n");
  // Rounds up, so an odd setting goes to the left: with 7 settings half is 4, the left column
  // takes 0 to 3 and the right 4 to 6. With one setting the right table is empty.
  const std::size_t half = (d.modbus.size() + 1) / 2;
  for (std::size_t column = 0; column < 2; ++column) {
    p.Raw("<div>");
    p.OpenFieldTable();
    const std::size_t end = column == 0 ? half : d.modbus.size();
    for (std::size_t i = column == 0 ? 0 : half; i < end; ++i) {
      p.Field(d.modbus[i].first, d.modbus[i].second);
    }
    p.CloseFieldTable();
    p.Raw("</div>\n");
  }
  p.Raw("</div>\n");
  p.Close("section");
}

void Cloud(Page& p, const ReportData& d) {
  if (d.cloud.empty()) return;
  p.OpenFields("Cloud");
  for (const auto& [label, value] : d.cloud) p.Field(label, value);
  p.CloseFields();
}

/// The lines the installer and the customer sign on the printed record.
void Acceptance(Page& p) {
  p.Open("section", "acceptance");
  p.Element("h2", "Acceptance");
  p.Raw("<div class=\"pair\">\n");
  for (const char* who : {"Installer", "Customer"}) {
    p.Raw("<div>");
    p.Element("h3", who);
    p.OpenFieldTable("fields sign");
    static constexpr std::array<const char*, 4> kInstaller = {"Name", "Company", "Date",
                                                              "Signature"};
    static constexpr std::array<const char*, 4> kCustomer = {"Name", "Company", "Date",
                                                             "Accepted (signature)"};
    for (const char* line : std::string_view(who) == "Installer" ? kInstaller : kCustomer) {
      p.Raw("<tr><th>");
      p.Text(line);
      p.Raw("</th><td class=\"blank\"></td></tr>\n");
    }
    p.CloseFieldTable();
    p.Raw("</div>\n");
  }
  p.Raw("</div>\n");
  p.Close("section");
}

/// Each printed page names the plant and its serial code at the top and
/// its number at the bottom: page margin boxes, whose texts are CSS strings.
void PrintedPageMarks(Page& p, const ReportData& d) {
  std::string site = d.plant_name.empty() ? std::string("Plant without a name") : d.plant_name;
  if (!d.serial_code.empty()) site += " \xC2\xB7 serial code " + d.serial_code;
  p.Raw("@media print { @page { @top-left { content: \"");
  p.Raw(CssString(site));
  p.Raw("\"; } @top-right { content: \"Commissioning report\"; } ");
  p.Raw("@bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); } } }\n");
}

void Controllers(Page& p, const ReportData& d) {
  p.Open("section");
  p.Element("h2", "Controllers");
  if (d.controllers.empty()) {
    p.Element("p", "The gateway reported no controllers.", "none");
    p.Close("section");
    return;
  }
  // A write that stopped lists the gateway's records as they were before it,
  // each with what became of it.
  const bool marked = std::any_of(d.controllers.begin(), d.controllers.end(),
                                  [](const ReportController& c) { return !c.write_mark.empty(); });
  if (marked) {
    p.Element("p",
              "The write stopped before the read-back: the controllers as the gateway reported "
              "them before the write, and what this write sent to each.",
              "result warn");
  }
  // Ports in the order the list first names them, each with its controllers
  // in list order.
  std::vector<std::string_view> ports;
  for (const auto& c : d.controllers) {
    if (std::find(ports.begin(), ports.end(), c.port) == ports.end()) ports.push_back(c.port);
  }
  for (auto port : ports) {
    std::size_t count = 0;
    for (const auto& c : d.controllers) count += c.port == port;
    p.Open("h3");
    p.Value(port);
    p.Raw(" <span class=\"count\">");
    p.Text(std::to_string(count) + (count == 1 ? " controller" : " controllers"));
    p.Raw("</span></h3>\n");
    if (marked) {
      p.OpenList({{"Address", 8},
                  {"Name", 20},
                  {"Serial code", 13},
                  {"Device ID", 8},
                  {"Build", 8},
                  {"Status", 15},
                  {"Profile", 14},
                  {"This write", 14}});
    } else {
      p.OpenList({{"Address", 9},
                  {"Name", 24},
                  {"Serial code", 15},
                  {"Device ID", 10},
                  {"Build", 10},
                  {"Status", 16},
                  {"Profile", 16}});
    }
    for (const auto& c : d.controllers) {
      if (c.port != port) continue;
      p.Raw("<tr><td class=\"address\">");
      p.Value(c.address);
      p.Raw("</td><td>");
      p.Value(c.name);
      p.Raw("</td><td>");
      p.Value(c.serial_code);
      p.Raw("</td><td>");
      p.Value(c.device_id);
      p.Raw("</td><td>");
      p.Value(c.build);
      p.Raw("</td><td>");
      if (c.status.empty()) {
        p.Value(c.status);
      } else {
        p.Element("span", c.status, StatusClass(c.status));
      }
      p.Raw("</td><td>");
      p.Value(c.profile);
      if (marked) {
        p.Raw("</td><td>");
        p.Value(c.write_mark);
      }
      p.Raw("</td></tr>\n");
    }
    p.CloseList();
  }
  p.Close("section");
}

/// A table of fields, each with what was written and what the gateway
/// reports: the read-back's differences, and the settings still pending.
void Differences(Page& p, const std::array<const char*, 3>& heads,
                 const std::vector<ReportDifference>& rows) {
  p.OpenList({{heads[0], 40}, {heads[1], 30}, {heads[2], 30}});
  for (const ReportDifference& row : rows) {
    p.Raw("<tr><td>");
    p.Value(row.what);
    p.Raw("</td><td>");
    p.Value(row.written);
    p.Raw("</td><td>");
    p.Value(row.read);
    p.Raw("</td></tr>\n");
  }
  p.CloseList();
}

void ReadBack(Page& p, const ReportData& d) {
  p.Element("h3", "Read-back");
  if (!d.readback_done) {
    p.Element("p", "Not read back.", "result");
  } else if (d.readback_differences.empty()) {
    p.Element("p", "Every field read back as written.", "result ok");
  } else {
    const std::size_t n = d.readback_differences.size();
    p.Element("p",
              std::to_string(n) + (n == 1 ? " field reads" : " fields read") +
                  " back differently from what was written:",
              "result warn");
    Differences(p, {"Field", "Written", "Read back"}, d.readback_differences);
  }
  if (!d.readback_pending.empty()) {
    p.Element("p",
              "Sent, in force when the gateway restarts (until then it reports the settings it "
              "runs on):",
              "result");
    Differences(p, {"Setting", "Sent", "The gateway still reports"}, d.readback_pending);
  }
  if (!d.readback_notes.empty()) {
    p.Open("ul", "notes");
    for (const auto& note : d.readback_notes) p.Element("li", note);
    p.Close("ul");
  }
}

void Write(Page& p, const ReportData& d) {
  p.Open("section");
  p.Element("h2", "The write");
  if (d.written.empty() && d.write_failed.empty() && d.write_started.empty() &&
      d.write_outcome.empty() && !d.readback_done && d.readback_differences.empty() &&
      d.readback_notes.empty()) {
    p.Element("p", "No write in this session.", "result");
    p.Close("section");
    return;
  }
  p.OpenFieldTable("fields wide");
  p.Field("Settings written",
          d.restore_of.empty()
              ? std::string("Those set in the wizard's pages")
              : "A restore of the backup " + d.restore_of +
                    (d.restore_created.empty() ? std::string()
                                               : ", made " + ReadableTime(d.restore_created)));
  p.Field("Started", ReadableTime(d.write_started));
  p.Field("Ended", ReadableTime(d.write_ended));
  p.Field("Outcome", d.write_outcome);
  p.CloseFieldTable();
  // A refused step was sent but not accepted: it has a list of its own.
  const auto steps = [&p](const char* title, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    p.Element("h3", title);
    p.Open("ol", "steps");
    for (const auto& step : lines) p.Element("li", step);
    p.Close("ol");
  };
  steps("Accepted by the gateway, in this order", d.written);
  if (!d.write_failed.empty()) {
    const std::string title = d.write_failure == "refused"
                                  ? "Refused by the gateway"
                                  : "Sent without an answer (" + d.write_failure + ")";
    steps(title.c_str(), d.write_failed);
  }
  steps("Not sent", d.not_sent);
  ReadBack(p, d);
  p.Close("section");
}

void Uploads(Page& p, const ReportData& d) {
  p.Open("section");
  p.Element("h2", "Profile uploads");
  if (d.uploads.empty()) {
    p.Element("p", "No profile uploads in this session.", "none");
    p.Close("section");
    return;
  }
  p.OpenList(
      {{"Time", 21}, {"Position", 11}, {"Table", 11}, {"File and SHA-256", 43}, {"Result", 14}});
  for (const auto& u : d.uploads) {
    p.Raw("<tr><td>");
    p.Value(ReadableTime(u.time));
    p.Raw("</td><td>");
    p.Value(u.position);
    p.Raw("</td><td>");
    p.Value(u.table);
    p.Raw("</td><td>");
    p.Value(u.file);
    // The hash shares the cell with the file name, in a span of its own that the style can
    // address.
    p.Element("span", u.sha256, "hash");
    p.Raw("</td><td>");
    p.Element("span", u.accepted ? "Accepted" : "Refused", u.accepted ? "badge on" : "badge off");
    p.Raw("</td></tr>\n");
  }
  p.CloseList();
  p.Close("section");
}

void Footer(Page& p, const ReportData& d) {
  p.Raw("<footer>\n");
  p.Element("p", "Made by the Nivar Gateway Wizard, version " + d.wizard_version + ", on " +
                     ReadableTime(d.created) + ".");
  p.Open("p");
  p.Text("Backup folder: ");
  if (d.backup_folder.empty()) {
    // The empty folder goes through Value for its dash; Element would leave an empty code box.
    p.Value(d.backup_folder);
  } else {
    p.Element("code", d.backup_folder);
  }
  p.Raw("</p>\n</footer>\n");
}

Json Strings(const std::vector<std::string>& list) {
  // Starts as an explicit array, so an empty list comes out as [].
  Json out = Json::array();
  for (const auto& s : list) out.push_back(CleanUtf8(s));
  return out;
}

}  // namespace

std::string ReportHtml(const ReportData& d) {
  Page p;
  p.Raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  p.Text("Commissioning report");
  if (!d.plant_name.empty()) p.Text(" \xE2\x80\x93 " + d.plant_name);
  p.Raw("</title>\n<style>");
  p.Raw(kReportStyle);
  PrintedPageMarks(p, d);
  p.Raw("</style>\n</head>\n<body>\n<main>\n");
  Header(p, d);
  Identity(p, d);
  ClockAndNetwork(p, d);
  Cloud(p, d);
  Modbus(p, d);
  Controllers(p, d);
  Write(p, d);
  Uploads(p, d);
  Acceptance(p);
  Footer(p, d);
  p.Raw("</main>\n</body>\n</html>\n");
  return p.Take();
}

Json ReportJson(const ReportData& d) {
  const auto s = [](const std::string& text) { return CleanUtf8(text); };
  Json j;
  j["wizard_version"] = s(d.wizard_version);
  j["created"] = s(d.created);
  j["link"] = s(d.link);
  j["plant_name"] = s(d.plant_name);
  j["plant_category"] = s(d.plant_category);
  j["device_name"] = s(d.device_name);
  j["serial_code"] = s(d.serial_code);
  j["plant_id"] = s(d.plant_id);
  j["vendor_id"] = s(d.vendor_id);
  j["build"] = s(d.build);
  j["mac"] = s(d.mac);
  j["reset_time"] = s(d.reset_time);
  j["clock"] = s(d.clock);
  j["time_zone"] = s(d.time_zone);
  j["dst_rule"] = s(d.dst_rule);
  j["clock_synced_with_cloud"] = d.clock_synced_with_cloud;
  j["dhcp"] = d.dhcp;
  j["ip"] = s(d.ip);
  j["netmask"] = s(d.netmask);
  j["gateway"] = s(d.gateway);
  j["dns1"] = s(d.dns1);
  j["dns2"] = s(d.dns2);
  j["modbus_present"] = d.modbus_present;
  Json& modbus = j["modbus"] = Json::array();
  for (const auto& [label, value] : d.modbus) {
    modbus.push_back({{"label", s(label)}, {"value", s(value)}});
  }
  Json& cloud = j["cloud"] = Json::array();
  for (const auto& [label, value] : d.cloud)
    cloud.push_back({{"label", s(label)}, {"value", s(value)}});
  Json& controllers = j["controllers"] = Json::array();
  for (const auto& c : d.controllers) {
    controllers.push_back({{"port", s(c.port)},
                           {"address", s(c.address)},
                           {"name", s(c.name)},
                           {"serial_code", s(c.serial_code)},
                           {"status", s(c.status)},
                           {"profile", s(c.profile)},
                           {"device_id", s(c.device_id)},
                           {"build", s(c.build)},
                           {"write_mark", s(c.write_mark)}});
  }
  j["write_started"] = s(d.write_started);
  j["write_ended"] = s(d.write_ended);
  j["written"] = Strings(d.written);
  j["write_failed"] = Strings(d.write_failed);
  j["write_failure"] = s(d.write_failure);
  j["not_sent"] = Strings(d.not_sent);
  j["write_outcome"] = s(d.write_outcome);
  j["restore_of"] = s(d.restore_of);
  j["restore_created"] = s(d.restore_created);
  j["readback_done"] = d.readback_done;
  Json& differences = j["readback_differences"] = Json::array();
  for (const auto& diff : d.readback_differences) {
    differences.push_back(
        {{"what", s(diff.what)}, {"written", s(diff.written)}, {"read", s(diff.read)}});
  }
  j["readback_notes"] = Strings(d.readback_notes);
  Json& pending = j["readback_pending"] = Json::array();
  for (const auto& diff : d.readback_pending)
    pending.push_back(
        {{"what", s(diff.what)}, {"written", s(diff.written)}, {"read", s(diff.read)}});
  Json& uploads = j["uploads"] = Json::array();
  for (const auto& u : d.uploads) {
    uploads.push_back({{"time", s(u.time)},
                       {"position", s(u.position)},
                       {"file", s(u.file)},
                       {"table", s(u.table)},
                       {"sha256", s(u.sha256)},
                       {"accepted", u.accepted}});
  }
  j["backup_folder"] = s(d.backup_folder);
  return j;
}

}  // namespace nivar
