#!/usr/bin/env python3
# The terminal against Debian's xterm running telnet, under the X server of
# DISPLAY (bench/side_by_side.sh starts one Xvfb for all its rows). A small
# telnet BBS on loopback, in this process, answers both:
#   - key to echo: a key typed on the X server (XTEST) is echoed by the BBS;
#     the time from the key to its arrival at the BBS and to the echo's
#     pixels in the window (polled with XGetImage);
#   - streaming text at 115200 bps (80-column lines, sent every 10 ms):
#     CPU time (schedstat, every thread), wake-ups (voluntary context
#     switches of every thread: each a sleep that ended), preemptions
#     (involuntary ones: another process, often the X server the program
#     just wrote to, took the processor) and memory (resident, and
#     proportional so that the keeper's pages shared with tvxterm count
#     once) of tvxterm plus its keeper against xterm plus telnet. The
#     BBS's sends a second are the arrivals the keeper (or telnet) wakes
#     for; the pictures shown are the X server's damage reports on the
#     window (XDamage, one per burst of drawing).
# Medians of ROUNDS alternating runs.
#
# usage: DISPLAY=:N bench/terminal_side_by_side.py BUILD_DIR
import ctypes, ctypes.util, os, select, signal, socket, statistics, subprocess, sys, threading, time

build = os.path.abspath(sys.argv[1])
rounds = int(os.environ.get("ROUNDS", "5"))
stream_s = float(os.environ.get("STREAM_SECONDS", "10"))
keys = int(os.environ.get("ECHO_KEYS", "20"))
tvxterm = os.path.join(build, "bin/tvxterm")
xterm = "/usr/bin/xterm"
telnet = "/usr/bin/telnet"

x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xt = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
ERRH = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore = ERRH(lambda d, e: 0)
x.XSetErrorHandler(_ignore)
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 2 + [ctypes.c_int] * 2
xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
try:
    xd = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
    xd.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xd.XDamageCreate.restype = ctypes.c_ulong
    xd.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    xd.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
except OSError:
    xd = None


class XImage(ctypes.Structure):  # the head of Xlib's XImage: enough to read its bytes
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no X display")
root = x.XDefaultRootWindow(dpy)


def top_windows():
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if n.value:
        x.XFree(kids)
    return out


def size_of(w):
    r, xx, yy = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    ww, hh, b, d = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x.XGetGeometry(dpy, w, ctypes.byref(r), ctypes.byref(xx), ctypes.byref(yy), ctypes.byref(ww),
                          ctypes.byref(hh), ctypes.byref(b), ctypes.byref(d)):
        return 0, 0
    return ww.value, hh.value


def grab(w, width, height):
    img = x.XGetImage(dpy, w, 0, 0, width, height, 0xFFFFFFFF, 2)
    if not img:
        return None
    im = XImage.from_address(img)
    data = ctypes.string_at(im.data, im.bytes_per_line * height)
    x.XDestroyImage(img)
    return data


