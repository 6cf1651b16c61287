#!/usr/bin/env bash
# Start-up of the headless program (browser host) on an existing workspace (a first start scaffolds
# it and is not counted): time from exec to the printed address, to the remote control accepting
# connections (its listening socket on 9876, or 9877/9878 when taken) and the libraries it maps, against a bare process start (/bin/true)
# measured in the same run; then the native window under a virtual display (xvfb-run, started once
# and not counted): time from exec to the page's "premier écran affiché" console line (the first
# screen drawn, written after the frame that shows it), target < 1 s, with where the time went: the
# program's own start-up marks (VIZARAVU_STARTUP_TRACE) and the page's calls before its first screen.
# VZ_BENCH_BASELINE=<another build's vizaravu>: the window's runs alternate between it and this build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PROGRAM=${VIZARAVU_BIN:-$BUILD/app/vizaravu}
[ -x "$PROGRAM" ] || { echo "startup: $PROGRAM not built"; exit 0; }
SCRIPT=$(mktemp --suffix=.py)
trap 'rm -f "$SCRIPT"' EXIT
cat > "$SCRIPT" <<'PY'
import os, re, subprocess, sys, tempfile, time, statistics, shutil

program = os.path.abspath(sys.argv[1])
runs = int(os.environ.get("VZ_BENCH_RUNS", "10"))

def bare():
    t = time.perf_counter(); subprocess.run(["/bin/true"]); return time.perf_counter() - t

home = tempfile.mkdtemp(prefix="vz-bench-start-")
REMOTE_PORTS = {9876, 9877, 9878}  # the remote control takes the first one free

