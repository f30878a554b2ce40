#!/usr/bin/env python3
"""Draws no_irq.gif, the wiring diagram for polling mode, from no_irq.txt.

The diagram is kept as text so that it can be changed with any editor: box
drawing characters (─ │ ┌ ┐ └ ┘ ├ ┤ ┬ ┴ ┼) are wires, ● is a pin or a
terminal, ▭ is a resistor body, everything else is text in capitals.  Each
character becomes one cell of the picture.  Plain Python, no libraries.

    python3 data/make_no_irq_gif.py [SOURCE.txt [TARGET.gif]]
    python3 data/make_no_irq_gif.py --check   (decode the .gif and compare)
    python3 data/make_no_irq_gif.py --png     (also TARGET.png, to look at)
"""
import os
import sys
import zlib

CELL_W, CELL_H = 12, 20   # pixels per character cell
SCALE = 2                 # the 5x7 glyphs are drawn twice their size
MARGIN = 16

WHITE, BLACK, BLUE, RED = 0, 1, 2, 3
PALETTE = [(255, 255, 255), (0, 0, 0), (0, 64, 176), (200, 0, 0)]

# 5x7 glyphs, one string per row, '#' set.
FONT = {
    'A': ".###. #...# #...# ##### #...# #...# #...#",
    'B': "####. #...# #...# ####. #...# #...# ####.",
    'C': ".###. #...# #.... #.... #.... #...# .###.",
    'D': "###.. #..#. #...# #...# #...# #..#. ###..",
    'E': "##### #.... #.... ####. #.... #.... #####",
    'F': "##### #.... #.... ####. #.... #.... #....",
    'G': ".###. #...# #.... #.### #...# #...# .####",
    'H': "#...# #...# #...# ##### #...# #...# #...#",
    'I': ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    'J': "..### ...#. ...#. ...#. ...#. #..#. .##..",
    'K': "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    'L': "#.... #.... #.... #.... #.... #.... #####",
    'M': "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    'N': "#...# #...# ##..# #.#.# #..## #...# #...#",
    'O': ".###. #...# #...# #...# #...# #...# .###.",
    'P': "####. #...# #...# ####. #.... #.... #....",
    'Q': ".###. #...# #...# #...# #.#.# #..#. .##.#",
    'R': "####. #...# #...# ####. #.#.. #..#. #...#",
    'S': ".#### #.... #.... .###. ....# ....# ####.",
    'T': "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    'U': "#...# #...# #...# #...# #...# #...# .###.",
    'V': "#...# #...# #...# #...# #...# .#.#. ..#..",
    'W': "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    'X': "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    'Y': "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    'Z': "##### ....# ...#. ..#.. .#... #.... #####",
    '0': ".###. #...# #..## #.#.# ##..# #...# .###.",
    '1': "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    '2': ".###. #...# ....# ...#. ..#.. .#... #####",
    '3': "##### ...#. ..#.. ...#. ....# #...# .###.",
    '4': "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    '5': "##### #.... ####. ....# ....# #...# .###.",
    '6': "..##. .#... #.... ####. #...# #...# .###.",
    '7': "##### ....# ...#. ..#.. .#... .#... .#...",
    '8': ".###. #...# #...# .###. #...# #...# .###.",
    '9': ".###. #...# #...# .#### ....# ...#. .##..",
    '.': "..... ..... ..... ..... ..... .##.. .##..",
    ',': "..... ..... ..... ..... .##.. ..#.. .#...",
    ':': "..... .##.. .##.. ..... .##.. .##.. .....",
    ';': "..... .##.. .##.. ..... .##.. ..#.. .#...",
    '-': "..... ..... ..... ##### ..... ..... .....",
    '+': "..... ..#.. ..#.. ##### ..#.. ..#.. .....",
    '/': "..... ....# ...#. ..#.. .#... #.... .....",
    '(': "...#. ..#.. .#... .#... .#... ..#.. ...#.",
    ')': ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",
    '[': ".###. .#... .#... .#... .#... .#... .###.",
    ']': ".###. ...#. ...#. ...#. ...#. ...#. .###.",
    '=': "..... ..... ##### ..... ##### ..... .....",
    "'": "..#.. ..#.. .#... ..... ..... ..... .....",
    '!': "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",
    '?': ".###. #...# ....# ...#. ..#.. ..... ..#..",
    '>': ".#... ..#.. ...#. ....# ...#. ..#.. .#...",
    '<': "...#. ..#.. .#... #.... .#... ..#.. ...#.",
    '%': "##... ##..# ...#. ..#.. .#... #..## ...##",
    '&': ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",
    '*': "..... ..#.. #.#.# .###. #.#.# ..#.. .....",
    '_': "..... ..... ..... ..... ..... ..... #####",
    '#': ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",
    ' ': "..... ..... ..... ..... ..... ..... .....",
}

