/*
 * Holds one compile-time string of CSS and no logic, so there is no state to share and no order of
 * calls. The rules run from general to specific: element defaults, then class rules, then the
 * narrow-screen and print blocks. That order matters, because between selectors of equal
 * specificity the later one wins; moved above the base rules, the print settings for body, main
 * and table cells would lose to the screen ones. The class names are a contract with the markup
 * that uses them, and a class renamed on one side only loses its styling without any error.
 */
#pragma once
/// The report's stylesheet, inlined into every report so the file stands
/// alone: a calm screen layout, and a print layout for A4 in which tables
/// repeat their heading on each page and never split a row.

#include <string_view>

namespace nivar {

// The raw literal ends at the first closing parenthesis followed by css and a quote, so the quotes
// and parentheses inside need no escapes. As inlined text it must never contain a closing style
// tag, which would end the element early. With border-box sizing, main's 960px includes its 40px
// side paddings, leaving 880px for content. A wide fields table gets 21% headings instead of 42%
// because its selector has one class more, not because it comes later. In print, the second @page
// keeps the A4 size but replaces the 15mm margin with 18mm above and below.
inline constexpr std::string_view kReportStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body {
  margin: 0; background: #e9edf2; color: #1c2630;
  font: 14px/1.45 "Nimbus Sans", "Helvetica Neue", Helvetica, Arial, "Liberation Sans", sans-serif;
}
main {
  max-width: 960px; margin: 24px auto; padding: 30px 40px 22px; background: #fff;
  border-radius: 6px; box-shadow: 0 1px 4px rgba(20, 40, 70, 0.14);
}
header { border-bottom: 3px solid #1f4e79; padding-bottom: 14px; }
.kicker {
  margin: 0; color: #1f4e79; font-size: 12px; font-weight: 700;
  letter-spacing: 0.08em; text-transform: uppercase;
}
h1 { margin: 2px 0 4px; font-size: 28px; font-weight: 700; }
.plant-name { margin: 0; font-size: 20px; }
.meta { margin: 6px 0 0; color: #56636f; }
h2 {
  margin: 26px 0 10px; padding-bottom: 4px; border-bottom: 1px solid #d3dae3;
  color: #1f4e79; font-size: 16px;
}
h3 { margin: 18px 0 6px; font-size: 14px; }
h3 .count { color: #56636f; font-weight: normal; }
.pair { display: grid; grid-template-columns: 1fr 1fr; gap: 0 36px; }
.pair > section { min-width: 0; }
table { width: 100%; border-collapse: collapse; }
th, td {
  padding: 5px 8px; border-bottom: 1px solid #e2e7ed; text-align: left; vertical-align: top;
  overflow-wrap: break-word;
}
thead th {
  background: #f1f4f8; border-bottom: 2px solid #cdd5df; color: #46525e;
  font-size: 11px; letter-spacing: 0.05em; text-transform: uppercase;
}
table.fields th { width: 42%; color: #56636f; font-weight: normal; }
table.fields.wide th { width: 21%; }
table.list { table-layout: fixed; }
table.list tbody tr:nth-child(even) td { background: #f8fafc; }
td.address { font-variant-numeric: tabular-nums; }
.none { color: #9aa4af; }
.badge {
  display: inline-block; padding: 0 8px; border-radius: 9px; font-size: 12px;
  white-space: nowrap; background: #eceff3; color: #46525e;
}
.badge.on { background: #e0f1e4; color: #1d6b33; }
.badge.off { background: #f8e3e1; color: #9c2b22; }
.badge.warn { background: #fbefd5; color: #85570a; }
.hash {
  display: block; margin-top: 2px; color: #56636f; font: 11px/1.35 "DejaVu Sans Mono", monospace;
  word-break: break-all;
}
.result { margin: 8px 0; padding: 8px 12px; border-left: 4px solid #9aa4af; background: #f3f5f8; }
.result.ok { border-color: #2e8b47; background: #eaf5ed; }
.result.warn { border-color: #c98a12; background: #fcf4e2; }
ol.steps, ul.notes { margin: 6px 0; padding-left: 24px; }
table.fields.sign th { width: 38%; }
td.blank { height: 30px; border-bottom: 1px solid #46525e; }
footer {
  margin-top: 30px; padding-top: 10px; border-top: 1px solid #d3dae3;
  color: #56636f; font-size: 12px;
}
footer p { margin: 2px 0; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 12px; overflow-wrap: anywhere; }
@media (max-width: 700px) {
  main { margin: 0; padding: 20px; border-radius: 0; }
  .pair { display: block; }
}
@media print {
  @page { size: A4; margin: 15mm; }
  body { background: #fff; font-size: 9.5pt; }
  main { max-width: none; margin: 0; padding: 0; border-radius: 0; box-shadow: none; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h1 { font-size: 20pt; }
  h2 { margin-top: 16pt; font-size: 12.5pt; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  thead th { font-size: 7pt; letter-spacing: 0.03em; }
  th, td { padding: 4px 6px; }
  thead { display: table-header-group; }
  tr, th, td, .result, .pair > section { break-inside: avoid; page-break-inside: avoid; }
  footer, .acceptance { break-inside: avoid; page-break-inside: avoid; }
  @page { margin: 18mm 15mm; @top-left { font-size: 8pt; color: #56636f; }
    @top-right { font-size: 8pt; color: #56636f; } @bottom-right { font-size: 8pt; } }
}
)css";

}  // namespace nivar