def new_window(before, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        x.XSync(dpy, 0)
        for w in top_windows():
            if w not in before and size_of(w)[0] >= 200:
                return w
        time.sleep(0.01)
    return None


# ---- the BBS: telnet in character mode, a screen, echo, a stream ----------
IAC, WILL, WONT, DO, DONT, SB, SE = 255, 251, 252, 253, 254, 250, 240
ECHO, SGA = 1, 3


class Bbs:
    def __init__(self):
        self.srv = socket.socket()
        self.srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.srv.bind(("127.0.0.1", 0))
        self.srv.listen(4)
        self.port = self.srv.getsockname()[1]
        self.conn = None
        self.arrivals = []  # (monotonic time, byte) of every typed byte
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            c, _ = self.srv.accept()
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            c.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
            c.sendall(b"\x1b[2J\x1b[HType here: ")
            self.conn = c
            threading.Thread(target=self.serve, args=(c,), daemon=True).start()

    def serve(self, c):
        state, out = 0, b""
        while True:
            try:
                d = c.recv(4096)
            except OSError:
                return
            if not d:
                return
            now = time.monotonic()
            for b in d:  # telnet commands are read past, the rest echoed at once
                if state == 0:
                    if b == IAC:
                        state = 1
                    elif b not in (0, 10):
                        with self.lock:
                            self.arrivals.append((now, b))
                        out += bytes([b])
                elif state == 1:
                    state = 3 if b == SB else 2 if b in (WILL, WONT, DO, DONT) else 0
                elif state == 2:
                    state = 0
                elif state == 3:
                    state = 4 if b == IAC else 3
                elif state == 4:
                    state = 0 if b == SE else 3
            if out:
                try:
                    c.sendall(out)
                except OSError:
                    return
                out = b""

    def wait_connected(self, timeout=20):
        end = time.monotonic() + timeout
        while self.conn is None and time.monotonic() < end:
            time.sleep(0.01)
        return self.conn is not None

    def stream(self, seconds):
        # 115200 bps of 10-bit characters: 11520 bytes a second, 115 every 10 ms.
        line = b"".join(bytes([48 + (i * 7) % 43]) for i in range(78)) + b"\r\n"
        text = line * 64
        at, start = 0, time.monotonic()
        n = 0
        self.sends = 0
        while time.monotonic() - start < seconds:
            chunk = text[at:at + 115]
            at = (at + 115) % len(line)
            self.conn.sendall(chunk)
            self.sends += 1
            n += len(chunk)
            nxt = start + (n / 11520.0)
            left = nxt - time.monotonic()
            if left > 0:
                time.sleep(left)

    def close(self):
        if self.conn:
            try:
                self.conn.shutdown(socket.SHUT_RDWR)
                self.conn.close()
            except OSError:
                pass
        self.conn = None


# ---- the processes measured ------------------------------------------------
def pids_of(exe):
    out = []
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if os.readlink(f"/proc/{p}/exe") == exe:
                    out.append(int(p))
            except OSError:
                pass
    return out


def children_of(pid):
    out = []
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if int(open(f"/proc/{p}/stat").read().rsplit(")", 1)[1].split()[1]) == pid:
                    out.append(int(p))
            except (OSError, IndexError, ValueError):
                pass
    return out


def cpu_ns(pids):
    total = 0
    for pid in pids:
        for t in os.listdir(f"/proc/{pid}/task"):
            try:
                total += int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
            except (OSError, ValueError):
                pass
    return total


def switches(pids):
    # (voluntary, involuntary)
    vol = invol = 0
    for pid in pids:
        for t in os.listdir(f"/proc/{pid}/task"):
            try:
                for line in open(f"/proc/{pid}/task/{t}/status"):
                    if line.startswith("voluntary_ctxt_switches"):
                        vol += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        invol += int(line.split()[1])
            except OSError:
                pass
    return vol, invol


def memory_kb(pids):
    rss = pss = 0
    for pid in pids:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Rss:"):
                rss += int(line.split()[1])
            elif line.startswith("Pss:"):
                pss += int(line.split()[1])
    return rss, pss


def start(kind, bbs, work):
    before = set(top_windows())
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=os.path.join(work, "config"),
               HOME=work)
    for k in ("TVX_VIDEO", "TVX_SCRIPT", "TVX_SCRIPT_POS"):
        env.pop(k, None)
    if kind == "tvxterm":
        cmd = [tvxterm, "telnet", f"127.0.0.1:{bbs.port}"]
    else:
        cmd = [xterm, "-geometry", "80x25", "-e", telnet, "127.0.0.1", str(bbs.port)]
    p = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    w = new_window(before)
    if w is None or not bbs.wait_connected():
        stop(p)
        return None
    time.sleep(1.0)  # the screen drawn, the line quiet
    if kind == "tvxterm":
        procs = [p.pid] + [k for k in pids_of(os.path.realpath(tvxterm)) if k != p.pid]
    else:
        procs = [p.pid] + children_of(p.pid)
    return p, w, procs


def stop(p):
    try:
        os.killpg(p.pid, signal.SIGTERM)
        p.wait(5)
    except Exception:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except Exception:
            pass
        p.wait()