# Wires: which arms of the cell a character draws (up, down, left, right).
WIRES = {
    '─': "lr", '│': "ud", '┌': "rd", '┐': "ld", '└': "ur", '┘': "ul",
    '├': "udr", '┤': "udl", '┬': "lrd", '┴': "lru", '┼': "udlr",
}
OPPOSITE = {'u': 'd', 'd': 'u', 'l': 'r', 'r': 'l'}
STEP = {'u': (-1, 0), 'd': (1, 0), 'l': (0, -1), 'r': (0, 1)}


def arms_of(grid, row, col):
    ch = grid[row][col] if 0 <= row < len(grid) and 0 <= col < len(grid[row]) else ' '
    if ch in WIRES:
        return WIRES[ch]
    if ch in '●▭':  # they connect to whatever wire points at them
        arms = ""
        for arm, (dr, dc) in STEP.items():
            r, c = row + dr, col + dc
            other = grid[r][c] if 0 <= r < len(grid) and 0 <= c < len(grid[r]) else ' '
            if other == '▭' and arm in 'lr':
                arms += arm
            elif other in WIRES and OPPOSITE[arm] in WIRES[other]:
                arms += arm
        return arms
    return ""


def render(grid):
    rows = len(grid)
    cols = max(len(line) for line in grid)
    width, height = cols * CELL_W + 2 * MARGIN, rows * CELL_H + 2 * MARGIN
    pixels = bytearray([WHITE]) * (width * height)

    def fill(x0, y0, x1, y1, colour):  # inclusive-exclusive
        for y in range(max(0, y0), min(height, y1)):
            pixels[y * width + max(0, x0):y * width + min(width, x1)] = \
                bytes([colour]) * (min(width, x1) - max(0, x0))

    for r, line in enumerate(grid):
        for c, ch in enumerate(line):
            x, y = MARGIN + c * CELL_W, MARGIN + r * CELL_H
            cx, cy = x + CELL_W // 2 - 1, y + CELL_H // 2 - 1  # 2x2 centre
            arms = arms_of(grid, r, c)
            if ch in WIRES or ch == '●':
                colour = BLUE
                if 'u' in arms: fill(cx, y, cx + 2, cy + 2, colour)
                if 'd' in arms: fill(cx, cy, cx + 2, y + CELL_H, colour)
                if 'l' in arms: fill(x, cy, cx + 2, cy + 2, colour)
                if 'r' in arms: fill(cx, cy, x + CELL_W, cy + 2, colour)
                if ch == '●':
                    for dy in range(-4, 6):
                        for dx in range(-4, 6):
                            if (dx - 0.5) ** 2 + (dy - 0.5) ** 2 <= 20:
                                fill(cx + dx, cy + dy, cx + dx + 1, cy + dy + 1, RED)
            elif ch == '▭':
                top, bottom = cy - 5, cy + 7
                fill(x, top, x + CELL_W, top + 2, RED)
                fill(x, bottom - 2, x + CELL_W, bottom, RED)
                left_body = c > 0 and line[c - 1] == '▭'
                right_body = c + 1 < len(line) and line[c + 1] == '▭'
                if not left_body:
                    fill(x + 2, top, x + 4, bottom, RED)
                    fill(x, cy, x + 2, cy + 2, BLUE)
                if not right_body:
                    fill(x + CELL_W - 4, top, x + CELL_W - 2, bottom, RED)
                    fill(x + CELL_W - 2, cy, x + CELL_W, cy + 2, BLUE)
            else:
                glyph = FONT.get(ch.upper())
                if glyph is None:
                    sys.exit("no_irq: no glyph for %r (row %d, column %d)" % (ch, r + 1, c + 1))
                gx, gy = x + 1, y + 3
                for gr, bits in enumerate(glyph.split()):
                    for gc, bit in enumerate(bits):
                        if bit == '#':
                            fill(gx + gc * SCALE, gy + gr * SCALE,
                                 gx + (gc + 1) * SCALE, gy + (gr + 1) * SCALE, BLACK)
    return width, height, pixels


