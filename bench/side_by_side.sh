#!/bin/bash
# Side-by-side figures on this machine (not run in CI; takes a few minutes):
#   - tvxboard's start to first frame, resident memory and idle wake-ups under
#     one Xvfb, against a bare SDL window built with the project (drawn as
#     tvxboard draws, and again with SDL's defaults) and GNU Backgammon's GUI
#     (gnubg) when it is installed;
#   - the door's start to its greeting on a stdio line, against `cat` of its
#     master file;
#   - the hand-off: tvxboard started on a lobby's hand-off file (local mode),
#     from its start to its first visible frame and to the whole board,
#     against the bare window's picture, both windows read whole (through
#     shared memory where the X server offers it) by the same probe;
#   - `tvxdoor /x` at 2000 games against `cat` of the master file, into an
#     empty directory and again into the same one with nothing changed;
#   - the terminal against Debian's xterm running telnet under the same Xvfb
#     (bench/terminal_side_by_side.py: key to echo, and CPU, wake-ups and
#     memory while streaming at 115200 bps);
#   - a league turn from one member BBS through the hub to the other over
#     real binkd on loopback, one poll a hop, against binkd moving a file of
#     the same size alone (bench/league_turn, which needs binkd and
#     127.0.0.1-3), and tvxdoor /i's work per packet against only reading it;
#   - the start-of-visit purge at 200 and 2000 games, the rankings and the
#     ratings at 2000 games against one read of the master file, and a full
#     board redisplay against a memcpy of both pages (from the Google
#     Benchmark programs).
# Start-up and memory are medians of alternating runs (ROUNDS, default 5).
# Needs Xvfb and python3 (the X probe and the timings use only its standard
# library and libX11 through ctypes).
#
# usage: bench/side_by_side.sh [BUILD_DIR]     (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
build=$(cd "$build" && pwd)
rounds=${ROUNDS:-5}
idle_s=${IDLE_SECONDS:-10}
work=$(mktemp -d /tmp/tvx_side_by_side_XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for p in "$build/bin/tvxboard" "$build/bin/tvxdoor" "$build/bin/tvxterm" "$build/bench/bare_sdl_window" \
         "$build/bench/scene_setup" "$build/bench/bench_service" "$build/bench/bench_game"; do
  [ -x "$p" ] || { echo "missing $p: build the project first" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

# One X server for every window program, on a free display number.
disp=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then disp=":$n"; break; fi
done
[ -n "$disp" ] || { echo "no free X display number" >&2; exit 2; }
Xvfb "$disp" -screen 0 1400x1050x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.05; done

mkdir -p "$work/board" "$work/gnubg" "$work/door"
cp "$build/bin/tvxhelp3.hlp" "$work/board/" 2>/dev/null || true
gnubg_bin=$(command -v gnubg || command -v /usr/games/gnubg || true)

DISPLAY=$disp WORK=$work BUILD=$build ROUNDS=$rounds IDLE_S=$idle_s GNUBG=$gnubg_bin python3 - <<'PY'
import ctypes, ctypes.util, os, signal, statistics, subprocess, time, select

work, build = os.environ["WORK"], os.environ["BUILD"]
rounds, idle_s, gnubg = int(os.environ["ROUNDS"]), float(os.environ["IDLE_S"]), os.environ["GNUBG"]

# ---- the X probe: the first top-level window that shows a picture --------
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
ERRH = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore = ERRH(lambda d, e: 0)
x.XSetErrorHandler(ignore)
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
class Attr(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attr)]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(dpy)

def top_windows():
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if n.value:
        x.XFree(kids)
    return out

def shows_picture(w):
    a = Attr()
    if not x.XGetWindowAttributes(dpy, w, ctypes.byref(a)) or a.map_state != 2 or a.width < 200 or a.height < 200:
        return False
    img = x.XGetImage(dpy, w, a.width // 2 - 100, a.height // 2 - 100, 200, 200, 0xFFFFFFFF, 2)
    if not img:
        return False
    seen = set()
    for yy in range(0, 200, 10):
        for xx in range(0, 200, 10):
            seen.add(x.XGetPixel(img, xx, yy))
    x.XDestroyImage(img)
    return len(seen) >= 2

def tasks_switches(pid):
    total = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            for line in open(f"/proc/{pid}/task/{t}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total

def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0

def maps_gl(pid):
    m = open(f"/proc/{pid}/maps").read()
    return any(k in m for k in ("libGL", "libLLVM", "swrast", "_dri.so"))

def window_run(cmd, cwd, env, idle=False):
    before = set(top_windows())
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    first = None
    while time.monotonic() - t0 < 60 and p.poll() is None:
        x.XSync(dpy, 0)
        if any(shows_picture(w) for w in top_windows() if w not in before):
            first = time.monotonic() - t0
            break
        time.sleep(0.001)
    res = {"first_ms": first * 1000 if first is not None else None}
    if p.poll() is None:
        time.sleep(2)  # settled: what it keeps, not what it passed through
        res["rss_kb"] = rss_kb(p.pid)
        res["gl"] = maps_gl(p.pid)
        if idle:
            a = tasks_switches(p.pid)
            time.sleep(idle_s)
            res["wakeups"] = (tasks_switches(p.pid) - a) / idle_s
    try:
        os.killpg(p.pid, signal.SIGTERM)
        p.wait(5)
    except Exception:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    return res

env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=os.path.join(work, "gnubg"))
env.pop("TVX_VIDEO", None)
env.pop("TVX_SCRIPT", None)
programs = [("tvxboard", [os.path.join(build, "bin/tvxboard")], os.path.join(work, "board")),
            ("bare SDL window", [os.path.join(build, "bench/bare_sdl_window")], work),
            ("bare, SDL defaults", ["env", "TVX_BARE_DEFAULTS=1", os.path.join(build, "bench/bare_sdl_window")], work)]
if gnubg:
    programs.append(("gnubg", [gnubg, "-q", "-r", "-w"], os.path.join(work, "gnubg")))
# ---- the hand-off: the board a lobby becomes, from its exec to the whole board
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
class XImage(ctypes.Structure):  # the head of Xlib's XImage: enough to read its bytes
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

# The whole window read through shared memory where the server offers it:
# a 1280 x 960 picture sent back over the socket takes longer than the
# hand-off itself moves, and the reading would count in the time measured.
class ShmInfo(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
try:
    xext = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xext") or "libXext.so.6")
    xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
    xext.XShmCreateImage.restype = ctypes.c_void_p
    xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p,
                                     ctypes.POINTER(ShmInfo), ctypes.c_uint, ctypes.c_uint]
    xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmInfo)]
    xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_ulong]
    have_shm = bool(xext.XShmQueryExtension(dpy))
