// The commissioning report: what it shows, what it escapes, what it never
// loads, and the same content as JSON.

#include "report/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "support/scoped_env.h"

namespace nivar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// Every text of `d`, each set by `set` in turn.
template <typename Set>
void ForEachText(ReportData& d, Set set) {
  // `set` gets each string by reference and writes straight into `d`, in a fixed order that the
  // numbered tokens of later tests follow. A new text field is covered by those tests only once it
  // is added here. Not visited are the cloud settings, the restore fields, write_failure, the
  // pending read-backs, and a controller's device id, build and write mark.
  for (std::string* s : {&d.wizard_version, &d.created,     &d.link,          &d.plant_name,
                         &d.plant_category, &d.device_name, &d.serial_code,   &d.plant_id,
                         &d.vendor_id,      &d.build,       &d.mac,           &d.reset_time,
                         &d.clock,          &d.time_zone,   &d.dst_rule,      &d.ip,
                         &d.netmask,        &d.gateway,     &d.dns1,          &d.dns2,
                         &d.write_started,  &d.write_ended, &d.write_outcome, &d.backup_folder}) {
    set(*s);
  }
  for (auto& [label, value] : d.modbus) set(label), set(value);
  for (auto& c : d.controllers) {
    for (std::string* s : {&c.port, &c.address, &c.name, &c.serial_code, &c.status, &c.profile})
      set(*s);
  }
  for (auto& s : d.written) set(s);
  for (auto& s : d.write_failed) set(s);
  for (auto& s : d.not_sent) set(s);
  for (auto& diff : d.readback_differences) set(diff.what), set(diff.written), set(diff.read);
  for (auto& s : d.readback_notes) set(s);
  for (auto& u : d.uploads) {
    for (std::string* s : {&u.time, &u.position, &u.file, &u.table, &u.sha256}) set(*s);
  }
}

/// The small example with one read-back difference and a note, so that
/// every list of the report has an entry.
ReportData Full() {
  ReportData d = test::SmallExampleReport();
  // Exactly one difference, because ShowsEveryField expects the singular "1 field reads back
  // differently".
  d.readback_differences = {{"Controller 3 (Cold room): name", "Cold room", "Cold rm"}};
  d.readback_notes = {"The gateway's clock is not read back."};
  return d;
}

// Puts each hostile text into all the visited fields at once and compares the page with one of the
// same shape filled with a harmless letter, so a single field that skips the escaping shows up.
TEST(ReportHtml, EscapesWhatTheGatewaySent) {
  struct Case {
    std::string text;
    std::string shown;  // as it must appear in the document
  };
  // Some literals are split after \xFF because a hex escape takes in every hex digit that follows,
  // and the b of "byte" is one. In "\xC3\x28" the first byte opens a two-byte sequence that 0x28
  // cannot continue, so only that byte is replaced and the "(" survives. The last row tests the
  // edges of the escaped ranges: U+2065 and U+206A lie just outside U+2066 to U+2069, and U+2010
  // follows U+200F.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"</style><b>bold</b>", "&lt;/style&gt;&lt;b&gt;bold&lt;/b&gt;"},
      {"Bar & Grill", "Bar &amp; Grill"},
      {"&amp; stays as typed", "&amp;amp; stays as typed"},
      {"\"quoted\" name", "&quot;quoted&quot; name"},
      {"it's", "it&#39;s"},
      {"Café Central", "Café Central"},
      {"Kühlraum \xF0\x9F\xA7\x8A", "Kühlraum \xF0\x9F\xA7\x8A"},
      // Bytes that are not UTF-8, and control characters, show as U+FFFD.
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"bell\x07", "bell\xEF\xBF\xBD"},
      {"\xC3\x28", "\xEF\xBF\xBD("},
      // Text that steers its own direction shows the steering: U+202E would
      // show "PID-\u202Eevil" as "PID-live".
      {"PID-\u202Eevil", "PID-\\u202Eevil"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
       "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069"},
      {"mark\u200Fed\u200E\u061C", "mark\\u200Fed\\u200E\\u061C"},
      // Its neighbours are ordinary text.
      {"\u2027\u2065\u206A\u2010", "\u2027\u2065\u206A\u2010"},
  };
  const std::string plain = ReportHtml(Full());
  for (const auto& c : cases) {
    // The text in every field at once: the markup around it must stay the
    // same, tag for tag.
    ReportData d = Full();
    ForEachText(d, [&](std::string& s) { s = c.text; });
    ReportData benign = Full();
    // Filled with "x" and not left empty, since the page can drop the row of an empty field and
    // the tag counts would then differ for another reason.
    ForEachText(benign, [&](std::string& s) { s = "x"; });
    const std::string html = ReportHtml(d);
    EXPECT_THAT(html, HasSubstr(c.shown)) << c.text;
    // Every "<" left in the page should belong to its own markup. One unescaped "<" from a field
    // makes this count higher than the harmless page's.
    EXPECT_EQ(Count(html, "<"), Count(ReportHtml(benign), "<")) << c.text;
    EXPECT_THAT(html, Not(HasSubstr("<script"))) << c.text;
  }

  // No direction control reaches the document, whatever the field.
  ReportData d = Full();
  // The table looks for the escaped form, which one correct field is enough to satisfy. Here the
  // raw characters must be absent, so one field that lets them through fails the test.
  ForEachText(d, [](std::string& s) { s = "PID-\u202Eevil\u2067"; });
  const std::string html = ReportHtml(d);
  for (const char* control : {"\u202E", "\u2067"}) EXPECT_THAT(html, Not(HasSubstr(control)));
}