def remote_listening(pid):
    """A listening socket of this process on one of the remote control's ports (another program
    may hold 9876: a connection attempt would reach it instead)."""
    try:
        inodes = {os.readlink(f"/proc/{pid}/fd/{fd}")[8:-1] for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            parts = line.split()
            if parts[3] == "0A" and int(parts[1].split(":")[1], 16) in REMOTE_PORTS and parts[9] in inodes:
                return True
    return False

def one():
    env = {"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
           "ZRGEN_ROOT": home + "/ws", "VIZARAVU_HOST": "browser", "PATH": "/usr/bin:/bin"}
    t0 = time.perf_counter()
    p = subprocess.Popen([program], env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url_at = listen_at = None
    os.set_blocking(p.stdout.fileno(), False)
    buf = ""
    while time.perf_counter() - t0 < 20:
        if url_at is None:
            try:
                buf += p.stdout.read() or ""
            except (BlockingIOError, TypeError):
                pass
            if "VIZARAVU_URL=" in buf: url_at = time.perf_counter() - t0
        if listen_at is None and remote_listening(p.pid):
            listen_at = time.perf_counter() - t0
        if url_at is not None and listen_at is not None: break
        time.sleep(0.0005)
    maps = open(f"/proc/{p.pid}/maps").read()
    libs = {l.split()[-1] for l in maps.splitlines() if ".so" in l.split()[-1]}
    p.terminate(); p.wait(10)
    return url_at, listen_at, libs

bare_s = statistics.median(bare() for _ in range(runs))
one()  # scaffolds the workspace
results = [one() for _ in range(runs)]
shutil.rmtree(home, ignore_errors=True)
url = statistics.median(r[0] for r in results if r[0] is not None)
listen = statistics.median(r[1] for r in results if r[1] is not None)
libs = results[-1][2]
gui = sorted(l for l in libs if "gtk" in l or "webkit" in l)
print(f"headless start-up (median of {runs}): address printed {url*1000:.0f} ms, remote control listening "
      f"{listen*1000:.0f} ms (target < 150 ms); bare process start {bare_s*1000:.1f} ms; "
      f"{len(libs)} shared libraries mapped, GTK/WebKit: {', '.join(os.path.basename(g) for g in gui) or 'none'}")

# The window: only under a display (the script runs itself under xvfb-run when it has none).
if not os.environ.get("DISPLAY"):
    print("window start-up: no display (xvfb-run missing?), not measured")
    sys.exit(0)

def window_run(program, home, ws):
    env = {"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
           "ZRGEN_ROOT": ws, "VIZARAVU_HOST": "window", "VIZARAVU_CONSOLE": "1", "VIZARAVU_STARTUP_TRACE": "1",
           "PATH": "/usr/bin:/bin",
           "DISPLAY": os.environ["DISPLAY"]}
    for k in ("XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        if k in os.environ: env[k] = os.environ[k]
    t0 = time.perf_counter()
    m0 = time.monotonic() * 1000  # the program's marks are on this clock
    # The web process writes the page's console to its standard error; line-buffered, so the line
    # arrives when it is written and not when the process ends.
    p = subprocess.Popen(["stdbuf", "-oL", "-eL", program], env=env, cwd=home, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    os.set_blocking(p.stdout.fileno(), False)
    buf, shown = b"", None
    mark = "premier écran affiché".encode()
    # The web process's exec, seen from outside: a child of one of the program's threads (stdbuf
    # execs the program in place) whose name has become WebKit's web process, in ms after exec on
    # the program's clock.
    web_exec = None
    while time.perf_counter() - t0 < 30:
        try:
            buf += p.stdout.read() or b""
        except BlockingIOError:
            pass
        if web_exec is None:
            kids = []
            try:
                for task in os.listdir(f"/proc/{p.pid}/task"):
                    kids += open(f"/proc/{p.pid}/task/{task}/children").read().split()
            except OSError:
                pass
            for kid in kids:
                try:
                    if open(f"/proc/{kid}/comm").read().startswith("WebKitWebProc"):
                        web_exec = time.monotonic() * 1000 - m0
                except OSError:
                    pass
        if mark in buf and b"\n" in buf[buf.index(mark):]:
            shown = time.perf_counter() - t0
            break
        if p.poll() is not None: break
        time.sleep(0.001)
    p.terminate()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait()
    text = buf.decode(errors="replace")
    # The page's own share: from the start of its load to the first screen.
    m = re.search(r"premier écran affiché \(([^,]*), (\d+) ms", text)
    # The program's own marks (VIZARAVU_STARTUP_TRACE), in ms after exec: the first of each step,
    # and the page's calls until the first screen.
    marks = {}
    calls = []
    for line in text.splitlines():
        mk = re.match(r"\[démarrage\] (\d+\.\d+) (.*)$", line)
        if not mk: continue
        at, step = float(mk.group(1)) - m0, mk.group(2)
        marks.setdefault(step, at)
        if step.startswith(("commande ", "page demande ")) and (shown is None or at <= shown * 1000): calls.append((at, step))
    if web_exec is not None: marks["exec du processus web"] = web_exec
    return shown, (int(m.group(2)) / 1000 if m else None), (m.group(1) if m else "?"), text, marks, calls

# VZ_BENCH_BASELINE names another build of the program (the one before a change): its runs alternate
# with this one's, in pairs whose order alternates too, so both see the same machine; each gets its
# own home. The load is read beside each pair.
programs = [("this build", program)]
if os.environ.get("VZ_BENCH_BASELINE"):
    programs.insert(0, ("baseline", os.path.abspath(os.environ["VZ_BENCH_BASELINE"])))
homes = {}
for name, prog in programs:
    h = tempfile.mkdtemp(prefix="vz-bench-window-")
    homes[name] = h
    window_run(prog, h, h + "/ws")  # scaffolds the workspace, makes the web view's folders
shown = {name: [] for name, _ in programs}
loads = []
for i in range(runs):
    order = programs if i % 2 == 0 else programs[::-1]
    for name, prog in order:
        shown[name].append(window_run(prog, homes[name], homes[name] + "/ws"))
    loads.append(os.getloadavg()[0])
for h in homes.values():
    shutil.rmtree(h, ignore_errors=True)
load_text = f"load {statistics.median(loads):.1f} (min {min(loads):.1f}, max {max(loads):.1f})"

# Where the time goes: the median time after exec of each step the program marks, in the order of a
# start, and the page's calls before its first screen (first asked, last answered).
def at(runs_of, step_of):
    xs = [min((v for k, v in r[4].items() if step_of(k)), default=None) for r in runs_of]
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None
steps = [
    ("program's main entered (exec, dynamic linking)", lambda k: k == "programme lancé"),
    ("commands declared", lambda k: k == "commandes déclarées"),
    ("window library loaded (GTK, WebKitGTK mapped)", lambda k: k == "bibliothèque de la fenêtre chargée"),
    ("GTK initialised", lambda k: k == "GTK prêt"),
    ("web context created", lambda k: k == "contexte web créé"),
    ("web view created", lambda k: k == "vue web créée"),
    ("web process exec'd (seen from outside)", lambda k: k == "exec du processus web"),
    ("web process given its parameters", lambda k: k == "processus web paramétré"),
    ("page's address asked for", lambda k: k == "adresse demandée"),
    ("GTK window ready (hidden)", lambda k: k == "fenêtre GTK prête"),
    ("window and web view created", lambda k: k == "fenêtre créée"),
    ("program's set-up done", lambda k: k == "mise en place faite"),
    ("page load started (web process up)", lambda k: k == "chargement commencé"),
    ("index.html asked for", lambda k: k == "page demande /index.html"),
    ("main script asked for", lambda k: k.startswith("page demande /assets/index-") and k.endswith(".js")),
    ("first page call received", lambda k: k.startswith("commande ") and k.endswith(" reçue")),
    ("page load finished", lambda k: k == "chargement fini"),
    ("window shown", lambda k: k == "fenêtre montrée"),
]
failed = False
for name, prog in programs:
    runs_of = shown[name]
    times = [r[0] for r in runs_of if r[0] is not None]
    label = f"{name} ({prog})" if len(programs) > 1 else ""
    if not times:
        print(f"window start-up {label}: the first screen was never reported; output of the last run:\n" + runs_of[-1][3][-2000:])
        failed = True
        continue
    page = [r[1] for r in runs_of if r[1] is not None]
    print(f"window start-up {label}(median of {len(times)}, {load_text}): first screen ({runs_of[-1][2]}) drawn "
          f"{statistics.median(times)*1000:.0f} ms after exec (target < 1000 ms; min {min(times)*1000:.0f}, max {max(times)*1000:.0f}), "
          f"of which the page {statistics.median(page)*1000:.0f} ms from the start of its load; bare process start {bare_s*1000:.1f} ms")
    print("  breakdown (median ms after exec):")
    for step, f in steps:
        v = at(runs_of, f)
        print(f"    {step:<48} {'-' if v is None else f'{v:7.0f}'}")
    print(f"    {'first screen line read':<48} {statistics.median(times)*1000:7.0f}")
    last = runs_of[-1][5]
    if last:
        print("  the page's calls and the files it asks for before its first screen (last run, ms after exec):")
        for t, step in last:
            print(f"    {t:7.0f}  {step.removeprefix('commande ')}")
if len(programs) > 1 and all(any(r[0] for r in shown[n]) for n, _ in programs):
    pairs = [(a[0], b[0]) for a, b in zip(shown["baseline"], shown["this build"]) if a[0] and b[0]]
    gain = statistics.median(a - b for a, b in pairs) * 1000
    print(f"window start-up, this build against the baseline ({len(pairs)} alternating pairs, {load_text}): "
          f"first screen {gain:+.0f} ms earlier (median of the pairs' differences)")
    # The page's own share (from the start of its load to its first screen), pair by pair: the
    # program's start before the page varies more with the load than the page itself.
    page_pairs = [(a[1], b[1]) for a, b in zip(shown["baseline"], shown["this build"]) if a[1] and b[1]]
    if page_pairs:
        page_gain = statistics.median(a - b for a, b in page_pairs) * 1000
        print(f"  of which the page's share: {page_gain:+.0f} ms earlier (median of {len(page_pairs)} pairs' differences; "
              f"baseline {statistics.median(a for a, _ in page_pairs)*1000:.0f} ms, this build {statistics.median(b for _, b in page_pairs)*1000:.0f} ms)")
sys.exit(1 if failed else 0)
PY
# A desktop session has its message bus: without one, GTK and WebKit start a bus of their own on
# each run (dbus-launch), which a teacher's start does not pay.
BUS=()
[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null && BUS=(dbus-run-session --)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${BUS[@]}" python3 "$SCRIPT" "$PROGRAM"
else
  "${BUS[@]}" python3 "$SCRIPT" "$PROGRAM"
fi