except OSError:
    have_shm = False
shm = {"key": None, "img": None, "info": ShmInfo()}

def shm_image(a):
    key = (a.width, a.height, a.depth, a.visual)
    if shm["key"] != key:
        if shm["key"] is not None:
            return None  # one size per run: the bench's windows all open at one size
        info = shm["info"]
        img = xext.XShmCreateImage(dpy, a.visual, a.depth, 2, None, ctypes.byref(info), a.width, a.height)
        if not img:
            return None
        im = XImage.from_address(img)
        info.shmid = libc.shmget(0, im.bytes_per_line * a.height, 0o1600)  # IPC_PRIVATE, IPC_CREAT | 0600
        info.shmaddr = libc.shmat(info.shmid, None, 0)
        info.readOnly = 0
        im.data = info.shmaddr
        xext.XShmAttach(dpy, ctypes.byref(info))
        x.XSync(dpy, 0)
        libc.shmctl(info.shmid, 0, None)  # IPC_RMID: gone when both ends detach
        shm["key"], shm["img"] = key, img
    return shm["img"]

def whole_image(w):
    a = Attr()
    if not x.XGetWindowAttributes(dpy, w, ctypes.byref(a)) or a.map_state != 2:
        return None
    img = shm_image(a) if have_shm else None
    if img:
        if not xext.XShmGetImage(dpy, w, img, 0, 0, 0xFFFFFFFF):
            return None
        im = XImage.from_address(img)
        return ctypes.string_at(im.data, im.bytes_per_line * a.height)
    img = x.XGetImage(dpy, w, 0, 0, a.width, a.height, 0xFFFFFFFF, 2)
    if not img:
        return None
    im = XImage.from_address(img)
    data = ctypes.string_at(im.data, im.bytes_per_line * a.height)
    x.XDestroyImage(img)
    return data

