/*
 * Builds the live view's whole web page as one string: fixed markup and style, then the data as
 * JavaScript constants, then a fixed script. The script decodes the font and palette, draws the
 * snapshot embedded in the page, and then follows the event stream, where a whole frame replaces
 * its state and a message of changed cells patches it. The same page serves both views, the exact
 * screen and the large digits, told apart by one constant. The C++ side keeps nothing between
 * calls but the palette's text.
 */
#include "platform/screen/serve/page.h"

#include <cstdint>
#include <cstdio>

#include "platform/screen/serve/screen_text.h"
#include "platform/screen/serve/touch_keys.h"
#include "platform/screen/vga/font.h"
#include "platform/screen/vga/palette.h"

namespace pc::serve {
namespace {

// The script draws every cell from the font at 8x16 pixels into a canvas of
// the screen's own size (640x400 or 320x400) and lets the browser scale it,
// pixel for pixel, to the device's screen. Cells come as four hex digits,
// character then attribute.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>vantor</title>
<style>
html,body{margin:0;height:100%;background:#000;overflow:hidden}
body{display:flex;align-items:center;justify-content:center}
canvas{display:block;image-rendering:pixelated;image-rendering:crisp-edges}
#state{position:fixed;top:0;left:0;right:0;padding:.3em;text-align:center;
font:bold 1.2em sans-serif;color:#fff;background:#a00;display:none}
#big{display:none;position:fixed;top:0;left:0}
#toggle{position:fixed;right:.4em;bottom:.4em;font:1em sans-serif;opacity:.6}
#keys{position:fixed;display:none;gap:.4em;padding:.4em;box-sizing:border-box}
#keys.across{left:0;right:0;bottom:0;grid-template-columns:repeat(3,1fr)}
#keys.beside{top:0;right:0;bottom:0;align-content:center}
#keys button{font:bold 1.3em sans-serif;min-width:4.5em;border-radius:.4em}
#keys #toggle{position:static;opacity:1;font:1em sans-serif}
#refusal{position:fixed;display:none;z-index:2;padding:.4em .7em;max-width:90%;box-sizing:border-box;
font:bold 1.3em sans-serif;text-align:center;color:#fff;background:#a00;border-radius:.3em}
</style></head>
<body><canvas id="screen" width="640" height="400"></canvas><canvas id="big"></canvas>
<div id="state">disconnected: the readout is not running, the values shown are old</div>
<div id="keys"></div><button id="toggle" type="button"></button><div id="refusal"></div>
<script>
)";

// Drawing goes through one ImageData: put() stores cells and paints them there, show() copies it
// to the canvas. changes() first repaints the cell under the old cursor without it, or the
// underline would stay behind when the cursor moves. Rows and columns in messages count from 1, in
// `cells` from 0. A cell "411e" is character 0x41 with foreground 14 and background 1; bit 7 of
// the attribute is ignored. A message without `model` keeps the last one, while null clears it.
// The raw string ends at the first closing parenthesis followed by a double quote, so the script
// must not contain that pair.
constexpr const char* kScript = R"(
"use strict";
const glyphs = Uint8Array.from(atob(FONT), c => c.charCodeAt(0));
const rgb = PALETTE.map(h => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)]);
const canvas = document.getElementById("screen");
const ctx = canvas.getContext("2d");
const log = /[?&]log\b/.test(location.search);
let cols = 80, cells = [], cursor = {row: 1, col: 1, visible: false}, blinkOn = true, image = null;