def lzw_encode(pixels, min_size):
    """GIF's variable-width LZW: codes packed from the low bit up."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    bits = nbits = 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {}, end + 1, min_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    prefix = pixels[0]
    for p in pixels[1:]:
        key = (prefix << 8) | p
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix, size)
        if next_code >= (1 << size) and size < 12:
            size += 1
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        prefix = p
    emit(prefix, size)
    if next_code >= (1 << size) and size < 12:
        size += 1
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, width, height, pixels):
    data = lzw_encode(pixels, 2)
    gif = bytearray(b"GIF89a")
    gif += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    gif += bytes([0x80 | 0x10 | 0x01, 0, 0])  # global table of 4 colours
    for rgb in PALETTE:
        gif += bytes(rgb)
    gif += b"," + bytes(4) + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0"
    gif += bytes([2])
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        gif += bytes([len(block)]) + block
    gif += b"\0;"
    with open(path, "wb") as f:
        f.write(gif)


def read_gif(path):
    """Decodes what write_gif writes (for --check)."""
    gif = open(path, "rb").read()
    width = int.from_bytes(gif[6:8], "little")
    height = int.from_bytes(gif[8:10], "little")
    pos = 13 + 3 * 4 + 10
    min_size = gif[pos]
    pos += 1
    data = bytearray()
    while gif[pos]:
        data += gif[pos + 1:pos + 1 + gif[pos]]
        pos += 1 + gif[pos]
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    bitpos = 0
    size = min_size + 1
    table = [bytes([i]) for i in range(clear)] + [b"", b""]
    previous = None
    while True:
        code = 0
        for i in range(size):
            byte = data[(bitpos + i) >> 3]
            code |= ((byte >> ((bitpos + i) & 7)) & 1) << i
        bitpos += size
        if code == clear:
            table = table[:end + 1]
            size = min_size + 1
            previous = None
            continue
        if code == end:
            break
        if previous is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else previous + previous[:1]
            if len(table) < 4096:
                table.append(previous + entry[:1])
        out += entry
        previous = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    return width, height, bytes(out)


def write_png(path, width, height, pixels):
    """The same picture as PNG, for looking at it while editing."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for p in pixels[y * width:(y + 1) * width]:
            raw += bytes(PALETTE[p])

    def chunk(kind, body):
        return (len(body).to_bytes(4, "big") + kind + body +
                zlib.crc32(kind + body).to_bytes(4, "big"))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0]))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in argv
    args = [a for a in argv if not a.startswith("--")]
    source = args[0] if args else os.path.join(here, "no_irq.txt")
    target = args[1] if len(args) > 1 else os.path.join(here, "no_irq.gif")
    with open(source, encoding="utf-8") as f:
        grid = f.read().rstrip("\n").split("\n")
    width, height, pixels = render(grid)
    if check:
        decoded = read_gif(target)
        if decoded != (width, height, bytes(pixels)):
            sys.exit("no_irq: %s does not match %s; run this script again" % (target, source))
        print("no_irq: %s matches %s" % (target, source))
        return
    write_gif(target, width, height, pixels)
    if "--png" in argv:
        write_png(os.path.splitext(target)[0] + ".png", width, height, pixels)
    print("no_irq: wrote %s (%dx%d)" % (target, width, height))


if __name__ == "__main__":
    main(sys.argv[1:])