TEST(ReportHtml, LoadsNothingFromOutsideTheFile) {
  // Three shapes of report, since each can bring out different markup: all sections filled, many
  // controllers, and a default-constructed report with nothing set.
  for (const ReportData& d : {Full(), test::LargeReport(250), ReportData{}}) {
    const std::string html = ReportHtml(d);
    // These are plain substring searches over the whole page, field texts included, so a fixture
    // value containing "http" would fail the test as well.
    for (const char* outside : {"http", "src=", "url(", "@import", "<script", "<link", "<img",
                                "@font-face", "<iframe", "<object"}) {
      EXPECT_THAT(html, Not(HasSubstr(outside)));
    }
    EXPECT_THAT(html, HasSubstr("<meta charset=\"utf-8\">"));
    EXPECT_THAT(html, HasSubstr("@page { size: A4; margin: 15mm; }"));
    // This rule makes a browser repeat a table's heading row on each printed page the table runs
    // over.
    EXPECT_THAT(html, HasSubstr("thead { display: table-header-group; }"));
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(html.ends_with("</html>\n"));
  }
}

TEST(ReportHtml, ShowsEveryField) {
  ReportData d = Full();
  int n = 0;
  std::vector<std::string> tokens;
  ForEachText(d, [&](std::string& s) {
    // The closing "z" marks where the number ends. Without it, a search for token1 would also
    // succeed on token10, and a missing field would go unnoticed.
    s = "token" + std::to_string(++n) + "z";
    tokens.push_back(s);
  });
  const std::string html = ReportHtml(d);
  for (const auto& t : tokens) EXPECT_NE(html.find(t), std::string::npos) << t;
  // The angle brackets on both sides make the match a whole element text, so the same word inside
  // a sentence does not count as a heading.
  for (const char* section :
       {">Commissioning report<", ">Plant<", ">Gateway<", ">Clock and time zone<", ">Network<",
        ">Modbus<", ">Controllers<", ">The write<", ">Read-back<", ">Profile uploads<"}) {
    EXPECT_THAT(html, HasSubstr(section));
  }
  EXPECT_THAT(html, HasSubstr("Static"));
  EXPECT_THAT(html, HasSubstr("1 field reads back differently"));
  EXPECT_THAT(html, HasSubstr(">Accepted<"));
}

