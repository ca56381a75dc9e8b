// The night page: one self-contained file, the summary as data and a small
// script that builds the sortable table and the polar chart from it. Every
// name reaches the page through textContent or an attribute, never as markup;
// each field's link comes with the data, encoded from the folder's bytes.
#include <string>

#include "night_json.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/night.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

// Builds the night page as one string from three parts: fixed markup and styles, the night's JSON,
// and a fixed script. The JSON goes into a script element of type application/json, which the
// browser keeps as plain text; the second script finds it by the id night-data, parses it, fills
// the table and then draws the chart. The parts are tied by names: the script reads the keys that
// night_json writes, and a field's status becomes the class of its row, which the styles for
// failed and needs_tycho rows match. A key or status renamed in one place must be renamed in the
// others.
constexpr std::string_view PAGE_HEAD = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orbilane night</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1.5rem; color: #1d2330; background: #f6f7fa; }
h1 { font-size: 1.4rem; margin: 0 0 .3rem; }
#summary { margin: 0 0 1rem; color: #4a5368; }
#layout { display: flex; flex-wrap: wrap; gap: 1.5rem; align-items: flex-start; }
table { border-collapse: collapse; background: #fff; font-size: .9rem; }
th, td { border: 1px solid #d6dae3; padding: .3rem .5rem; text-align: left; vertical-align: top; }
th { background: #e9ecf3; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort="ascending"]::after { content: " \25B2"; }
th[aria-sort="descending"]::after { content: " \25BC"; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fdeceb; }
tr.needs_tycho td { background: #fff6df; }
#chart { background: #fff; border: 1px solid #d6dae3; }
#chart .sector { fill-opacity: .28; stroke-width: 1.2; }
#chart .sector:hover { fill-opacity: .6; }
#chart text { font-size: 11px; fill: #4a5368; }
</style>
</head>
<body>
<h1>Orbilane night</h1>
<p id="summary"></p>
<div id="layout">
<table id="fields"><thead><tr></tr></thead><tbody></tbody></table>
<svg id="chart" width="420" height="420" viewBox="-210 -210 420 420" role="img" aria-label="PA windows and motion ranges of every field"></svg>
</div>
<script type="application/json" id="night-data">)PAGE";

// Nulls are compared before the direction is applied, so fields without a value stay last in both
// sort orders. Sorting works on a copy and leaves the data's order alone. In the chart the largest
// motion lies at radius 180 and zero at 20: with a top of 2, motion 1 gives 20 + 160 * 1 / 2 =
// 100. The floor of 1e-9 avoids dividing by zero. A window from 350 to 10 has span -340 + 360 = 20
// and is drawn from 350 to 370. A full circle stops at 359.99, because SVG omits an arc whose ends
// coincide.
constexpr std::string_view PAGE_TAIL = R"PAGE(</script>
<script>
"use strict";
(function () {
  const night = JSON.parse(document.getElementById("night-data").textContent);
  const columns = [
    ["folder", "Folder", false], ["status", "Status", false], ["total_objects", "Objects", true],
    ["skipped_objects", "Skipped", true], ["range_count", "Limits", true],
    ["motion_min", "Motion min", true], ["motion_max", "Motion max", true],
    ["pa_min", "PA min", true], ["pa_max", "PA max", true], ["error", "Message", false]];
  const el = (name, text) => { const e = document.createElement(name); if (text !== undefined) e.textContent = text; return e; };
  document.getElementById("summary").textContent =
    night.root + " \u2014 fields: " + night.field_count + "; analysed: " + night.analysed_count +
    "; failed: " + night.failed_count + "; need Tycho: " + night.needs_tycho_count +
    "; limiting magnitude " + night.magnitude_limit + "; " + night.generated_utc;
  const headRow = document.querySelector("#fields thead tr");
  const body = document.querySelector("#fields tbody");
  let sortKey = "folder", ascending = true;
  function compare(a, b) {
    const x = a[sortKey], y = b[sortKey];
    if (x === y) return 0;
    if (x === null) return 1;
    if (y === null) return -1;
    const order = typeof x === "number" ? x - y : (x < y ? -1 : 1);
    return ascending ? order : -order;
  }
  function render() {
    body.replaceChildren();
    for (const field of night.fields.slice().sort(compare)) {
      const row = el("tr");
      row.className = field.status;
      for (const [key, , numeric] of columns) {
        const value = field[key];
        const td = el("td");
        if (numeric) td.className = "number";
        if (key === "folder" && field.status === "analysed") {
          const link = el("a", value);
          link.setAttribute("href", field.page);
          td.appendChild(link);
        } else {
          td.textContent = value === null ? "" : String(value);
        }
        row.appendChild(td);
      }
      body.appendChild(row);
    }
    for (const th of headRow.children) {
      th.setAttribute("aria-sort", th.dataset.key === sortKey ? (ascending ? "ascending" : "descending") : "none");
    }
  }
  for (const [key, label] of columns) {
    const th = el("th", label);
    th.dataset.key = key;
    th.addEventListener("click", () => {
      ascending = sortKey === key ? !ascending : true;
      sortKey = key;
      render();
    });
    headRow.appendChild(th);
  }
  render();

  // The chart: PA clockwise from north at the top, motion outwards.
  const svg = document.getElementById("chart");
  const NS = "http://www.w3.org/2000/svg";
  const svgEl = (name, attributes) => {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    return e;
  };
  const analysed = night.fields.filter((f) => f.status === "analysed");
  const top = Math.max(1e-9, ...analysed.map((f) => f.motion_max));
  const R = 180, inner = 20;
  const radius = (motion) => inner + (R - inner) * motion / top;
  const point = (r, pa) => {
    const a = pa * Math.PI / 180;
    return [(r * Math.sin(a)).toFixed(2), (-r * Math.cos(a)).toFixed(2)];
  };
  for (const r of [R / 2, R]) {
    svg.appendChild(svgEl("circle", { cx: 0, cy: 0, r: r, fill: "none", stroke: "#d6dae3" }));
  }
  for (const [pa, label] of [[0, "0\u00B0"], [90, "90\u00B0"], [180, "180\u00B0"], [270, "270\u00B0"]]) {
    const [x, y] = point(R + 14, pa);
    const t = svgEl("text", { x: x, y: y, "text-anchor": "middle", "dominant-baseline": "middle" });
    t.textContent = label;
    svg.appendChild(t);
  }
  const scale = svgEl("text", { x: 4, y: -R + 12 });
  scale.textContent = top.toFixed(1) + " \u2033/min";
  svg.appendChild(scale);
  analysed.forEach((field, index) => {
    // A window whose end lies before its start crosses north.
    let span = field.pa_max - field.pa_min;
    if (span < 0) span += 360;
    const r0 = radius(field.motion_min), r1 = radius(field.motion_max);
    const start = field.pa_min, end = field.pa_min + Math.min(span, 359.99);
    const large = span > 180 ? 1 : 0;
    const [ax, ay] = point(r1, start), [bx, by] = point(r1, end);
    const [cx, cy] = point(r0, end), [dx, dy] = point(r0, start);
    const d = "M" + ax + " " + ay + " A" + r1 + " " + r1 + " 0 " + large + " 1 " + bx + " " + by +
      " L" + cx + " " + cy + " A" + r0 + " " + r0 + " 0 " + large + " 0 " + dx + " " + dy + " Z";
    const hue = Math.round(index * 360 / Math.max(1, analysed.length));
    const sector = svgEl("path", { d: d, class: "sector", fill: "hsl(" + hue + ",65%,50%)", stroke: "hsl(" + hue + ",65%,35%)" });
    sector.dataset.folder = field.folder;
    const title = document.createElementNS(NS, "title");
    title.textContent = field.folder + ": PA " + field.pa_min + "\u2013" + field.pa_max +
      ", motion " + field.motion_min + "\u2013" + field.motion_max;
    sector.appendChild(title);
    svg.appendChild(sector);
  });
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

std::string night_html_text(const NightResult& night) {
  // Inside a script element: "<" as its JSON escape, so no closing tag or
  // comment opener can appear.
  std::string json = replace_all(json_text(detail::night_json(night, true)) + "\n", "<", "\\u003c");
  // The order is fixed: the head ends inside the still open data element, and the tail begins by
  // closing it. The data also has to come before the script, which runs as soon as the browser
  // reaches it and looks the element up at once. The newline after the JSON is white space that
  // JSON.parse skips. Both constants are views, so they are copied into strings to be joined with
  // +.
  return std::string(PAGE_HEAD) + json + std::string(PAGE_TAIL);
}

}  // namespace orbilane
