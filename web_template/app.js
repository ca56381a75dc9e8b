/* Orbilane result page.
 *
 * Builds the summary, the polar chart, the sortable table and the downloads
 * from the result that the page carries in window.ORBILANE and
 * window.KNOWN_OBJECT_DOWNLOADS. Every value from the result reaches the page
 * as text (textContent or attribute setters), never as markup: designations
 * are outside input and may hold anything.
 */
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';

  // Lists longer than this show a short preview and open the rest on request,
  // so a limit with thousands of objects does not bury the table.
  var INLINE_NAME_LIMIT = 12;
  var PREVIEW_NAME_COUNT = 8;

  // The table columns: heading, the label that is shown and the value a click
  // on the heading sorts by (the same keys as the desktop window).
  var COLUMNS = [
    { heading: 'Mag limit', label: 'mag_label', sortKey: 'mag_high', numeric: true },
    { heading: 'Objects', label: 'count_label', sortKey: 'count', numeric: true },
    { heading: 'Actual mag', label: 'actual_mag_label', sortKey: 'actual_mag_min', numeric: true },
    { heading: 'Actual Motion', label: 'actual_motion_label', sortKey: 'actual_speed_min', numeric: true },
    { heading: 'Expanded Motion', label: 'expanded_motion_label', sortKey: 'speed_low', numeric: true },
    { heading: 'Actual PA', label: 'actual_pa_label', sortKey: 'actual_pa_min', numeric: true },
    { heading: 'Expanded PA', label: 'expanded_pa_label', sortKey: 'pa_start_unwrapped', numeric: true },
    { heading: 'Included objects', label: 'objects_label', sortKey: 'objects_text', numeric: false }
  ];

  var DOWNLOADS = [
    { key: 'json', fileName: 'orbilane_minmax.json', type: 'application/json', title: 'JSON', note: 'the full result' },
    { key: 'txt', fileName: 'orbilane_minmax.txt', type: 'text/plain', title: 'Text', note: 'the aligned table' },
    { key: 'csv', fileName: 'orbilane_minmax.csv', type: 'text/csv', title: 'CSV', note: 'for spreadsheets' }
  ];

  // Limit colours, brightest limit first; in between they are interpolated.
  var PALETTE = ['#d97706', '#dc2626', '#c026d3', '#7c3aed', '#2563eb', '#0891b2', '#059669'];

  // ------------------------------------------------------------ small helpers

  function byId(id) {
    return document.getElementById(id);
  }

  // An HTML element with optional class and text; the text is never parsed.
  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function svgElement(tag, attributes) {
    var node = document.createElementNS(SVG_NS, tag);
    Object.keys(attributes || {}).forEach(function (name) {
      node.setAttribute(name, String(attributes[name]));
    });
    return node;
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // A finite number, or NaN for anything else, so odd data cannot throw.
  function numberOf(value) {
    return typeof value === 'number' && isFinite(value) ? value : NaN;
  }

  function textOf(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function namesOf(row) {
    return Array.isArray(row.examples) ? row.examples.map(textOf) : [];
  }

  function showNotice(message) {
    var notice = byId('notice');
    notice.textContent = message;
    notice.hidden = false;
  }

  // ------------------------------------------------------- number formatting

  // Fixed decimals correctly rounded from the exact binary value, ties to the
  // even digit, as the program's own exports write them. Number.toFixed does
  // not promise that for every value (and switches to exponent form from
  // 1e21), so the exact value is worked out with BigInt.
  function formatFixed(value, decimals) {
    if (typeof value !== 'number' || !isFinite(value)) return '';
    if (typeof BigInt !== 'function') return value.toFixed(decimals);
    var parts = splitDouble(value);
    var scaled = parts.mantissa * BigInt(10) ** BigInt(decimals);
    var digits;
    if (parts.exponent >= 0) {
      digits = scaled << BigInt(parts.exponent);
    } else {
      var divisor = BigInt(1) << BigInt(-parts.exponent);
      digits = scaled / divisor;
      var twiceRest = (scaled % divisor) * BigInt(2);
      var odd = digits % BigInt(2) === BigInt(1);
      if (twiceRest > divisor || (twiceRest === divisor && odd)) digits += BigInt(1);
    }
    var text = digits.toString();
    if (decimals > 0) {
      while (text.length <= decimals) text = '0' + text;
      text = text.slice(0, text.length - decimals) + '.' + text.slice(text.length - decimals);
    }
    return (parts.negative ? '-' : '') + text;
  }

  // value = (negative ? -1 : 1) * mantissa * 2^exponent, exactly.
  function splitDouble(value) {
    var view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, value);
    var high = view.getUint32(0);
    var low = view.getUint32(4);
    var biasedExponent = (high >>> 20) & 0x7ff;
    var mantissa = (BigInt(high & 0xfffff) << BigInt(32)) | BigInt(low);
    var exponent = -1074;
    if (biasedExponent !== 0) {
      mantissa |= BigInt(1) << BigInt(52);
      exponent = biasedExponent - 1075;
    }
    return { negative: high >>> 31 === 1, mantissa: mantissa, exponent: exponent };
  }

  // Whole numbers with thin grouping, for counts in prose; the table keeps
  // the plain labels of the exports.
  function formatCount(value) {
    var n = numberOf(value);
    if (isNaN(n)) return '–';
    return formatFixed(n, 0).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
  }

  function objectCount(value) {
    return formatCount(value) + (numberOf(value) === 1 ? ' object' : ' objects');
  }

  function formatRange(low, high, decimals) {
    return formatFixed(numberOf(low), decimals) + '-' + formatFixed(numberOf(high), decimals);
  }

  function formatCircular(start, end, crossesZero, decimals) {
    var separator = crossesZero ? ' -> ' : '-';
    var suffix = crossesZero ? ' (crosses 0 deg)' : '';
    return formatFixed(numberOf(start), decimals) + ' deg' + separator +
      formatFixed(numberOf(end), decimals) + ' deg' + suffix;
  }

  // The eight labels of a row, built as the text exports build them.
  function displayRow(row) {
    return {
      mag_label: '<' + formatFixed(numberOf(row.mag_high), 0),
      count_label: formatFixed(numberOf(row.count), 0),
      actual_mag_label: formatRange(row.actual_mag_min, row.actual_mag_max, 1),
      actual_motion_label: formatRange(row.actual_speed_min, row.actual_speed_max, 6),
      expanded_motion_label: formatRange(row.speed_low, row.speed_high, 2),
      actual_pa_label: formatCircular(row.actual_pa_min, row.actual_pa_max, row.actual_pa_crosses_zero === true, 2),
      expanded_pa_label: formatCircular(row.pa_low, row.pa_high, row.pa_crosses_zero === true, 0),
      objects_label: namesOf(row).join('; ')
    };
  }

  // --------------------------------------------------------------- sorting

  // Close to Unicode full case folding: upper-casing first folds ß to ss and
  // the like, lower-casing then gives the folded form for ordinary scripts.
  function foldCase(text) {
    return text.toUpperCase().toLowerCase();
  }

  // Code point order; plain < compares UTF-16 units, which puts characters
  // beyond U+FFFF before U+E000..U+FFFF.
  function compareCodePoints(a, b) {
    var length = Math.min(a.length, b.length);
    for (var i = 0; i < length; i++) {
      var x = a.codePointAt(i);
      var y = b.codePointAt(i);
      if (x !== y) return x < y ? -1 : 1;
      if (x > 0xffff) i++;
    }
    return a.length === b.length ? 0 : (a.length < b.length ? -1 : 1);
  }

  function sortValue(entry, column) {
    if (!column.numeric) {
      // Folded on first use: the lists of a big result are long.
      if (entry.foldedNames === null) entry.foldedNames = foldCase(entry.labels.objects_label);
      return entry.foldedNames;
    }
    var value = numberOf(entry.row[column.sortKey]);
    return isNaN(value) ? -Infinity : value;
  }

  function compareValues(a, b, numeric) {
    if (numeric) return a < b ? -1 : (a > b ? 1 : 0);
    return compareCodePoints(a, b);
  }

  // Stable in both directions: ties keep the result's own order, so a
  // descending sort is not simply the ascending one reversed.
  function sortedEntries(entries, column, descending) {
    var direction = descending ? -1 : 1;
    return entries.slice().sort(function (a, b) {
      var order = compareValues(sortValue(a, column), sortValue(b, column), column.numeric);
      return order * direction || a.index - b.index;
    });
  }

  // ---------------------------------------------------------------- colours

  function hexToRgb(hex) {
    var n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }

  function limitColour(index, total) {
    if (total <= 1) return PALETTE[0];
    var position = (index / (total - 1)) * (PALETTE.length - 1);
    var lower = Math.min(Math.floor(position), PALETTE.length - 2);
    var t = position - lower;
    var from = hexToRgb(PALETTE[lower]);
    var to = hexToRgb(PALETTE[lower + 1]);
    var mixed = from.map(function (channel, i) {
      return Math.round(channel + (to[i] - channel) * t);
    });
    return 'rgb(' + mixed.join(', ') + ')';
  }

  // ------------------------------------------------------------- highlight

  // The limit picked in the legend stays picked; pointing at a row or a
  // legend entry shows that limit for as long as the pointer stays.
  var highlight = { pinned: null, hovered: null };

  function applyHighlight() {
    var active = highlight.hovered !== null ? highlight.hovered : highlight.pinned;
    document.body.classList.toggle('has-highlight', active !== null);
    var marked = document.querySelectorAll('[data-limit-index]');
    for (var i = 0; i < marked.length; i++) {
      var isActive = marked[i].getAttribute('data-limit-index') === String(active);
      marked[i].classList.toggle('is-active', isActive);
    }
    var legendButtons = document.querySelectorAll('.legend__button');
    for (var j = 0; j < legendButtons.length; j++) {
      var pinned = legendButtons[j].getAttribute('data-limit-index') === String(highlight.pinned);
      legendButtons[j].setAttribute('aria-pressed', pinned ? 'true' : 'false');
    }
    renderLimitCard(active);
  }

  // The card beside the chart spells out the picked limit, or the faintest
  // one (all objects) while nothing is picked.
  function renderLimitCard(activeIndex) {
    var card = byId('limit-card');
    card.textContent = '';
    var entries = tableState.entries;
    if (entries.length === 0) {
      card.hidden = true;
      return;
    }
    var picked = activeIndex !== null && entries[activeIndex] ? entries[activeIndex] : null;
    var entry = picked || entries[entries.length - 1];
    card.style.setProperty('--limit-colour', entry.colour);
    var title = element('p', 'limit-card__title', 'Limit ' + entry.labels.mag_label + ' · ' +
      objectCount(entry.row.count) + ' ');
    if (!picked) title.appendChild(element('span', 'limit-card__note', '(all objects)'));
    card.appendChild(title);
    var facts = element('dl', 'limit-card__facts');
    [
      ['Expanded motion', entry.labels.expanded_motion_label + ' ″/min'],
      ['Expanded PA', entry.labels.expanded_pa_label],
      ['Actual motion', entry.labels.actual_motion_label + ' ″/min'],
      ['Actual PA', entry.labels.actual_pa_label],
      ['Actual mag', entry.labels.actual_mag_label]
    ].forEach(function (fact) {
      facts.appendChild(element('dt', null, fact[0]));
      facts.appendChild(element('dd', null, fact[1]));
    });
    card.appendChild(facts);
  }

  function hoverLimit(index) {
    highlight.hovered = index;
    applyHighlight();
  }

  function togglePinnedLimit(index) {
    highlight.pinned = highlight.pinned === index ? null : index;
    applyHighlight();
  }

  // -------------------------------------------------------------- summary

  function addFigure(list, label, value, className) {
    var item = element('div', 'figure' + (className ? ' ' + className : ''));
    item.appendChild(element('dt', 'figure__label', label));
    var description = element('dd', 'figure__value');
    if (typeof value === 'object') description.appendChild(value);
    else description.textContent = value;
    item.appendChild(description);
    list.appendChild(item);
  }

  // "2026-03-01T21:14:05+00:00" reads as "2026-03-01 21:14:05 UTC".
  function generatedTime(text) {
    var node = element('time', null, text);
    var match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})\+00:00$/.exec(text);
    if (match) {
      node.textContent = match[1] + ' ' + match[2] + ' UTC';
      node.setAttribute('datetime', text);
      node.title = 'Local time: ' + new Date(text).toLocaleString();
    }
    return node;
  }

  function renderSummary(result, rows) {
    var figures = byId('summary');
    addFigure(figures, 'Objects', formatCount(result.total_objects));
    addFigure(figures, 'Magnitude limits', formatCount(rows.length));
    addFigure(figures, 'Skipped rows', formatCount(result.skipped_objects));
    var last = rows[rows.length - 1];
    if (last) {
      addFigure(figures, 'All objects: motion', formatRange(last.speed_low, last.speed_high, 2) + ' ″/min', 'figure--wide');
      var pa = circularText(formatCircular(last.pa_low, last.pa_high, last.pa_crosses_zero === true, 0));
      addFigure(figures, 'All objects: PA', pa, 'figure--wide');
    }
    var meta = byId('summary-meta');
    addFigure(meta, 'Source file', element('code', 'path', textOf(result.source_file) || '–'));
    addFigure(meta, 'Generated', generatedTime(textOf(result.generated_utc)));
  }

  // ---------------------------------------------------------------- table

  var tableState = { entries: [], column: COLUMNS[0], descending: false };

  function renderTableHead() {
    var headRow = byId('result-head');
    COLUMNS.forEach(function (column) {
      var cell = element('th', column.numeric ? 'is-numeric' : 'is-text');
      cell.setAttribute('scope', 'col');
      var button = element('button', 'sort-button');
      button.type = 'button';
      button.appendChild(element('span', 'sort-button__text', column.heading));
      button.appendChild(element('span', 'sort-button__icon'));
      button.addEventListener('click', function () {
        sortBy(column);
      });
      cell.appendChild(button);
      headRow.appendChild(cell);
    });
  }

  // A second click on the sorted column reverses it; another column starts
  // ascending.
  function sortBy(column) {
    if (tableState.column === column) {
      tableState.descending = !tableState.descending;
    } else {
      tableState.column = column;
      tableState.descending = false;
    }
    renderTableBody();
  }

  function updateSortIndicators() {
    var cells = byId('result-head').children;
    COLUMNS.forEach(function (column, i) {
      var sorted = column === tableState.column;
      var direction = tableState.descending ? 'descending' : 'ascending';
      cells[i].setAttribute('aria-sort', sorted ? direction : 'none');
      cells[i].classList.toggle('is-sorted', sorted);
      cells[i].classList.toggle('is-descending', sorted && tableState.descending);
    });
    byId('table-caption').textContent = 'Cumulative ranges by magnitude limit, sorted by ' +
      tableState.column.heading + (tableState.descending ? ', descending' : ', ascending');
  }

  // A circular label with its crossing note toned down; the text of the
  // whole stays the exact label.
  function circularText(label) {
    var fragment = document.createDocumentFragment();
    var suffix = ' (crosses 0 deg)';
    var crossing = label.slice(-suffix.length) === suffix;
    fragment.appendChild(element('span', 'pa-value', crossing ? label.slice(0, -suffix.length) : label));
    if (crossing) fragment.appendChild(element('span', 'crossing', suffix));
    return fragment;
  }

  function circularCell(label) {
    var cell = element('td', 'is-numeric cell-pa');
    cell.appendChild(circularText(label));
    return cell;
  }

  function objectsCell(entry) {
    var cell = element('td', 'is-text cell-objects');
    var names = namesOf(entry.row);
    if (names.length <= INLINE_NAME_LIMIT) {
      cell.textContent = entry.labels.objects_label;
      return cell;
    }
    cell.appendChild(element('span', 'names-preview', names.slice(0, PREVIEW_NAME_COUNT).join('; ') + '; …'));
    var details = element('details', 'names');
    var showText = 'Show all ' + formatCount(names.length) + ' objects';
    var summary = element('summary', 'names__toggle', showText);
    details.appendChild(summary);
    // The full list is built when first opened; a big result would otherwise
    // put every designation into the page once per limit.
    details.addEventListener('toggle', function () {
      if (details.open && details.childNodes.length === 1) {
        details.appendChild(element('div', 'names__all', entry.labels.objects_label));
      }
      summary.textContent = details.open ? 'Hide the list' : showText;
    });
    cell.appendChild(details);
    return cell;
  }

  function tableRow(entry) {
    var tr = element('tr', 'result-row');
    tr.setAttribute('data-limit-index', String(entry.index));
    tr.setAttribute('data-mag-limit', textOf(entry.row.mag_high));
    COLUMNS.forEach(function (column) {
      var label = entry.labels[column.label];
      var cell;
      if (column.label === 'objects_label') cell = objectsCell(entry);
      else if (column.label === 'actual_pa_label' || column.label === 'expanded_pa_label') cell = circularCell(label);
      else cell = element('td', column.numeric ? 'is-numeric' : 'is-text', label);
      cell.setAttribute('data-column', column.heading);
      if (column.label === 'mag_label') {
        cell.classList.add('cell-limit');
        cell.style.setProperty('--limit-colour', entry.colour);
      }
      tr.appendChild(cell);
    });
    tr.addEventListener('mouseenter', function () { hoverLimit(entry.index); });
    tr.addEventListener('mouseleave', function () { hoverLimit(null); });
    return tr;
  }

  function renderTableBody() {
    var body = byId('result-rows');
    body.textContent = '';
    if (tableState.entries.length === 0) {
      var emptyRow = element('tr', 'result-empty');
      var cell = element('td', null, 'This result has no magnitude limits: the source file held no usable objects.');
      cell.colSpan = COLUMNS.length;
      emptyRow.appendChild(cell);
      body.appendChild(emptyRow);
    }
    var fragment = document.createDocumentFragment();
    sortedEntries(tableState.entries, tableState.column, tableState.descending).forEach(function (entry) {
      fragment.appendChild(tableRow(entry));
    });
    body.appendChild(fragment);
    updateSortIndicators();
    applyHighlight();
  }

  // ---------------------------------------------------------------- chart

  var CHART = { size: 640, centre: 320, radius: 250 };

  // PA 0 at the top, growing clockwise, as on a north-up sky chart.
  function point(radius, angle) {
    var t = (angle * Math.PI) / 180;
    return [CHART.centre + radius * Math.sin(t), CHART.centre - radius * Math.cos(t)];
  }

  function coords(p) {
    return p[0].toFixed(2) + ' ' + p[1].toFixed(2);
  }

  function arc(r) {
    return ' A' + r.toFixed(2) + ' ' + r.toFixed(2) + ' 0 ';
  }

  // Motion runs along a square-root scale: the many slow main-belt objects
  // keep room near the centre even when one fast object sets the rim.
  function radiusOf(motion, maximum) {
    return CHART.radius * Math.sqrt(Math.max(0, motion) / maximum);
  }

  // The rim value: the fastest motion rounded up to a round number.
  function niceCeiling(value) {
    var power = Math.pow(10, Math.floor(Math.log10(value)));
    var steps = [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];
    for (var i = 0; i < steps.length; i++) {
      if (steps[i] * power >= value * (1 - 1e-12)) return steps[i] * power;
    }
    return 10 * power;
  }

  // Rings at 1, 2 and 5 times powers of ten, skipping those that would
  // crowd each other or the rim.
  function ringValues(maximum) {
    var values = [];
    var lastRadius = 0;
    var top = Math.floor(Math.log10(maximum));
    for (var power = top - 4; power <= top; power++) {
      [1, 2, 5].forEach(function (factor) {
        var value = factor * Math.pow(10, power);
        var r = radiusOf(value, maximum);
        if (value < maximum && r - lastRadius >= 26 && CHART.radius - r >= 26) {
          values.push(value);
          lastRadius = r;
        }
      });
    }
    values.push(maximum);
    return values;
  }

  function ringLabel(value) {
    return String(Number(value.toPrecision(6)));
  }

  function circlePath(r, clockwise) {
    var top = point(r, 0);
    var bottom = point(r, 180);
    var flag = clockwise ? 1 : 0;
    return 'M' + coords(top) + arc(r) + '1 ' + flag + ' ' + coords(bottom) +
      arc(r) + '1 ' + flag + ' ' + coords(top) + ' Z';
  }

  // The outline of an annular sector from `start` through `sweep` degrees
  // clockwise between two radii. A sweep of 360 or more is the whole ring;
  // a zero sweep or zero width leaves a line, which is drawn as a stroke.
  function sectorPath(r0, r1, start, sweep) {
    if (sweep >= 360) {
      return circlePath(r1, true) + (r0 > 0 ? ' ' + circlePath(r0, false) : '');
    }
    var end = start + sweep;
    var large = sweep > 180 ? 1 : 0;
    if (sweep <= 0) return 'M' + coords(point(r0, start)) + ' L' + coords(point(r1, start));
    var outer = 'M' + coords(point(r1, start)) + arc(r1) + large + ' 1 ' + coords(point(r1, end));
    if (r1 <= r0) return outer;
    if (r0 <= 0) return outer + ' L' + CHART.centre + ' ' + CHART.centre + ' Z';
    return outer + ' L' + coords(point(r0, end)) + arc(r0) + large + ' 0 ' + coords(point(r0, start)) + ' Z';
  }

  // The clockwise extent of the expanded interval. The span field holds it
  // even where the stored ends wrap onto each other (a ring with no gap).
  function expandedSweep(row) {
    var low = numberOf(row.pa_low);
    var sweep = numberOf(row.pa_high) - low;
    var span = numberOf(row.pa_span);
    if (span >= 360) return 360;
    if (sweep < 0) sweep += 360;
    return sweep;
  }

  function actualSweep(row) {
    var sweep = numberOf(row.actual_pa_max) - numberOf(row.actual_pa_min);
    return sweep < 0 ? sweep + 360 : sweep;
  }

  function drawGrid(svg, maximum) {
    var grid = svgElement('g', { class: 'chart-grid', 'aria-hidden': 'true' });
    ringValues(maximum).forEach(function (value) {
      grid.appendChild(svgElement('circle', {
        class: 'chart-grid__ring', cx: CHART.centre, cy: CHART.centre, r: radiusOf(value, maximum).toFixed(2)
      }));
    });
    for (var angle = 0; angle < 360; angle += 10) {
      var major = angle % 30 === 0;
      var inner = point(major ? 0 : CHART.radius - 6, angle);
      var outer = point(CHART.radius + (major ? 6 : 3), angle);
      grid.appendChild(svgElement('line', {
        class: major ? 'chart-grid__spoke' : 'chart-grid__tick',
        x1: inner[0].toFixed(2), y1: inner[1].toFixed(2), x2: outer[0].toFixed(2), y2: outer[1].toFixed(2)
      }));
    }
    svg.appendChild(grid);
  }

  function drawAxisLabels(svg, maximum) {
    var labels = svgElement('g', { class: 'chart-labels', 'aria-hidden': 'true' });
    for (var angle = 0; angle < 360; angle += 30) {
      var at = point(CHART.radius + 22, angle);
      var text = svgElement('text', {
        class: 'chart-labels__angle' + (angle === 0 ? ' is-north' : ''),
        x: at[0].toFixed(2), y: at[1].toFixed(2), 'text-anchor': 'middle', 'dominant-baseline': 'central'
      });
      text.textContent = angle === 0 ? '0° N' : angle + '°';
      labels.appendChild(text);
    }
    ringValues(maximum).forEach(function (value) {
      // Ring values sit just clockwise of the 0° spoke.
      var p = point(radiusOf(value, maximum), 6);
      var label = svgElement('text', { class: 'chart-labels__ring', x: p[0].toFixed(2), y: p[1].toFixed(2), dy: '0.35em' });
      label.textContent = ringLabel(value);
      labels.appendChild(label);
    });
    svg.appendChild(labels);
  }

  // The drawn values ride along as data attributes, so what the chart shows
  // can be read back from the page.
  function sectorAttributes(className, motionLow, motionHigh, start, sweep, r0, r1) {
    return {
      class: className,
      'data-pa-start': start,
      'data-pa-sweep': sweep,
      'data-motion-low': numberOf(motionLow),
      'data-motion-high': numberOf(motionHigh),
      d: sectorPath(r0, r1, start, sweep)
    };
  }

  function titled(node, text) {
    var title = svgElement('title');
    title.textContent = text;
    node.appendChild(title);
    return node;
  }

  // One limit: the expanded range as a filled sector, the actual range as a
  // dashed outline on top (a dot where it is a single position).
  function drawLimit(layer, entry, maximum) {
    var row = entry.row;
    var group = svgElement('g', { class: 'limit', 'data-limit-index': entry.index, 'data-mag-limit': textOf(row.mag_high) });
    group.style.setProperty('--limit-colour', entry.colour);
    group.addEventListener('mouseenter', function () { hoverLimit(entry.index); });
    group.addEventListener('mouseleave', function () { hoverLimit(null); });

    var r0 = radiusOf(numberOf(row.speed_low), maximum);
    var r1 = radiusOf(numberOf(row.speed_high), maximum);
    var expanded = svgElement('path', sectorAttributes('sector sector--expanded', row.speed_low, row.speed_high,
      numberOf(row.pa_low), expandedSweep(row), r0, r1));
    expanded.setAttribute('fill-rule', 'evenodd');
    titled(expanded, entry.labels.mag_label + ' · ' + objectCount(entry.row.count) + '\nExpanded motion ' +
      entry.labels.expanded_motion_label + ' ″/min\nExpanded PA ' + entry.labels.expanded_pa_label);
    group.appendChild(expanded);

    var a0 = radiusOf(numberOf(row.actual_speed_min), maximum);
    var a1 = radiusOf(numberOf(row.actual_speed_max), maximum);
    var sweep = actualSweep(row);
    var actualStart = numberOf(row.actual_pa_min);
    var actual;
    if (sweep <= 0 && a1 <= a0) {
      var at = point(a0, actualStart);
      actual = svgElement('circle', { class: 'sector sector--actual sector--point', cx: at[0].toFixed(2), cy: at[1].toFixed(2), r: 3.5 });
    } else {
      actual = svgElement('path', sectorAttributes('sector sector--actual', row.actual_speed_min, row.actual_speed_max,
        actualStart, sweep, a0, a1));
    }
    titled(actual, entry.labels.mag_label + ' · actual motion ' + entry.labels.actual_motion_label +
      ' ″/min\nActual PA ' + entry.labels.actual_pa_label);
    group.appendChild(actual);
    layer.appendChild(group);
  }

  function renderChart(entries) {
    var figure = byId('chart');
    var maximum = 0;
    entries.forEach(function (entry) {
      var high = Math.max(numberOf(entry.row.speed_high), numberOf(entry.row.actual_speed_max));
      if (high > maximum) maximum = high;
    });
    maximum = maximum > 0 ? niceCeiling(maximum) : 1;

    var svg = svgElement('svg', {
      class: 'chart-svg', viewBox: '0 0 ' + CHART.size + ' ' + CHART.size, role: 'img',
      'aria-labelledby': 'chart-svg-title chart-svg-desc'
    });
    var title = svgElement('title', { id: 'chart-svg-title' });
    title.textContent = 'Polar chart of motion and position angle by magnitude limit';
    svg.appendChild(title);
    var desc = svgElement('desc', { id: 'chart-svg-desc' });
    desc.textContent = entries.length === 0 ? 'No magnitude limits to draw.' : entries.map(function (entry) {
      return entry.labels.mag_label + ': motion ' + entry.labels.expanded_motion_label +
        ', PA ' + entry.labels.expanded_pa_label;
    }).join('; ');
    svg.appendChild(desc);

    svg.appendChild(svgElement('circle', { class: 'chart-disc', cx: CHART.centre, cy: CHART.centre, r: CHART.radius }));
    drawGrid(svg, maximum);
    var layer = svgElement('g', { class: 'limits' });
    // Faintest limit first: it is the widest, and the brighter limits nest
    // inside it and stay visible on top.
    entries.slice().reverse().forEach(function (entry) {
      drawLimit(layer, entry, maximum);
    });
    svg.appendChild(layer);
    drawAxisLabels(svg, maximum);
    if (entries.length === 0) {
      var empty = svgElement('text', { class: 'chart-empty', x: CHART.centre, y: CHART.centre, 'text-anchor': 'middle', 'dominant-baseline': 'central' });
      empty.textContent = 'No objects to draw';
      svg.appendChild(empty);
    }
    figure.appendChild(svg);
    figure.appendChild(element('figcaption', 'chart__caption',
      'Angle: position angle, 0° north at the top, clockwise. Radius: motion in ″/min, square-root scale.'));
  }

  function renderLegend(entries) {
    var legend = byId('legend');
    if (entries.length === 0) {
      byId('legend-hint').hidden = true;
      legend.appendChild(element('li', 'legend__empty', 'No limits'));
      return;
    }
    entries.forEach(function (entry) {
      var item = element('li', 'legend__item');
      var button = element('button', 'legend__button');
      button.type = 'button';
      button.setAttribute('data-limit-index', String(entry.index));
      button.setAttribute('aria-pressed', 'false');
      button.style.setProperty('--limit-colour', entry.colour);
      button.appendChild(element('span', 'legend__swatch'));
      button.appendChild(element('span', 'legend__limit', entry.labels.mag_label));
      button.appendChild(element('span', 'legend__count', formatCount(entry.row.count) + ' obj.'));
      button.addEventListener('click', function () { togglePinnedLimit(entry.index); });
      button.addEventListener('mouseenter', function () { hoverLimit(entry.index); });
      button.addEventListener('mouseleave', function () { hoverLimit(null); });
      button.addEventListener('focus', function () { hoverLimit(entry.index); });
      button.addEventListener('blur', function () { hoverLimit(null); });
      item.appendChild(button);
      legend.appendChild(item);
    });
    var key = element('li', 'legend__key');
    key.appendChild(element('span', 'legend__key-fill'));
    key.appendChild(element('span', null, 'expanded'));
    key.appendChild(element('span', 'legend__key-outline'));
    key.appendChild(element('span', null, 'actual'));
    legend.appendChild(key);
  }

  // ------------------------------------------------------------- downloads

  function byteSize(text) {
    var bytes = new Blob([text]).size;
    if (bytes < 1024) return bytes + ' B';
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' kB';
    return (bytes / (1024 * 1024)).toFixed(1) + ' MB';
  }

  // The texts are saved as they are embedded; a Blob keeps the CSV's
  // byte-order mark and line ends.
  function saveText(text, fileName, type) {
    var url = URL.createObjectURL(new Blob([text], { type: type + ';charset=utf-8' }));
    var link = element('a');
    link.href = url;
    link.download = fileName;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 4000);
  }

  function renderDownloads(downloads) {
    var box = byId('downloads');
    DOWNLOADS.forEach(function (download) {
      var text = isRecord(downloads) ? downloads[download.key] : undefined;
      var button = element('button', 'download');
      button.type = 'button';
      button.setAttribute('data-download', download.key);
      button.appendChild(element('span', 'download__title', download.title));
      button.appendChild(element('span', 'download__file', download.fileName));
      if (typeof text === 'string') {
        button.appendChild(element('span', 'download__meta', download.note + ' · ' + byteSize(text)));
        button.addEventListener('click', function () { saveText(text, download.fileName, download.type); });
      } else {
        button.disabled = true;
        button.appendChild(element('span', 'download__meta', 'not in this page'));
      }
      box.appendChild(button);
    });
  }

  // ------------------------------------------------------------------ start

  function entriesOf(rows) {
    return rows.map(function (row, index) {
      var labels = displayRow(row);
      return {
        row: row,
        index: index,
        labels: labels,
        colour: limitColour(index, rows.length),
        foldedNames: null
      };
    });
  }

  function start() {
    var result = window.ORBILANE;
    renderDownloads(window.KNOWN_OBJECT_DOWNLOADS);
    if (!isRecord(result)) {
      showNotice('This page holds no readable result. Create the page again with Orbilane.');
      result = {};
    }
    var rows = Array.isArray(result.ranges) ? result.ranges.filter(isRecord) : [];
    var entries = entriesOf(rows);
    renderSummary(result, rows);
    renderChart(entries);
    renderLegend(entries);
    tableState.entries = entries;
    renderTableHead();
    renderTableBody();
    document.body.classList.add('is-ready');
  }

  start();
})();