function drawCell(r, c, withCursor) {
  const cell = cells[r][c], fg = rgb[cell[1] & 15], bg = rgb[(cell[1] >> 4) & 7];
  const px = image.data, width = cols * 8;
  for (let y = 0; y < 16; y++) {
    let bits = glyphs[cell[0] * 16 + y];
    if (withCursor && y >= 14) bits = 255;
    let at = ((r * 16 + y) * width + c * 8) * 4;
    for (let x = 0; x < 8; x++, at += 4) {
      const colour = (bits & (128 >> x)) ? fg : bg;
      px[at] = colour[0]; px[at + 1] = colour[1]; px[at + 2] = colour[2]; px[at + 3] = 255;
    }
  }
}
function cursorShown() {
  return cursor.visible && blinkOn && cursor.row >= 1 && cursor.row <= 25 && cursor.col >= 1 && cursor.col <= cols;
}
function drawCursor(on) {
  if (cursor.row >= 1 && cursor.row <= 25 && cursor.col >= 1 && cursor.col <= cols)
    drawCell(cursor.row - 1, cursor.col - 1, on);
}
function put(r, c, hex) {
  for (let i = 0; i + 4 <= hex.length; i += 4, c++) {
    cells[r][c] = [parseInt(hex.slice(i, i + 2), 16), parseInt(hex.slice(i + 2, i + 4), 16)];
    drawCell(r, c, false);
  }
}
function rowText(r) {
  return cells[r].map(([ch]) => ch >= 32 && ch < 127 ? String.fromCharCode(ch) : " ").join("");
}
function show(rows) {
  drawCursor(cursorShown());
  ctx.putImageData(image, 0, 0);
  if (log) for (const r of rows) console.log("vantor-row " + Date.now() + " " + (r + 1) + " " + rowText(r));
}
// Touch keys, for a page opened with the token in its fragment (which the
// browser never sends): each posts its key with the token in a header. On
// a screen held upright they stand in a band at the bottom, held across in
// a column at the right; the screen or the large digits take the rest, so
// that no key ever covers a value.
const token = (location.hash.match(/[#&]k=([0-9a-f]+)/) || [])[1];
const keys = document.getElementById("keys");
const toggle = document.getElementById("toggle");
const refusal = document.getElementById("refusal");
let refusalTimer = null;
// Why a key was not taken, for two seconds, over the middle of the values.
function refused(text) {
  const area = freeArea();
  refusal.textContent = "Key refused: " + text;
  refusal.style.display = "block";
  refusal.style.left = (area.w - refusal.offsetWidth) / 2 + "px";
  refusal.style.top = (area.h - refusal.offsetHeight) / 2 + "px";
  if (log) console.log("vantor-refused " + Date.now() + " " + text);
  clearTimeout(refusalTimer);
  refusalTimer = setTimeout(() => { refusal.style.display = "none"; }, 2000);
}
function send(name) {
  fetch("/keys?key=" + name, {method: "POST", headers: {"X-Vantor-Token": token}})
    .then(r => r.text().then(text => {
      if (log) console.log("vantor-key " + name + " " + r.status);
      if (!r.ok) refused(text.trim());
    }))
    .catch(() => refused("the readout cannot be reached"));
}
if (token) {
  keys.style.display = "grid";
  for (const [name, label] of TOUCH_KEYS) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.dataset.key = name;
    b.onclick = () => send(name);
    keys.appendChild(b);
  }
  keys.appendChild(toggle);  // one place for every button
}
function placeKeys() {
  if (!token) return;
  const across = window.innerWidth <= window.innerHeight;
  keys.className = across ? "across" : "beside";
  const buttons = keys.children.length;
  if (across) {
    keys.style.gridTemplateColumns = "";
    for (const b of keys.children) b.style.minHeight = "2.6em";
    return;
  }
  // Held across: as many columns as it takes to fit the height.
  const perColumn = Math.max(1, Math.floor((window.innerHeight - 8) / 52));
  const columns = Math.ceil(buttons / perColumn), rows = Math.ceil(buttons / columns);
  keys.style.gridTemplateColumns = `repeat(${columns}, auto)`;
  const height = Math.min(54, Math.floor((window.innerHeight - 8) / rows) - 7);
  for (const b of keys.children) b.style.minHeight = height + "px";
}
// The part of the window the values may take: all of it, less the band or
// column of the keys.
function freeArea() {
  const vw = window.innerWidth, vh = window.innerHeight;
  if (!token) return {w: vw, h: vh};
  const r = keys.getBoundingClientRect();
  return keys.className === "across" ? {w: vw, h: Math.max(1, r.top)} : {w: Math.max(1, r.left), h: vh};
}
function fit() {
  // The screen's own shape, 640 by 400 pixels in either mode, as large as
  // the device allows: letterboxed, never stretched.
  const area = freeArea();
  const scale = Math.min(area.w / 640, area.h / 400);
  canvas.style.width = 640 * scale + "px";
  canvas.style.height = 400 * scale + "px";
  canvas.style.position = token ? "fixed" : "";
  if (token) {
    canvas.style.left = (area.w - 640 * scale) / 2 + "px";
    canvas.style.top = (area.h - 400 * scale) / 2 + "px";
  }
}
// The large digits (BIG): the readout's model laid out for the viewport,
// each axis its letter and its value (all decimal points in one column)
// with its unit beside the value at half size, and its status letters and
// E at half size; the set's title and the hole line at half size above,
// the speed lines at half size and the readout's question or message
// below. Of three forms the one that draws the values largest is taken:
// the status letters and E under the unit ("beside", for a wide screen),
// under the value ("under"), or the letter on a line of its own above the
// value with the status letters and E beside it ("above", for a narrow
// one). Glyphs come from the font at one scale across and down, so they
// keep their shape. Any other screen shows as the exact screen.
const big = document.getElementById("big");
const bctx = big.getContext("2d");
let model = null;
const kForms = ["beside", "under", "above"];
function codes(hex) {
  const out = [];
  for (let i = 0; i + 2 <= hex.length; i += 2) out.push(parseInt(hex.slice(i, i + 2), 16));
  return out;
}
function wholeOf(v) { const i = v.indexOf(46); return i < 0 ? v.length : i; }
// Items of [column, line, size, codes, attribute], in cells of the large
// size; and the width and height they take.
function bigLayout(m, form) {
  const axes = m.axes.map(a => ({letter: codes(a.letter), value: codes(a.value), unit: codes(a.unit),
                                side: codes(a.markers).concat(a.markers && a.errors ? [32] : [], codes(a.errors)),
                                errors: codes(a.errors), attr: a.attr}));
  const whole = Math.max(...axes.map(a => wholeOf(a.value)));
  const rest = Math.max(...axes.map(a => a.value.length - wholeOf(a.value)));
  const valueCol = form === "above" ? 0 : 1.5, valueEnd = valueCol + whole + rest, sideCol = valueEnd + 0.25;
  const units = Math.max(...axes.map(a => a.unit.length)), sides = Math.max(...axes.map(a => a.side.length));
  const anySide = sides > 0;
  const items = [];
  const title = codes(m.title), holes = codes(m.holes);
  items.push([0, 0, 0.5, title, 14]);
  if (holes.length) items.push([(title.length + 2) / 2, 0, 0.5, holes, 14]);
  let line = 0.5, width = (title.length + (holes.length ? holes.length + 2 : 0)) / 2;
  const column = form === "beside" ? Math.max(units, sides) : units;
  width = Math.max(width, column ? sideCol + column / 2 : valueEnd);
  if (form === "above") width = Math.max(width, 1.5 + sides / 2);
  for (const a of axes) {
    const lost = a.errors.length > 0 && !(a.errors.length === 2 && a.errors[1] === 48);
    const sideColour = lost ? 12 : 7;
    items.push([0, line, 1, a.letter, 14]);
    if (form === "above") {
      // The status letters and E on the letter's line, ending where the
      // values end.
      if (a.side.length) items.push([Math.max(1.5, valueEnd - a.side.length / 2), line + 0.5, 0.5, a.side, sideColour]);
      line += 1;
    }
    items.push([valueCol + whole - wholeOf(a.value), line, 1, a.value, a.attr]);
    if (a.unit.length) items.push([sideCol, line, 0.5, a.unit, 7]);
    if (a.side.length && form === "beside") items.push([sideCol, line + 0.5, 0.5, a.side, sideColour]);
    line += 1;
    if (form === "under" && anySide) {
      if (a.side.length) items.push([Math.max(0, valueEnd - a.side.length / 2), line, 0.5, a.side, sideColour]);
      line += 0.5;
    }
  }
  for (const sp of m.speed) {
    if (!sp.length) continue;
    const text = codes(sp);
    items.push([0, line, 0.5, text, 7]);
    width = Math.max(width, text.length / 2);
    line += 0.5;
  }
  if (m.touch) {
    const text = codes(m.touch);
    items.push([0, line, 0.5, text, 11]);
    width = Math.max(width, text.length / 2);
    line += 0.5;
  }
  // A question or message at half size, or smaller where it would make the
  // values smaller.
  for (const msg of m.message || []) {
    if (!msg.length) continue;
    const text = codes(msg), size = Math.min(0.5, width / text.length);
    items.push([0, line, size, text, 14]);
    line += size;
  }
  return {items, width, height: line};
}
function drawGlyph(code, colour, x, y, s) {
  bctx.fillStyle = colour;
  for (let r = 0; r < 16; r++) {
    const bits = glyphs[code * 16 + r];
    if (!bits) continue;
    const y0 = Math.round(y + r * s), y1 = Math.round(y + (r + 1) * s);
    for (let c = 0; c < 8; c++)
      if (bits & (128 >> c)) {
        const x0 = Math.round(x + c * s), x1 = Math.round(x + (c + 1) * s);
        bctx.fillRect(x0, y0, x1 - x0, y1 - y0);
      }
  }
}
// One cell of the large size is 8 x 16 font pixels at scale s.
const margin = 0.02;
function bigScale(lay, area) {
  return Math.max(0.1, Math.min(area.w * (1 - 2 * margin) / (lay.width * 8), area.h * (1 - 2 * margin) / (lay.height * 16)));
}
// Where the drawing of `lay` at scale `s` in `area` falls, in pixels.
function bigBox(lay, area, s) {
  const w = lay.width * 8 * s, h = lay.height * 16 * s;
  return {x: (area.w - w) / 2, y: (area.h - h) / 2, w, h};
}
function overlaps(box, r) {
  return box.x < r.right && r.left < box.x + box.w && box.y < r.bottom && r.top < box.y + box.h;
}
// The form that draws the values largest in `area` (the first of equals).
function largest(area) {
  let best = null;
  for (const form of kForms) {
    const lay = bigLayout(model, form), s = bigScale(lay, area);
    if (!best || s > best.s * 1.001) best = {lay, s};
  }
  return best;
}
function drawBig() {
  const vw = window.innerWidth, vh = window.innerHeight;
  big.width = vw;
  big.height = vh;
  bctx.fillStyle = "#000";
  bctx.fillRect(0, 0, vw, vh);
  let area = freeArea();
  let best = largest(area);
  // Without keys the toggle stands in a corner: the values keep clear of it.
  if (!token && overlaps(bigBox(best.lay, area, best.s), toggle.getBoundingClientRect())) {
    area = {w: vw, h: Math.max(1, toggle.getBoundingClientRect().top)};
    best = largest(area);
  }
  const {lay, s} = best, box = bigBox(lay, area, s);
  for (const [col, line, size, text, attr] of lay.items) {
    const colour = PALETTE[attr & 15];
    text.forEach((code, i) => drawGlyph(code, colour, box.x + (col + i * size) * 8 * s, box.y + line * 16 * s, s * size));
  }
  if (log) console.log("vantor-big " + Date.now() + " " + Math.round(16 * s) + " " +
                       model.axes.map(a => codes(a.value).map(c => String.fromCharCode(c)).join("")).join(" "));
}
function showViews() {
  const large = BIG && model;
  big.style.display = large ? "block" : "none";
  canvas.style.display = large ? "none" : "block";
  if (large) drawBig();
}
toggle.textContent = BIG ? "exact screen" : "large digits";
toggle.onclick = () => { location.href = (BIG ? "/" : "/big") + location.hash; };

function frame(f) {
  cols = f.cols;
  canvas.width = cols * 8;
  canvas.height = 400;
  image = ctx.createImageData(cols * 8, 400);
  cells = [];
  const rows = [];
  for (let r = 0; r < 25; r++) {
    cells.push(new Array(cols));
    put(r, 0, f.rows[r]);
    rows.push(r);
  }
  cursor = f.cursor;
  fit();
  show(rows);
  model = f.model;
  showViews();
}
function changes(d) {
  drawCursor(false);
  const rows = new Set();
  for (const [row, col, hex] of d.runs) {
    put(row - 1, col - 1, hex);
    rows.add(row - 1);
  }
  cursor = d.cursor;
  show(rows);
  if (d.model !== undefined) model = d.model;
  showViews();
}
const state = document.getElementById("state");
let source = null;
let online = null;
function connected(yes) {
  state.style.display = yes ? "none" : "block";
  // Values from a program that has gone must not read as live ones.
  canvas.style.filter = big.style.filter = yes ? '' : 'brightness(0.35) grayscale(1)';
  if (log && online !== yes)
    console.log("vantor-state " + Date.now() + " " + (yes ? "connected" : "disconnected") + " " + (canvas.style.filter || "bright"));
  online = yes;
}
function connect() {
  if (source) source.close();
  source = new EventSource("/events");
  source.addEventListener("frame", e => { connected(true); frame(JSON.parse(e.data)); });
  source.addEventListener("cells", e => { connected(true); changes(JSON.parse(e.data)); });
  source.onerror = () => {
    connected(false);
    // A refusal (the viewer limit) or a dead server ends the stream for good:
    // open a new one a little later.
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, 2000);
  };
}
window.addEventListener("resize", () => { placeKeys(); fit(); showViews(); });
setInterval(() => {
  if (!image || !cursor.visible) return;
  blinkOn = !blinkOn;
  drawCursor(cursorShown());
  ctx.putImageData(image, 0, 0);
}, 267);
placeKeys();
frame(FIRST);
connect();
</script>
</body></html>
)";