// Covers two different gaps: no write at all, where the read-back section disappears entirely, and
// a write that ended before its read-back, where the section stays and says so.
TEST(ReportHtml, SaysWhatIsNotThere) {
  ReportData d = test::SmallExampleReport();
  d.written.clear();
  d.write_started.clear();
  d.write_ended.clear();
  d.write_outcome.clear();
  d.readback_done = false;
  d.uploads.clear();
  d.modbus_present = false;
  d.dhcp = true;
  d.netmask.clear();
  d.gateway.clear();
  d.dns2.clear();
  const std::string html = ReportHtml(d);
  EXPECT_THAT(html, HasSubstr("No write in this session."));
  EXPECT_THAT(html, Not(HasSubstr("Read-back")));
  EXPECT_THAT(html, HasSubstr("No profile uploads in this session."));
  EXPECT_THAT(html, Not(HasSubstr(">Modbus<")));
  EXPECT_THAT(html, Not(HasSubstr("Enable modbus-tcp")));
  // With DHCP the addresses the gateway reported are shown, the others left out.
  EXPECT_THAT(html, HasSubstr("<td>DHCP</td>"));
  // Only the address and the first DNS server were left filled above. Under DHCP an empty field
  // loses its row, label included, which is why the labels are searched for below.
  EXPECT_THAT(html, HasSubstr("192.168.1.50"));
  EXPECT_THAT(html, Not(HasSubstr("Netmask")));
  EXPECT_THAT(html, Not(HasSubstr("DNS 2")));

  // A write stopped before the read-back says so, and keeps its notes.
  d = test::SmallExampleReport();
  // The fresh example still has its `written` list and its times, so the report counts as having a
  // write although the read-back flag is off.
  d.readback_done = false;
  d.write_outcome = "Stopped: the gateway refused the Modbus settings";
  d.readback_notes = {"Cannot read back at the old address 192.168.1.50."};
  const std::string stopped = ReportHtml(d);
  EXPECT_THAT(stopped, HasSubstr("Not read back."));
  EXPECT_THAT(stopped, HasSubstr("Cannot read back at the old address 192.168.1.50."));
  EXPECT_THAT(stopped, Not(HasSubstr("No write in this session.")));

  // The unchanged example has the read-back done and no differences, which is the case that earns
  // this sentence.
  EXPECT_THAT(ReportHtml(test::SmallExampleReport()),
              HasSubstr("Every field read back as written."));
}

// The failure text picks the heading: "refused" has a heading of its own, while the other two
// kinds are quoted in brackets after "Sent without an answer". An installer can thus tell a
// refusal from a write whose result is unknown.
TEST(ReportHtml, AStoppedWriteListsAcceptedRefusedAndNotSentApart) {
  struct Case {
    const char* failure;
    const char* heading;
  };
  for (const Case& c : {Case{"refused", "Refused by the gateway"},
                        Case{"no readable reply", "Sent without an answer (no readable reply)"},
                        Case{"no reply", "Sent without an answer (no reply)"}}) {
    SCOPED_TRACE(c.failure);
    ReportData d = test::SmallExampleReport();
    d.written = {"Command 12: 11 of 11 controllers"};
    d.write_failed = {"Command 37: Modbus settings"};
    d.write_failure = c.failure;
    d.not_sent = {"Command 14: clock set to the PC's time", "Command 22: network settings"};
    const std::string html = ReportHtml(d);
    // A missing heading gives npos, the largest value. For `accepted` the first EXPECT_LT below
    // then fails by itself, but a missing `not_sent` would pass as coming last, so it is asserted
    // first.
    const auto accepted = html.find("Accepted by the gateway");
    const auto failed = html.find(c.heading);
    const auto not_sent = html.find("Not sent");
    ASSERT_NE(failed, std::string::npos);
    ASSERT_NE(not_sent, std::string::npos);
    EXPECT_LT(accepted, failed);
    EXPECT_LT(failed, html.find("Command 37: Modbus settings"));
    EXPECT_LT(html.find("Command 37: Modbus settings"), not_sent);
    EXPECT_LT(not_sent, html.find("Command 22: network settings"));
    const Json j = ReportJson(d);
    EXPECT_EQ(j["write_failed"], Json::array({"Command 37: Modbus settings"}));
    EXPECT_EQ(j["write_failure"], c.failure);
    EXPECT_EQ(j["not_sent"].size(), 2u);
  }
}

TEST(ReportHtml, ShowsThePCsLocalTimeWithUtcBeside) {
  // In a POSIX rule the offset is what is added to local time to reach UTC, so CET-1 is one hour
  // ahead of UTC. No summer time is named, so the offset is the same all year. The object has to
  // outlive the ReportHtml call below.
  const testing::ScopedTimeZone zone("CET-1");  // a POSIX rule: needs no zone files
  ReportData d = test::SmallExampleReport();
  // Half an hour before midnight UTC, so the local time falls on the next day: 23:30:05 on the
  // 15th becomes 00:30:05 on the 16th. A conversion that moved the hour but not the date would
  // fail.
  d.write_started = "2026-12-15T23:30:05Z";
  const std::string html = ReportHtml(d);
  EXPECT_THAT(html, HasSubstr("2026-12-16 00:30:05 CET (2026-12-15 23:30:05 UTC)"));
  EXPECT_EQ(ReportJson(d)["write_started"], "2026-12-15T23:30:05Z");  // JSON as recorded
}

