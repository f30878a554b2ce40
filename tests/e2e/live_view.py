#!/usr/bin/env python3
"""Helpers for the live view's browser test and benchmark (standard library only).

  live_view.py free-port                    a free TCP port on 127.0.0.1
  live_view.py cells PNG BASE ROW           checks the screenshot's cells of ROW
                                            against the served font, palette and
                                            screen; prints each cell's colours
  live_view.py viewers BASE N SECONDS       holds N event streams open for SECONDS, four
                                            to an address; prints the events each received
  live_view.py digit-height PNG              the tallest run of pixel rows holding
                                            bright white (the values' digits)
  live_view.py hostile PORT SECONDS         hostile peers for SECONDS: a head that
                                            never ends, 100 slow heads, pipelined and
                                            malformed requests; prints what each got
  live_view.py phone BROWSER BASE TOKEN DIR /big with touch keys in one headless
                                            BROWSER driven over its debugging protocol,
                                            as a phone held upright (390x844) and across
                                            (844x390) at device scale factor 1: prints
                                            per size the ink height of the 8s of X's
                                            value in a screenshot (DIR/phone-WxH.png)
                                            and the lit pixels of the large digits under
                                            any button; then a tap on 1/2 X and on Next
                                            set with the readout's X and title before and
                                            after, and what the page shows for a key with
                                            a wrong secret, at once and 2.5 s later
  live_view.py shares PORT                  32 event streams that never read from one
                                            address, then a viewer from another
  live_view.py trickle PORT                 4 x 40 heads trickled a line every 3 s from
                                            four addresses, then a request from a fifth;
                                            how long the trickled heads lasted
  live_view.py hold PORT N SECONDS          N connections from four addresses that send
                                            nothing, held for SECONDS
  live_view.py odd PORT                     odd requests, each with its one answer
Each 127.x.y.z address stands for another machine (the client binds to it).
"""
import base64
import http.client
import json
import os
import re
import socket
import struct
import subprocess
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
    """N viewers, four to a loopback address (127.0.0.10, .11, ...), as from
    several tablets: the server gives one address only its share."""
    counts = [0] * n
    opened = [False] * n
    host, port = re.match(r"http://([^:/]+):(\d+)/", base).groups()

    def watch(i):
        try:
            conn = http.client.HTTPConnection(host, int(port), timeout=seconds + 20,
                                              source_address=("127.0.0.%d" % (10 + i // 4), 0))
            conn.request("GET", "/events")
            stream = conn.getresponse()
            if stream.status != 200:
                return
            opened[i] = True
            end = time.time() + seconds
            for line in stream:
                if line.startswith(b"event: "):
                    counts[i] += 1
                if time.time() > end:
                    break
            conn.close()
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


class WebSocket:
    """The client side of a WebSocket (RFC 6455), text frames only: enough
    for a browser's debugging protocol."""

    def __init__(self, url):
        host, port, path = re.match(r"ws://([^:/]+):(\d+)(/.*)", url).groups()
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            byte = self.sock.recv(1)
            if not byte:
                raise EOFError("the browser closed the connection")
            head += byte
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise OSError("no WebSocket: %r" % head[:80])
        self.pending = b""

    def send(self, text):
        data, mask = text.encode(), os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise EOFError("the browser closed the connection")
            self.pending += chunk
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def receive(self):
        message = b""
        while True:
            first, second = self.read(2)
            n = second & 127
            if n == 126:
                n = struct.unpack(">H", self.read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.read(8))[0]
            message += self.read(n)
            if first & 0x80:
                return message.decode()


class Browser:
    """A headless browser with one page, driven over its debugging protocol."""

    def __init__(self, browser, profile):
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
                 "--remote-debugging-port=0", "--user-data-dir=" + profile]
        if os.getuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([browser] + flags + ["about:blank"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        url = None
        for line in self.process.stderr:
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                url = found.group(1)
                break
        if not url:
            raise OSError("the browser gave no debugging address")
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()
        port = re.match(r"ws://[^:]+:(\d+)", url).group(1)
        pages = json.loads(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port).read())
        self.ws = WebSocket([p for p in pages if p["type"] == "page"][0]["webSocketDebuggerUrl"])
        self.calls = 0

    def call(self, method, **params):
        self.calls += 1
        self.ws.send(json.dumps({"id": self.calls, "method": method, "params": params}))
        while True:
            answer = json.loads(self.ws.receive())
            if answer.get("id") == self.calls:
                if "error" in answer:
                    raise OSError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def value(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return result["result"].get("value")

    def open(self, url, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)
        self.call("Page.navigate", url="about:blank")
        self.call("Page.navigate", url=url)
        # Drawn once the large digits or the screen have been drawn from the
        # model the stream opened with.
        for _ in range(200):
            if self.value("typeof model !== 'undefined' && model !== null && innerWidth === %d" % width):
                break
            time.sleep(0.05)
        time.sleep(0.3)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"]))

    def tap(self, selector):
        """A press and release of the mouse at the middle of the element."""
        box = self.value("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def close(self):
        self.process.terminate()
        self.process.wait()


def top_band_height(png):
    """The rows of the first band of bright white from the top: the ink of
    the glyphs of the first value line."""
    width, height, pixels = read_png(png)
    run = 0
    for row in pixels:
        if (255, 255, 255) in row:
            run += 1
        elif run:
            break
    return run


# Lit pixels of the large digits' canvas under every button of the page.
INK_UNDER_BUTTONS = """(() => {
  let lit = 0;
  for (const b of document.querySelectorAll("button")) {
    const r = b.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    const x = Math.max(0, Math.floor(r.left)), y = Math.max(0, Math.floor(r.top));
    const w = Math.min(big.width, Math.ceil(r.right)) - x, h = Math.min(big.height, Math.ceil(r.bottom)) - y;
    if (w <= 0 || h <= 0) continue;
    const px = bctx.getImageData(x, y, w, h).data;
    for (let i = 0; i < px.length; i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) ? 1 : 0;
  }
  return lit;
})()"""


def readout(base):
    """X's value and the set's title as the readout's model has them, or
    None while it shows no values or asks a question."""
    model = json.loads(urllib.request.urlopen(base + "screen.json").read())["model"]
    if not model or model["asking"]:
        return None
    return model["axes"][0]["value"], model["title"]


def wait_readout(base, changed_from):
    """The readout once it shows its values again, changed."""
    now = None
    for _ in range(200):
        now = readout(base)
        if now is not None and now != changed_from:
            break
        time.sleep(0.1)
    return now or ("", "")


def phone(browser_path, base, token, folder):
    browser = Browser(browser_path, os.path.join(folder, "phone-profile"))
    try:
        for width, height in ((390, 844), (844, 390)):
            browser.open("%sbig#k=%s" % (base, token), width, height)
            shot = os.path.join(folder, "phone-%dx%d.png" % (width, height))
            browser.screenshot(shot)
            print("ink8 %dx%d %d" % (width, height, top_band_height(shot)))
            print("ink-under-buttons %dx%d %d" % (width, height, browser.value(INK_UNDER_BUTTONS)))
            print("buttons %dx%d %d" % (width, height, browser.value("document.querySelectorAll('button[data-key]').length")))
        before = readout(base)
        browser.tap("button[data-key=half-x]")
        after = wait_readout(base, before)
        print("half-x %s -> %s" % (before[0], after[0]))
        browser.tap("button[data-key=next-set]")
        then = wait_readout(base, after)
        print("next-set %s -> %s" % (after[1], then[1]))
        print("refusal after taps: %s" % browser.value("refusal.style.display === 'block' ? refusal.textContent : ''"))
        browser.open("%sbig#k=%s" % (base, "0" * 32), 390, 844)
        browser.tap("button[data-key=zero-x]")
        shown = ""
        for _ in range(100):
            shown = browser.value("refusal.style.display === 'block' ? refusal.textContent : ''")
            if shown:
                break
            time.sleep(0.05)
        print("refusal shown: %s" % shown)
        print("refusal over the values: %s" % json.dumps(browser.value(
            "(() => { const r = refusal.getBoundingClientRect(), k = keys.getBoundingClientRect();"
            " return r.bottom <= k.top && r.top >= 0; })()")))
        time.sleep(2.5)
        print("refusal 2.5 s later: %s" % browser.value("refusal.style.display === 'block' ? refusal.textContent : ''"))
        print("x after the refusal: %s" % (readout(base) or ("",))[0])
    finally:
        browser.close()
    return 0



def connect(port, source, receive_buffer=0):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def status_line(s, limit):
    """The answer's status line, read a byte at a time (so that nothing
    after it is taken from the socket)."""
    s.settimeout(limit)
    line = b""
    try:
        while not line.endswith(b"\r\n"):
            b = s.recv(1)
            if not b:
                return "<closed>"
            line += b
    except socket.timeout:
        return "<no answer>"
    except OSError as e:
        return "<%s>" % e
    return line.decode("latin1").strip()


def shares(port):
    streams, statuses = [], []
    for _ in range(32):
        s = connect(port, "127.0.0.2", 4096)
        s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        streams.append(s)
        statuses.append(status_line(s, 3))
    taken = sum(st.startswith("HTTP/1.1 200") for st in statuses)
    refused = sum(st.startswith("HTTP/1.1 503") for st in statuses)
    print("32 streams from 127.0.0.2 that never read: %d taken, %d refused 503" % (taken, refused))
    start = time.time()
    s = connect(port, "127.0.0.3")
    s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    status = status_line(s, 5)
    data = b""
    s.settimeout(5)
    try:
        while b"event: frame" not in data:
            b = s.recv(65536)
            if not b:
                break
            data += b
    except OSError:
        pass
    took = time.time() - start
    print("a viewer from 127.0.0.3: %s, its first frame in %d ms" % (status, took * 1000))
    ok = taken == 8 and refused == 24 and status.startswith("HTTP/1.1 200") and b"event: frame" in data and took < 1
    return 0 if ok else 1


def trickle(port):
    held, opened = [], []
    for a in range(4):
        for _ in range(40):
            s = connect(port, "127.0.0.%d" % (10 + a))
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            s.setblocking(False)
            held.append(s)
            opened.append(time.time())
    ends, got = [None] * len(held), [b""] * len(held)
    stop = threading.Event()

    def lines():
        n = 0
        while not stop.wait(3):
            n += 1
            for s in held:
                try:
                    s.send(b"X-Line-%d: a\r\n" % n)
                except OSError:
                    pass

    def watch():
        while not stop.is_set() and None in ends:
            for i, s in enumerate(held):
                if ends[i] is not None:
                    continue
                try:
                    d = s.recv(4096)
                    got[i] += d
                    if not d:
                        ends[i] = time.time() - opened[i]
                except BlockingIOError:
                    pass
                except OSError:
                    ends[i] = time.time() - opened[i]
            time.sleep(0.02)

    threads = [threading.Thread(target=f) for f in (lines, watch)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    start = time.time()
    s = connect(port, "127.0.0.20")
    s.sendall(b"GET /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    status = status_line(s, 30)
    took = time.time() - start
    print("a request from 127.0.0.20 beside 4 x 40 trickled heads: %s in %d ms" % (status, took * 1000))
    for _ in range(150):
        if None not in ends:
            break
        time.sleep(0.1)
    stop.set()
    for t in threads:
        t.join()
    at_once = [e for e in ends if e is not None and e < 1]
    cut = sorted(e for e in ends if e is not None and e >= 1)
    answered = sum(g.startswith(b"HTTP/1.1 408") for e, g in zip(ends, got) if e is not None and e >= 1)
    if cut:
        print("trickled heads: %d refused at once, %d cut after %.2f / %.2f / %.2f s (min/median/max), %d with 408, %d left" % (
            len(at_once), len(cut), cut[0], cut[len(cut) // 2], cut[-1], answered, ends.count(None)))
    ok = status.startswith("HTTP/1.1 200") and took < 1 and None not in ends and cut and cut[-1] < 12
    return 0 if ok else 1


def hold(port, n, seconds):
    held = []
    for i in range(n):
        try:
            held.append(connect(port, "127.0.0.%d" % (30 + i % 4)))
        except OSError as e:
            print("connection %d: %s" % (i, e))
            break
    print("holding %d" % len(held))
    sys.stdout.flush()
    time.sleep(seconds)
    return 0


ODD = [
    # request, the answer's status line and body (None: the library's own)
    (b"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", b"a Host header is required\n"),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n"
     b"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
     "HTTP/1.1 400 Bad Request", b"Content-Length is given more than once\n"),
    (b"FOO / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 501 Not Implemented", b"not implemented\n"),
    (b"POST /screen.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
     "HTTP/1.1 405 Method Not Allowed", b"only GET and HEAD here\n"),
]


def odd(port):
    bad = 0
    for request, status, body in ODD:
        s = connect(port, "127.0.0.1")
        s.sendall(request)
        s.settimeout(3)
        data = b""
        try:
            while True:
                b = s.recv(65536)
                if not b:
                    break
                data += b
        except OSError:
            pass
        good = data.startswith(status.encode()) and data.endswith(b"\r\n\r\n" + body) and data.count(b"HTTP/1.1 ") == 1
        print("%s -> %s%s" % (request.split(b"\r\n")[0].decode(), data.split(b"\r\n")[0].decode("latin1"),
                              "" if good else "  (expected %s, %r)" % (status, body)))
        bad += not good
    return 1 if bad else 0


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
    elif cmd == "phone":
        sys.exit(phone(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]))
    elif cmd == "shares":
        sys.exit(shares(int(sys.argv[2])))
    elif cmd == "trickle":
        sys.exit(trickle(int(sys.argv[2])))
    elif cmd == "hold":
        sys.exit(hold(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])))
    elif cmd == "odd":
        sys.exit(odd(int(sys.argv[2])))