# Every different picture a new window shows, from the program's start
# until 1.5 s after its first. The floor is timed by the same reading.
def frames_run(cmd, cwd, env):
    before = set(top_windows())
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    frames, win = [], None  # (ms, image) of every different picture the window showed
    while time.monotonic() - t0 < 20 and p.poll() is None:
        x.XSync(dpy, 0)
        if win is None:
            new = [w for w in top_windows() if w not in before]
            win = new[0] if new else None
        img = whole_image(win) if win else None
        if img is not None and (not frames or frames[-1][1] != img):
            frames.append(((time.monotonic() - t0) * 1000, img))
        if frames and time.monotonic() - t0 > frames[0][0] / 1000 + 1.5:
            break
        time.sleep(0.0005)
    try:
        os.killpg(p.pid, signal.SIGTERM)
        p.wait(5)
    except Exception:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    if not frames:
        return {}
    final = frames[-1][1]
    whole = next(t for t, img in frames if img == final)
    return {"visible_ms": frames[0][0], "whole_ms": whole, "first_whole": frames[0][1] == final,
            "frames": len(frames)}

def handoff_run(env):
    # A fresh scene each time: the board of a lobby's hand-off in local mode.
    scene = os.path.join(work, "handoff")
    subprocess.run(["rm", "-rf", scene])
    os.makedirs(scene)
    subprocess.run([os.path.join(build, "bench/scene_setup"), "handoff", scene], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return frames_run([os.path.join(build, "bin/tvxboard"), "bbsmode"], scene, env)

runs = {name: [] for name, _, _ in programs}
handoffs, floors = [], []
for r in range(rounds):
    for name, cmd, cwd in programs:  # alternating, so drift hits all alike
        runs[name].append(window_run(cmd, cwd, env, idle=(r == 0)))
    handoffs.append(handoff_run(env))
    floors.append(frames_run([os.path.join(build, "bench/bare_sdl_window")], work, env))

def med(name, key):
    v = [r[key] for r in runs[name] if r.get(key) is not None]
    return statistics.median(v) if v else None

print(f"\nWindow programs under one Xvfb (medians of {rounds} alternating runs)")
print(f"{'program':18} {'first frame ms':>15} {'resident MB':>12} {'idle wake-ups/s':>16} {'GL mapped':>10}")
for name, _, _ in programs:
    f, m = med(name, "first_ms"), med(name, "rss_kb")
    w = runs[name][0].get("wakeups")
    gl = runs[name][0].get("gl")
    print(f"{name:18} {f if f is None else round(f, 1):>15} {m if m is None else round(m / 1024, 1):>12} "
          f"{w if w is None else round(w, 2):>16} {str(gl):>10}")
def ratio(a, b, key):
    va, vb = med(a, key), med(b, key)
    return f"{va / vb:.2f}" if va and vb else "-"
for other in [n for n, _, _ in programs if n != "tvxboard"]:
    print(f"tvxboard / {other}: start {ratio('tvxboard', other, 'first_ms')}, memory {ratio('tvxboard', other, 'rss_kb')}")

hv = [h for h in handoffs if h]
fv = [f["whole_ms"] for f in floors if f]
if hv and fv:
    floor = statistics.median(fv)
    whole = statistics.median(h["whole_ms"] for h in hv)
    print(f"\nHand-off (tvxboard bbsmode on a lobby's hand-off file, local mode; medians of {len(hv)} runs; "
          f"windows read {'through shared memory' if have_shm else 'over the socket'})")
    print(f"first visible frame {statistics.median(h['visible_ms'] for h in hv):.1f} ms, the whole board "
          f"{whole:.1f} ms; the first visible frame was the whole board in {sum(h['first_whole'] for h in hv)} "
          f"of {len(hv)} runs (pictures shown: {', '.join(str(h['frames']) for h in hv)}); "
          f"floor, the bare SDL window's picture read the same way, {floor:.1f} ms: ratio {whole / floor:.2f}")

# ---- the door's greeting against cat of its master file -------------------
door = os.path.join(work, "door")
lines = []
for i in range(1, 53):
    lines.append({1: "COM1:", 2: "38400", 6: "Y", 10: "SIDE BY SIDE", 19: "60", 20: "NG", 39: "N"}.get(i, "0"))
open(os.path.join(door, "DOOR.SYS"), "w").write("\r\n".join(lines) + "\r\n")
denv = dict(os.environ, TVX_COM1="stdio")
denv.pop("TVX_VIDEO", None)
greeting = b"TVX to start the Backgammon terminal program."

def door_visit(handshake=False, idle=False):
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.join(build, "bin/tvxdoor"), "DOOR.SYS"], cwd=door, env=denv,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    buf = b""
    while greeting not in buf:
        d = os.read(p.stdout.fileno(), 4096)
        if not d:
            break
        buf += d
    t = time.monotonic() - t0
    rss = rss_kb(p.pid) if p.poll() is None else None
    if idle and p.poll() is None:  # waiting for the caller's next key
        a = tasks_switches(p.pid)
        time.sleep(idle_s)
        rss = (tasks_switches(p.pid) - a) / idle_s
    if handshake:  # the first visit creates the master file
        p.stdin.write(b"  <")
        p.stdin.flush()
        end = time.monotonic() + 5
        while not os.path.exists(os.path.join(door, "master.tvx")) and time.monotonic() < end:
            if select.select([p.stdout], [], [], 0.05)[0] and not os.read(p.stdout.fileno(), 4096):
                break
    p.stdin.close()  # the caller hangs up
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    return t * 1000, rss