TEST(ReportHtml, IsARecordToSignWithTheSiteOnEveryPrintedPage) {
  ReportData d = test::SmallExampleReport();
  d.cloud = {{"Cloud connection", "Yes"}, {"Broker", "Default"}};
  d.restore_of = "/backups/Cafe-20261201T080000Z";
  d.restore_created = "2026-12-01T08:00:00Z";
  // In the CSS string expected below, the blank after a hex escape ends the escape and is not
  // shown. That is why "Café Central" has two blanks after \E9: one closes the escape and the
  // other is the real space.
  std::string html = ReportHtml(d);
  // The margin boxes of each printed page: the site, and the page's number.
  EXPECT_THAT(html, HasSubstr("@top-left { content: \"Caf\\E9  Central \\B7  serial code NV\\2D "
                              "GW\\2D 000123\"; }"));
  EXPECT_THAT(html, HasSubstr("counter(page) \" of \" counter(pages)"));
  EXPECT_THAT(html, HasSubstr("size: A4"));
  for (const char* text : {"Device ID", "Installer", "Customer", "Company", "Signature",
                           "Accepted (signature)", "Cloud connection",
                           "A restore of the backup /backups/Cafe-20261201T080000Z, made "
                           "2026-12-01 08:00:00"})
    EXPECT_THAT(html, HasSubstr(text)) << text;
  // Without a write, nothing calls it a restore.
  d.restore_of.clear();
  // restore_created is still set at this point, so it is restore_of alone that decides between the
  // two wordings.
  EXPECT_THAT(ReportHtml(d), HasSubstr("Those set in the wizard&#39;s pages"));

  // A plant name cannot end the CSS string or the style: every character
  // but letters, digits and spaces is escaped, bidi controls shown as text.
  d.plant_name = "x\"; } </style><script>alert(1)</script>\xE2\x80\xAE";
  html = ReportHtml(d);
  const std::string style = html.substr(0, html.find("</style>"));
  EXPECT_EQ(style.find("<script"), std::string::npos);
  EXPECT_THAT(style, HasSubstr("content: \"x\\22 \\3B  \\7D  \\3C \\2F style\\3E "));
  EXPECT_THAT(style, HasSubstr("\\5C u202E"));
  // The name is also shown in the body, where it is escaped as HTML, so the only closing tag left
  // is the page's own.
  EXPECT_EQ(Count(html, "</style>"), 1u);
}

TEST(ReportHtml, MarksEachControllerOfAStoppedWriteAndListsPendingSettings) {
  ReportData d = test::SmallExampleReport();
  d.readback_done = false;
  // Of the 11 controllers two are written, the third is refused and the other eight are not sent,
  // which is the size minus 3 counted below.
  for (std::size_t i = 0; i < d.controllers.size(); ++i)
    d.controllers[i].write_mark = i < 2 ? "Written" : i == 2 ? "Refused" : "Not sent";
  std::string html = ReportHtml(d);
  EXPECT_THAT(html, HasSubstr("This write"));
  EXPECT_THAT(html, HasSubstr("as the gateway reported them before the write"));
  // Matching the whole cell keeps any other "Not sent" on the page, such as a list heading, out of
  // the count.
  EXPECT_EQ(Count(html, "<td>Not sent</td>"), d.controllers.size() - 3);
  EXPECT_EQ(ReportJson(d)["controllers"][2]["write_mark"], "Refused");

  d = test::SmallExampleReport();
  // The three values are the field, what was written and what was read, and the page must keep
  // that order: .60 as written, then .50, which is still in force.
  d.readback_pending = {{"Network: IP address", "192.168.1.60", "192.168.1.50"}};
  html = ReportHtml(d);
  EXPECT_THAT(html, HasSubstr("in force when the gateway restarts"));
  EXPECT_THAT(html, HasSubstr("<td>192.168.1.60</td><td>192.168.1.50</td>"));
  // In this example the write marks are empty, so the column for them must not appear.
  EXPECT_THAT(html, Not(HasSubstr("This write")));
  EXPECT_EQ(ReportJson(d)["readback_pending"][0]["read"], "192.168.1.50");
}

