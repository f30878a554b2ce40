#!/usr/bin/env python3
"""Helpers for the live view's browser test and benchmark (standard library only).

  live_view.py free-port                    a free TCP port on 127.0.0.1
  live_view.py cells PNG BASE ROW           checks the screenshot's cells of ROW
                                            against the served font, palette and
                                            screen; prints each cell's colours
  live_view.py viewers BASE N SECONDS       holds N event streams open for SECONDS;
                                            prints the events each received
  live_view.py digit-height PNG              the tallest run of pixel rows holding
                                            bright white (the values' digits)
  live_view.py hostile PORT SECONDS         hostile peers for SECONDS: a head that
                                            never ends, 100 slow heads, pipelined and
                                            malformed requests; prints what each got
"""
import base64
import json
import re
import socket
import struct
import sys
import threading
import time
import urllib.request
import zlib


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
    s.close()


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "only 8-bit RGB(A)"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def cells(png, base, row):
    page = urllib.request.urlopen(base).read().decode()
    font = base64.b64decode(re.search(r'const FONT = "([^"]*)"', page).group(1))
    palette = [tuple(int(h[i:i + 2], 16) for i in (1, 3, 5)) for h in json.loads(re.search(r"const PALETTE = (\[[^\]]*\])", page).group(1))]
    screen = json.loads(urllib.request.urlopen(base + "screen.json").read())
    codes = first_frame(base)["rows"][row - 1]
    width, height, pixels = read_png(png)
    cols = screen["cols"]
    # The canvas fills the window here: each screen pixel is a whole block.
    sx, sy = width / (cols * 8), height / 400
    text = screen["text"][row - 1]
    bad = 0
    for c in range(cols):
        attr = screen["attr"][row - 1][c]
        fg, bg = palette[attr & 15], palette[(attr >> 4) & 7]
        code = int(codes[c * 4:c * 4 + 2], 16)
        for y in range(16):
            bits = font[code * 16 + y]
            for x in range(8):
                want = fg if bits & (128 >> x) else bg
                got = pixels[int(((row - 1) * 16 + y + 0.5) * sy)][int((c * 8 + x + 0.5) * sx)]
                bad += got != want
        print("cell %d %r fg %02x%02x%02x bg %02x%02x%02x" % ((c + 1, text[c]) + fg + bg))
    print("mismatched pixels %d" % bad)
    return 0 if bad == 0 else 1


def first_frame(base):
    """The whole frame that the event stream opens with: the cells' codes."""
    with urllib.request.urlopen(base + "events", timeout=10) as stream:
        event = ""
        for line in stream:
            line = line.decode().rstrip("\n")
            if line.startswith("event: "):
                event = line[7:]
            elif line.startswith("data: ") and event == "frame":
                return json.loads(line[6:])


def viewers(base, n, seconds):
    counts = [0] * n
    opened = [False] * n

    def watch(i):
        try:
            with urllib.request.urlopen(base + "events", timeout=seconds + 20) as stream:
                opened[i] = True
                end = time.time() + seconds
                for line in stream:
                    if line.startswith(b"event: "):
                        counts[i] += 1
                    if time.time() > end:
                        break
        except OSError:
            pass

    threads = [threading.Thread(target=watch, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("opened %d events %s" % (sum(opened), " ".join(map(str, counts))))
    return 0


def digit_height(png):
    width, height, pixels = read_png(png)
    best = run = 0
    for row in pixels:
        run = run + 1 if (255, 255, 255) in row else 0
        best = max(best, run)
    print(best)
    return 0


def hostile(port, seconds):
    """Every hostile peer at once, each bounded; then one ordinary request.
    The flood and the slow heads come from 127.0.0.2, as from another
    machine: the server holds each address to its share of connections."""
    end = time.time() + seconds
    got = {}

    def flood():
        s = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.2", 0))
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        sent, line = 0, b"X-More: " + b"m" * 100 + b"\r\n"
        try:
            while sent < 50 * 1024 * 1024 and time.time() < end:
                s.sendall(line * 100)
                sent += len(line) * 100
        except OSError:
            pass
        got["flood"] = "cut off after %d kB" % (sent // 1024)

    def slow():
        conns = []
        for _ in range(100):
            c = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.2", 0))
            c.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            conns.append(c)
        while time.time() < end:
            for c in conns:
                try:
                    c.send(b"s")
                except OSError:
                    pass
            time.sleep(0.5)
        got["slow"] = "held 100"

    def pipelined():
        n = 0
        while time.time() < end:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * 5 +
                      b"\x01\x02 garbage\r\n\r\n")
            data = b""
            try:
                s.settimeout(5)
                while True:
                    b = s.recv(65536)
                    if not b:
                        break
                    data += b
            except OSError:
                pass
            n += data.count(b"HTTP/1.1 200") == 5 and data.count(b"HTTP/1.1 400") == 1
            time.sleep(0.05)
        got["pipelined"] = "%d rounds answered in full" % n

    threads = [threading.Thread(target=f) for f in (flood, slow, pipelined)]
    for t in threads:
        t.start()
    time.sleep(min(1.0, seconds / 2))
    start = time.time()
    urllib.request.urlopen("http://127.0.0.1:%d/screen.json" % port, timeout=10).read()
    got["ordinary"] = "answered in %d ms" % ((time.time() - start) * 1000)
    for t in threads:
        t.join()
    for k in sorted(got):
        print("%s: %s" % (k, got[k]))
    return 0


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "free-port":
        free_port()
    elif cmd == "cells":
        sys.exit(cells(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    elif cmd == "viewers":
        sys.exit(viewers(sys.argv[2], int(sys.argv[3]), float(sys.argv[4])))
    elif cmd == "digit-height":
        sys.exit(digit_height(sys.argv[2]))
    elif cmd == "hostile":
        sys.exit(hostile(int(sys.argv[2]), float(sys.argv[3])))