def key_to_echo(bbs, w):
    width, height = size_of(w)
    band = max(8, height // 6)  # the first lines: where "Type here: " and the echo are
    x.XSetInputFocus(dpy, w, 1, 0)
    x.XWarpPointer(dpy, 0, w, 0, 0, 0, 0, width // 2, height // 2)
    x.XSync(dpy, 0)
    time.sleep(0.3)
    echo, arrive = [], []
    for i in range(keys):
        ch = "abcdefghijklmnopqrstuvwxyz"[i % 26]
        code = x.XKeysymToKeycode(dpy, ord(ch))
        before = grab(w, width, band)
        with bbs.lock:
            seen = len(bbs.arrivals)
        t0 = time.monotonic()
        xt.XTestFakeKeyEvent(dpy, code, 1, 0)
        xt.XTestFakeKeyEvent(dpy, code, 0, 0)
        x.XFlush(dpy)
        end = t0 + 2
        t_echo = None
        while time.monotonic() < end:
            now = grab(w, width, band)
            if now is not None and now != before:
                t_echo = time.monotonic()
                break
        with bbs.lock:
            got = bbs.arrivals[seen:]
        if t_echo is not None and got:
            echo.append((t_echo - t0) * 1000)
            arrive.append((got[0][0] - t0) * 1000)
        time.sleep(0.15)  # a quiet spell between keys, as a person types
    return echo, arrive


class Pictures:
    """Counts the pictures a window shows: the X server's damage reports on
    it (reported when its damage becomes non-empty, then cleared), read by
    a thread on a connection of its own."""

    def __init__(self, w):
        self.count, self.done, self.d = 0, False, None
        if xd is None:
            return
        self.d = x.XOpenDisplay(None)
        ev, err = ctypes.c_int(), ctypes.c_int()
        if not self.d or not xd.XDamageQueryExtension(self.d, ctypes.byref(ev), ctypes.byref(err)):
            self.d = None
            return
        self.notify = ev.value  # XDamageNotify is the extension's first event
        self.damage = xd.XDamageCreate(self.d, w, 3)  # XDamageReportNonEmpty
        x.XSync(self.d, 0)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = x.XConnectionNumber(self.d)
        event = ctypes.create_string_buffer(192)  # an XEvent
        while not self.done:
            while x.XPending(self.d):
                x.XNextEvent(self.d, event)
                if int.from_bytes(event.raw[0:4], "little") == self.notify:
                    self.count += 1
                    xd.XDamageSubtract(self.d, self.damage, 0, 0)
            x.XFlush(self.d)
            select.select([fd], [], [], 0.05)

    def stop(self):
        if self.d is None:
            return None
        self.done = True
        self.thread.join()
        x.XCloseDisplay(self.d)
        return self.count


def streaming(bbs, procs, w):
    pictures = Pictures(w)
    c0, s0 = cpu_ns(procs), switches(procs)
    v0 = switches(procs[:1])  # the program in the window (tvxterm, xterm)
    t0 = time.monotonic()
    bbs.stream(stream_s)
    time.sleep(0.2)  # what is still on its way drawn
    dt = time.monotonic() - t0
    c1, s1 = cpu_ns(procs), switches(procs)
    v1 = switches(procs[:1])
    shown = pictures.stop()
    rss, pss = memory_kb(procs)
    return {"cpu_pct": (c1 - c0) / 1e9 / dt * 100, "wakeups": (s1[0] - s0[0]) / dt,
            "preempted": (s1[1] - s0[1]) / dt, "window_wakeups": (v1[0] - v0[0]) / dt,
            "arrivals": bbs.sends / dt, "pictures": shown / dt if shown is not None else None,
            "rss_kb": rss, "pss_kb": pss}


def main():
    for p in (tvxterm, xterm, telnet):
        if not os.access(p, os.X_OK):
            sys.exit(f"missing {p}")
    work = os.environ.get("WORK") or "/tmp"
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    res = {"tvxterm": [], "xterm": []}
    for r in range(rounds):
        for kind in ("tvxterm", "xterm"):
            bbs = Bbs()
            s = start(kind, bbs, work)
            if s is None:
                print(f"{kind} did not start", file=sys.stderr)
                continue
            p, w, procs = s
            echo, arrive = key_to_echo(bbs, w)
            st = streaming(bbs, procs, w)
            st["echo"], st["arrive"] = echo, arrive
            res[kind].append(st)
            bbs.close()
            stop(p)

    def med(kind, key):
        v = [r[key] for r in res[kind] if r.get(key) is not None]
        return statistics.median(v) if v else float("nan")

    def med_all(kind, key):
        v = [t for r in res[kind] for t in r[key]]
        return statistics.median(v) if v else float("nan")

    print(f"\nTerminal against xterm + telnet under one X server (medians of {rounds} alternating runs; "
          f"{keys} keys each, streams of {stream_s:.0f} s at 115200 bps)")
    print(f"{'':18} {'key to BBS ms':>14} {'key to echo ms':>15} {'CPU %':>7} {'wake-ups/s':>11} "
          f"{'in window':>10} {'preempted/s':>12} {'resident MB':>12} {'proportional MB':>16}")
    for kind, name in (("tvxterm", "tvxterm + keeper"), ("xterm", "xterm + telnet")):
        print(f"{name:18} {med_all(kind, 'arrive'):>14.2f} {med_all(kind, 'echo'):>15.2f} "
              f"{med(kind, 'cpu_pct'):>7.2f} {med(kind, 'wakeups'):>11.1f} {med(kind, 'window_wakeups'):>10.1f} "
              f"{med(kind, 'preempted'):>12.1f} {med(kind, 'rss_kb') / 1024:>12.1f} "
              f"{med(kind, 'pss_kb') / 1024:>16.1f}")
    print(f"arrivals (the BBS's sends) {med('tvxterm', 'arrivals'):.1f}/s; pictures shown: tvxterm "
          f"{med('tvxterm', 'pictures'):.1f}/s, xterm {med('xterm', 'pictures'):.1f}/s; tvxterm's goal: wake-ups at most "
          f"the arrivals and its pictures, {med('tvxterm', 'arrivals') + med('tvxterm', 'pictures'):.1f}/s")
    print(f"tvxterm / xterm: CPU {med('tvxterm', 'cpu_pct') / med('xterm', 'cpu_pct'):.2f}, "
          f"resident {med('tvxterm', 'rss_kb') / med('xterm', 'rss_kb'):.2f}, "
          f"proportional {med('tvxterm', 'pss_kb') / med('xterm', 'pss_kb'):.2f}; "
          f"tvxterm's echo {med_all('tvxterm', 'echo') - med_all('tvxterm', 'arrive'):.2f} ms after the key "
          f"reached the BBS")


main()