// Standard base64 with padding, which the script's atob() turns back into one character per byte.
// The script finds row y of character c at byte c * 16 + y, so the table has to hold 16 bytes per
// glyph, in character order, for each code a cell can carry: two hex digits reach 255, and so byte
// 4095. In each row byte the highest bit is the leftmost pixel.
std::string font_base64(const vga::Font& font) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The rows of a two-dimensional array lie one after another without gaps, so one pointer walks
  // the whole table. The size below counts bytes only because `glyphs` is an array inside the
  // struct; were it to become a pointer, sizeof would give the pointer's size.
  const uint8_t* bytes = &font.glyphs[0][0];
  constexpr size_t kBytes = sizeof font.glyphs;
  std::string out;
  // Three bytes make four digits. A table of 4096 bytes gives 1365 full groups and one byte over,
  // 5464 characters in all, the last two of them padding.
  for (size_t i = 0; i < kBytes; i += 3) {
    // The bytes fill 24 bits from the top, with zeros for those past the end, which are not read.
    // For 0x4D, 0x61, 0x6E, n is 0x4D616E; its six-bit parts 19, 22, 5 and 46 give "TWFu". Shifts
    // bind tighter than & and |, so neither this line nor the digits below need more parentheses.
    const uint32_t n = bytes[i] << 16 | (i + 1 < kBytes ? bytes[i + 1] << 8 : 0) | (i + 2 < kBytes ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    // The first two digits are needed even for a single leftover byte. The third carries bits of
    // the second byte and the fourth is all third byte, so each becomes "=" when its byte does not
    // exist: one leftover byte ends in "==", two end in "=".
    out += i + 1 < kBytes ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < kBytes ? kDigits[n & 63] : '=';
  }
  return out;
}

