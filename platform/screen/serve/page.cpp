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
#keys{position:fixed;left:0;right:0;bottom:2.4em;display:none;flex-wrap:wrap;justify-content:center;gap:.4em}
#keys button{font:bold 1.3em sans-serif;min-width:5.5em;min-height:2.6em;border-radius:.4em}
</style></head>
<body><canvas id="screen" width="640" height="400"></canvas><canvas id="big"></canvas>
<div id="state">disconnected: the readout is not running, the values shown are old</div>
<div id="keys"></div><button id="toggle" type="button"></button>
<script>
)";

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
function fit() {
  // The screen's own shape, 640 by 400 pixels in either mode, as large as
  // the device allows: letterboxed, never stretched.
  const scale = Math.min(window.innerWidth / 640, window.innerHeight / 400);
  canvas.style.width = 640 * scale + "px";
  canvas.style.height = 400 * scale + "px";
}
// The large digits (BIG): the readout's model laid out for the viewport,
// each axis a line of its letter and its value (all decimal points in one
// column), its unit over its status letters and E at half size beside it,
// the set's title and the hole line at half size above, the speed lines
// below. Glyphs come from the font at one scale across and down, so they
// keep their shape. Any other screen shows as the exact screen.
const big = document.getElementById("big");
const bctx = big.getContext("2d");
let model = null;
function codes(hex) {
  const out = [];
  for (let i = 0; i + 2 <= hex.length; i += 2) out.push(parseInt(hex.slice(i, i + 2), 16));
  return out;
}
function wholeOf(v) { const i = v.indexOf(46); return i < 0 ? v.length : i; }
// Items of [column, line, size (1 or 0.5), codes, attribute], in cells of
// the large size; and the width and height they take.
function bigLayout(m) {
  const axes = m.axes.map(a => ({letter: codes(a.letter), value: codes(a.value), unit: codes(a.unit),
                                side: codes(a.markers).concat(a.markers && a.errors ? [32] : [], codes(a.errors)),
                                errors: codes(a.errors), attr: a.attr}));
  const whole = Math.max(...axes.map(a => wholeOf(a.value)));
  const rest = Math.max(...axes.map(a => a.value.length - wholeOf(a.value)));
  const side = Math.max(...axes.map(a => Math.max(a.unit.length, a.side.length)));
  const items = [];
  const title = codes(m.title), holes = codes(m.holes);
  items.push([0, 0, 0.5, title, 14]);
  if (holes.length) items.push([(title.length + 2) / 2, 0, 0.5, holes, 14]);
  let line = 0.5, width = (title.length + (holes.length ? holes.length + 2 : 0)) / 2;
  const sideCol = 2 + whole + rest + 0.5;
  for (const a of axes) {
    const lost = a.errors.length > 0 && !(a.errors.length === 2 && a.errors[1] === 48);
    items.push([0, line, 1, a.letter, 14]);
    items.push([2 + whole - wholeOf(a.value), line, 1, a.value, a.attr]);
    if (a.unit.length) items.push([sideCol, line, 0.5, a.unit, 7]);
    if (a.side.length) items.push([sideCol, line + 0.5, 0.5, a.side, lost ? 12 : 7]);
    line += 1;
  }
  width = Math.max(width, sideCol + side / 2);
  for (const sp of m.speed) {
    if (!sp.length) continue;
    items.push([0, line, 0.5, codes(sp), 7]);
    width = Math.max(width, sp.length / 4);
    line += 0.5;
  }
  if (m.touch) {
    items.push([0, line, 0.5, codes(m.touch), 11]);
    width = Math.max(width, m.touch.length / 4);
    line += 0.5;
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
function drawBig() {
  const vw = window.innerWidth, vh = window.innerHeight;
  big.width = vw;
  big.height = vh;
  bctx.fillStyle = "#000";
  bctx.fillRect(0, 0, vw, vh);
  const lay = bigLayout(model);
  // One cell of the large size is 8 x 16 font pixels at scale s.
  const margin = 0.03;
  const s = Math.max(0.1, Math.min(vw * (1 - 2 * margin) / (lay.width * 8), vh * (1 - 2 * margin) / (lay.height * 16)));
  const x0 = (vw - lay.width * 8 * s) / 2, y0 = (vh - lay.height * 16 * s) / 2;
  for (const [col, line, size, text, attr] of lay.items) {
    const colour = PALETTE[attr & 15];
    text.forEach((code, i) => drawGlyph(code, colour, x0 + (col + i * size) * 8 * s, y0 + line * 16 * s, s * size));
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
// Touch keys, for a page opened with the token in its fragment (which the
// browser never sends): each posts its key with the token in a header.
const token = (location.hash.match(/[#&]k=([0-9a-f]+)/) || [])[1];
if (token) {
  const keys = document.getElementById("keys");
  keys.style.display = "flex";
  for (const [name, label] of TOUCH_KEYS) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.onclick = () => fetch("/keys?key=" + name, {method: "POST", headers: {"X-Vantor-Token": token}})
      .then(r => { if (log) console.log("vantor-key " + name + " " + r.status); })
      .catch(() => {});
    keys.appendChild(b);
  }
}
const toggle = document.getElementById("toggle");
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
window.addEventListener("resize", () => { fit(); showViews(); });
setInterval(() => {
  if (!image || !cursor.visible) return;
  blinkOn = !blinkOn;
  drawCursor(cursorShown());
  ctx.putImageData(image, 0, 0);
}, 267);
frame(FIRST);
connect();
</script>
</body></html>
)";

std::string font_base64(const vga::Font& font) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint8_t* bytes = &font.glyphs[0][0];
  constexpr size_t kBytes = sizeof font.glyphs;
  std::string out;
  for (size_t i = 0; i < kBytes; i += 3) {
    const uint32_t n = bytes[i] << 16 | (i + 1 < kBytes ? bytes[i + 1] << 8 : 0) | (i + 2 < kBytes ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < kBytes ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < kBytes ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string palette_json() {
  std::string out = "[";
  for (int i = 0; i < 16; ++i) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%s\"#%06x\"", i ? "," : "", static_cast<unsigned>(vga::palette_argb(i) & 0xFFFFFF));
    out += colour;
  }
  return out + "]";
}

}  // namespace

std::string page_html(const vga::Font& font, const ScreenSnapshot& now, bool big) {
  static const std::string palette = palette_json();
  std::string page = kHead;
  page += "const FONT = \"" + font_base64(font) + "\";\n";
  page += "const PALETTE = " + palette + ";\n";
  page += "const FIRST = " + frame_json(now) + ";\n";
  page += big ? "const BIG = true;\n" : "const BIG = false;\n";
  page += "const TOUCH_KEYS = [";
  for (int i = 0; i < kTouchKeyCount; ++i)
    page += std::string(i ? "," : "") + "[\"" + kTouchKeys[i].name + "\",\"" + kTouchKeys[i].label + "\"]";
  page += "];\n";
  page += kScript;
  return page;
}

}  // namespace pc::serve
