#!/usr/bin/env python3
"""Draws the desktop icon, a readout's three rows of digits on a dark
panel, as data/vantor.svg and as the 48-pixel data/vantor-48.png from the
same shapes (plain Python, no libraries). --check compares the pixels of
the PNG there and the text of the SVG with a fresh drawing."""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
# (x, y, width, height, corner radius, colour): drawn in this order.
BODY = [(1, 1, 46, 46, 8, (0x2B, 0x3A, 0x4A)), (5, 7, 38, 34, 3, (0x05, 0x0A, 0x08))]
AXIS = (0xFF, 0xD8, 0x4A)
DIGIT = (0x39, 0xFF, 0x6E)


def shapes():
    out = list(BODY)
    for row in range(3):
        y = 11 + row * 9
        out.append((8, y, 4, 6, 1, AXIS))  # the axis letter's place
        for x in (15, 21, 27, 35):  # three digits, a point, one more
            out.append((x, y, 5, 6, 1, DIGIT))
        out.append((33, y + 5, 1, 1, 0, DIGIT))
    return out


def inside(px, py, shape):
    x, y, w, h, r, _ = shape
    if not (x <= px < x + w and y <= py < y + h):
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def pixels():
    """RGBA rows, each pixel sampled 4x4 for smooth corners."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    sample = (px + (sx + 0.5) / 4, py + (sy + 0.5) / 4)
                    colour = None
                    for shape in shapes():
                        if inside(*sample, shape):
                            colour = shape[5]
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 1
            n = acc[3]
            row += bytes([round(acc[i] / n) if n else 0 for i in range(3)] + [round(255 * n / 16)])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_rows(data):
    """The rows of a PNG this script wrote (filter 0 on every row)."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + SIZE * 4
    return [raw[i * stride + 1:(i + 1) * stride] for i in range(SIZE)]


def svg():
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">']
    for x, y, w, h, r, c in shapes():
        lines.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="#{c[0]:02x}{c[1]:02x}{c[2]:02x}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    here = Path(__file__).resolve().parent
    svg_path, png_path = here / "vantor.svg", here / "vantor-48.png"
    rows = pixels()
    if sys.argv[1:] == ["--check"]:
        same = svg_path.read_text() == svg() and png_rows(png_path.read_bytes()) == rows
        print("icon matches its drawing" if same else "icon differs: run python3 data/make_icon.py")
        return 0 if same else 1
    svg_path.write_text(svg())
    png_path.write_bytes(png(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