// A JavaScript array of 16 colour strings, in attribute order. The script indexes it with the low
// four bits of an attribute for the foreground and with three bits for the background, so the
// order and the count must stay as they are.
std::string palette_json() {
  std::string out = "[";
  for (int i = 0; i < 16; ++i) {
    char colour[16];
    // The mask drops the top byte, so 0xFF0000AA is written as "#0000aa". The six-digit padding
    // matters: the script cuts red, green and blue out at fixed positions, and the large digits
    // use the string itself as a fill style. An entry takes at most 10 characters and the
    // terminator, which fits the buffer. The comma comes before every entry but the first, as a
    // trailing one would be wrong in JSON.
    std::snprintf(colour, sizeof colour, "%s\"#%06x\"", i ? "," : "", static_cast<unsigned>(vga::palette_argb(i) & 0xFFFFFF));
    out += colour;
  }
  return out + "]";
}

}  // namespace

// The page can be drawn from its own text before any event arrives. The snapshot may be a little
// old by the time the stream opens; that does no harm, since Hub::join() queues a whole frame for
// each new viewer ahead of any changes, and the script's frame() replaces everything with it.
std::string page_html(const vga::Font& font, const ScreenSnapshot& now, bool big) {
  // Made at the first call and kept, as it depends on no argument; C++ makes the initialisation of
  // a local static safe when several threads arrive together. The font is a parameter and is
  // therefore encoded again on each call.
  static const std::string palette = palette_json();
  // The head ends inside an open script element, which the end of kScript closes. What is added
  // between the two must therefore be JavaScript, not markup.
  std::string page = kHead;
  page += "const FONT = \"" + font_base64(font) + "\";\n";
  page += "const PALETTE = " + palette + ";\n";
  // The script passes this to the same frame() as a "frame" event, so both must have one shape:
  // `cols`, 25 strings in `rows` with four hex digits per cell, `cursor` and `model`. The width is
  // taken from `cols`, so a screen of 40 columns gives a canvas 320 pixels wide, which fit() still
  // shows in the 640 by 400 shape.
  page += "const FIRST = " + frame_json(now) + ";\n";
  // Even when true, the large digits appear only while the screen has a model; otherwise the exact
  // screen is shown. The toggle button goes to the other page, "/" or "/big", and carries the
  // fragment along, so the touch keys stay available.
  page += big ? "const BIG = true;\n" : "const BIG = false;\n";
  // Pairs of name and label: an entry named "up" with the label "Up" is written as ["up","Up"].
  // The name goes into the address that a press posts to, the label onto the button. Neither is
  // escaped on the way, so the table's entries must have no quotes or backslashes, and names
  // nothing that has a meaning in a query.
  page += "const TOUCH_KEYS = [";
  // The std::string at the front makes each + join strings; two plain character pointers cannot be
  // added.
  for (int i = 0; i < kTouchKeyCount; ++i)
    page += std::string(i ? "," : "") + "[\"" + kTouchKeys[i].name + "\",\"" + kTouchKeys[i].label + "\"]";
  page += "];\n";
  // The constants have to stand before this, since the script reads FONT and PALETTE in its first
  // statements and a const cannot be used before its declaration has run. At its end the script
  // places the keys, draws FIRST and only then connects: the drawing is fitted to the space the
  // keys leave, so they must be in place by then.
  page += kScript;
  return page;
}

}  // namespace pc::serve