TEST(ReportHtml, ShowsTimesAsAPersonReadsThemAndJsonAsSent) {
  struct Case {
    std::string time;
    std::string shown;
  };
  // Only a full date and time with a "T" is rewritten, and "UTC" is added only where the text ends
  // in "Z". The last two rows have another form and must come through unchanged.
  const Case cases[] = {
      {"2026-12-15T19:14:44Z", "2026-12-15 19:14:44 UTC"},
      {"2024-03-04T07:30:00", "2024-03-04 07:30:00"},  // the gateway's, without a zone
      {"15/12/2026 19:14", "15/12/2026 19:14"},
      {"2027-01-31", "2027-01-31"},
  };
  for (const auto& c : cases) {
    ReportData d = test::SmallExampleReport();
    d.created = d.reset_time = d.write_started = d.write_ended = d.uploads[0].time = c.time;
    const std::string html = ReportHtml(d);
    // `created` appears twice and the other four once each, which makes six. The second upload
    // keeps its own time and adds nothing.
    EXPECT_EQ(Count(html, c.shown), 6u) << c.time;  // heading, footer and the four fields
    EXPECT_EQ(ReportJson(d)["created"], c.time);
    EXPECT_EQ(ReportJson(d)["reset_time"], c.time);
  }
}

TEST(ReportHtml, GroupsControllersByPortInListOrder) {
  const std::string html = ReportHtml(test::SmallExampleReport());
  std::vector<std::size_t> at;
  for (const char* heading : {"<h3>Internal", "<h3>Com 1", "<h3>Com 2", "<h3>Other"}) {
    at.push_back(html.find(heading));
    // Stops at a missing heading, because npos is the largest value: if the last heading were
    // absent, the positions would still be in order and the check below would pass.
    ASSERT_NE(at.back(), std::string::npos) << heading;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_THAT(html, HasSubstr("<h3>Com 1 <span class=\"count\">4 controllers</span></h3>"));
  EXPECT_THAT(html, HasSubstr("<h3>Internal <span class=\"count\">1 controller</span></h3>"));
  // Freezer is the third controller on Com 1, so it has to come before the next port's heading.
  // Being on the page is not enough.
  EXPECT_LT(html.find("Freezer"), html.find("<h3>Com 2"));
  EXPECT_GT(html.find("Chiller (TCP)"), html.find("<h3>Other"));
  EXPECT_THAT(html, HasSubstr("<span class=\"badge warn\">Address conflict?</span>"));
}

TEST(ReportHtml, ListsTwoHundredFiftyControllers) {
  const std::string html = ReportHtml(test::LargeReport(250));
  // One address cell per controller, so counting the cells counts the rows over all tables.
  EXPECT_EQ(Count(html, "<td class=\"address\">"), 250u);
  // 250 over four ports: 63, 63, 62, 62.
  EXPECT_THAT(html, HasSubstr("Com 1 <span class=\"count\">63 controllers"));
  // 250 is 4 × 62 + 2, so the first two ports get one controller more than the others. The list
  // alternates between ports, so these counts hold only if the report collects each port's
  // controllers from all over it.
  EXPECT_THAT(html, HasSubstr("Other <span class=\"count\">62 controllers"));
  EXPECT_EQ(Count(html, "<thead>"), 4u + 1u);  // a table per port, and the uploads
  // The last controller of the list, which shows that a long list is not cut short.
  EXPECT_THAT(html, HasSubstr("Display cabinet 250 \xE2\x80\x93 aisle 250"));
}

TEST(ReportJson, NamesMembersAsTheFields) {
  const ReportData d = Full();
  const Json j = ReportJson(d);
  // The keys are compared in order, so Json has to keep members as they were inserted: with sorted
  // keys, backup_folder would come before wizard_version. Adding, renaming or moving a member
  // means changing the list below too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  const std::vector<std::string> fields = {"wizard_version",
                                           "created",
                                           "link",
                                           "plant_name",
                                           "plant_category",
                                           "device_name",
                                           "serial_code",
                                           "plant_id",
                                           "vendor_id",
                                           "build",
                                           "mac",
                                           "reset_time",
                                           "clock",
                                           "time_zone",
                                           "dst_rule",
                                           "clock_synced_with_cloud",
                                           "dhcp",
                                           "ip",
                                           "netmask",
                                           "gateway",
                                           "dns1",
                                           "dns2",
                                           "modbus_present",
                                           "modbus",
                                           "cloud",
                                           "controllers",
                                           "write_started",
                                           "write_ended",
                                           "written",
                                           "write_failed",
                                           "write_failure",
                                           "not_sent",
                                           "write_outcome",
                                           "restore_of",
                                           "restore_created",
                                           "readback_done",
                                           "readback_differences",
                                           "readback_notes",
                                           "readback_pending",
                                           "uploads",
                                           "backup_folder"};
  EXPECT_EQ(keys, fields);

  EXPECT_EQ(j["plant_name"], "Café Central");
  EXPECT_EQ(j["dhcp"], false);
  EXPECT_EQ(j["modbus_present"], true);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(j["modbus"][0], (Json{{"label", "Enable modbus-tcp"}, {"value", "Yes"}}));
  EXPECT_EQ(j["modbus"].size(), d.modbus.size());
  EXPECT_EQ(j["controllers"].size(), d.controllers.size());
  // The whole object is compared, so a member that is added or dropped fails here even when the
  // other values are right.
  EXPECT_EQ(j["controllers"][5], (Json{{"port", "Com 2"},
                                       {"address", "1"},
                                       {"name", "Boiler"},
                                       {"serial_code", "BL-2001"},
                                       {"status", "On Line"},
                                       {"profile", "boiler.xlsx"},
                                       {"device_id", "22"},
                                       {"build", "2.01"},
                                       {"write_mark", ""}}));
  EXPECT_EQ(j["written"].size(), d.written.size());
  EXPECT_EQ(j["written"][4], "Restart (command 31)");
  EXPECT_EQ(j["readback_differences"][0], (Json{{"what", "Controller 3 (Cold room): name"},
                                                {"written", "Cold room"},
                                                {"read", "Cold rm"}}));
  EXPECT_EQ(j["readback_notes"], Json::array({"The gateway's clock is not read back."}));
  EXPECT_EQ(j["uploads"][1]["table"], "language");
  EXPECT_EQ(j["uploads"][1]["accepted"], true);
  // A SHA-256 digest is 32 bytes, written as two hex digits each.
  EXPECT_EQ(j["uploads"][1]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(j["write_started"], "2026-12-15T19:14:40Z");
  EXPECT_EQ(j["wizard_version"], std::string(kVersion));
  EXPECT_FALSE(j.contains("plant_password"));

  // Every text of the report, and nothing else, round-trips through the file.
  ReportData tokens = Full();
  int n = 0;
  std::vector<std::string> expected;
  ForEachText(tokens, [&](std::string& s) {
    s = "token" + std::to_string(++n) + "z";
    expected.push_back(s);
  });
  const std::string dumped = ReportJson(tokens).dump();
  // The quotes around the token require it to be a complete value, and the count of one requires
  // that no text is lost or written under two members.
  for (const auto& t : expected) EXPECT_EQ(Count(dumped, "\"" + t + "\""), 1u) << t;
}

TEST(ReportJson, DumpsWhateverTheGatewaySent) {
  ReportData d = Full();
  d.plant_name =
      "bad\xFF"
      "byte";
  // The first byte of a two-byte sequence with nothing after it, which must become a single
  // U+FFFD.
  d.controllers[0].name = "\xC3";
  d.readback_notes = {"<script>"};
  const std::string text = ReportJson(d).dump();  // would throw on a byte that is not UTF-8
  const Json back = Json::parse(text);
  EXPECT_EQ(back["plant_name"],
            "bad\xEF\xBF\xBD"
            "byte");
  EXPECT_EQ(back["controllers"][0]["name"], "\xEF\xBF\xBD");
  // The angle brackets stay as they are: HTML escaping belongs to the page, and in the JSON it
  // would change the data.
  EXPECT_EQ(back["readback_notes"][0], "<script>");
  // The JSON is data: a direction control stays the character the gateway
  // sent, for a reader to find (only the HTML is read by a person).
  d.plant_name = "PID-\u202Eevil";
  EXPECT_EQ(Json::parse(ReportJson(d).dump())["plant_name"], "PID-\u202Eevil");
  EXPECT_EQ(ReportJson(test::LargeReport(250))["controllers"].size(), 250u);
}

}  // namespace
}  // namespace nivar