def cat_master():
    t0 = time.monotonic()
    p = subprocess.Popen(["cat", "master.tvx"], cwd=door, stdout=subprocess.PIPE)
    while os.read(p.stdout.fileno(), 65536):
        pass
    p.wait()
    return (time.monotonic() - t0) * 1000

door_visit(handshake=True)
n = max(rounds * 4, 20)
dt, ct, drss = [], [], []
for _ in range(n):
    a, r = door_visit()
    dt.append(a)
    if r:
        drss.append(r)
    ct.append(cat_master())
door_idle = door_visit(idle=True)[1]
d, c = statistics.median(dt), statistics.median(ct)
print(f"\nDoor start to greeting (medians of {n} alternating runs, master file "
      f"{os.path.getsize(os.path.join(door, 'master.tvx'))} bytes)")
print(f"tvxdoor greeting {d:.2f} ms ({statistics.median(drss) / 1024 if drss else 0:.1f} MB resident), "
      f"cat of master.tvx {c:.2f} ms: ratio {d / c:.2f}")
print(f"tvxdoor idle at its greeting: {door_idle:.2f} wake-ups/s")

# ---- tvxdoor /x at 2000 games against cat of the same master file ----------
big = os.path.join(work, "big")
os.makedirs(big)
subprocess.run([os.path.join(build, "bench/scene_setup"), "master", big, "2000"], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
xt, ct2, nfiles = [], [], 0
for i in range(n):
    out = os.path.join(big, f"x{i}")
    os.makedirs(out)
    t0 = time.monotonic()
    res = subprocess.run([os.path.join(build, "bin/tvxdoor"), "/x", out], cwd=big, env=denv,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    xt.append((time.monotonic() - t0) * 1000)
    nfiles = len(os.listdir(out))
    subprocess.run(["rm", "-rf", out])
    t0 = time.monotonic()
    subprocess.run(["cat", os.path.join(big, "master.tvx")], stdout=subprocess.DEVNULL)
    ct2.append((time.monotonic() - t0) * 1000)
xm, cm = statistics.median(xt), statistics.median(ct2)
print(f"\ntvxdoor /x at 2000 games ({nfiles} match files into an empty directory; medians of {n} alternating runs): "
      f"{xm:.1f} ms, cat of master.tvx {cm:.2f} ms: ratio {xm / cm:.1f}")
# The nightly run: again into the directory of the last one, nothing changed.
out = os.path.join(big, "again")
os.makedirs(out)
subprocess.run([os.path.join(build, "bin/tvxdoor"), "/x", out], cwd=big, env=denv,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
at, ct3 = [], []
for i in range(n):
    t0 = time.monotonic()
    subprocess.run([os.path.join(build, "bin/tvxdoor"), "/x", out], cwd=big, env=denv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    at.append((time.monotonic() - t0) * 1000)
    t0 = time.monotonic()
    subprocess.run(["cat", os.path.join(big, "master.tvx")], stdout=subprocess.DEVNULL)
    ct3.append((time.monotonic() - t0) * 1000)
am, cm3 = statistics.median(at), statistics.median(ct3)
print(f"tvxdoor /x again into the same directory, nothing changed ({len(os.listdir(out))} files): "
      f"{am:.1f} ms, cat of master.tvx {cm3:.2f} ms: ratio {am / cm3:.1f}")
PY

# ---- the terminal against xterm and telnet, under the same X server --------
if [ -x /usr/bin/xterm ] && [ -x /usr/bin/telnet ]; then
  mkdir -p "$work/term"
  DISPLAY=$disp WORK=$work/term ROUNDS=$rounds python3 "$here/bench/terminal_side_by_side.py" "$build"
else
  echo; echo "terminal against xterm + telnet: not measured (install xterm and telnet)"
fi

# ---- a league turn over binkd, against binkd moving the same bytes alone ----
if [ -x /usr/sbin/binkd ] && [ -x "$build/bench/league_turn" ]; then
  echo
  "$build/bench/league_turn" "$build/bin" "${LEAGUE_ROUNDS:-21}" || echo "league turn: not measured"
else
  echo; echo "league turn over binkd: not measured (install binkd, build bench/league_turn)"
fi

# ---- the Google Benchmark figures -------------------------------------------
med_of() {  # bench filter -> "name median_ns" lines
  "$1" --benchmark_filter="$2" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
       --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ {gsub(/"/, "", $1); sub(/_median/, "", $1);
         u = $5; v = $3; if (u ~ /us/) v *= 1000; if (u ~ /ms/) v *= 1000000; print $1, v}'
}
echo
echo "Benchmarks (medians of 9 repetitions)"
med_of "$build/bench/bench_service" 'Purge|ReadMasterOnce|RankingsText|RatingsFrom' > "$work/svc.txt"
med_of "$build/bench/bench_game" 'redisplay|memcpy' > "$work/game.txt"
med_of "$build/bench/bench_league" 'TurnPacketEncode|ExchangeImports|ReadingThePackets' > "$work/league.txt"
awk '{v[$1] = $2} END {
  for (n = 200; n <= 2000; n *= 10) {
    p = v["BM_StartOfVisitPurge" n]; r = v["BM_ReadMasterOnce" n];
    if (p && r) printf "purge at %d games %.1f us, one read of the file %.1f us: ratio %.1f\n", n, p / 1000, r / 1000, p / r
  }
  r = v["BM_ReadMasterOnce2000"]; k = v["BM_RankingsText2000"]; t = v["BM_RatingsFromGames2000"];
  if (r && k) printf "rankings at 2000 games (CPU) %.1f us: ratio %.1f to one read\n", k / 1000, k / r
  if (r && t) printf "ratings at 2000 games (CPU) %.1f us: ratio %.1f to one read\n", t / 1000, t / r
}' "$work/svc.txt"
awk '{v[$1] = $2} END {
  d = v["BM_redisplay_game"]; m = v["BM_memcpy_both_pages"];
  if (d && m) printf "full board redisplay %.1f us, memcpy of both pages %.1f us: ratio %.1f\n", d / 1000, m / 1000, d / m
}' "$work/game.txt"
awk '{v[$1] = $2} END {
  x = v["BM_ExchangeImportsPackets/100"]; r = v["BM_ReadingThePacketsOnly/100"];
  if (x && r) printf "tvxdoor /i per packet (100 in the inbound) %.1f us, only reading the files %.1f us: ratio %.0f\n", x / 100000, r / 100000, x / r
}' "$work/league.txt"
