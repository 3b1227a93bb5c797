"""Start-up of the program beside a bare one-view program, from outside.

    startup_probe.py ROUNDS PROGRAM BARE

Starts PROGRAM with GLW_REPORT_START set; it prints the moment its start page
completed and that page's path. BARE is then given the same page. Rounds take
turns, ours then the peer. The data folder (XDG_DATA_HOME, when set) is
emptied after every start. For each start: seconds from just before the process
was started to the moment it printed (both on the monotonic clock), and the
resident memory of all its processes, helpers included, right then. Prints
"ours-s peer-s ours-MB peer-MB ours-processes peer-processes", medians."""
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proctree_rss import PR_SET_CHILD_SUBREAPER, reap, tree_rss  # noqa: E402


def settle(me, limit=20.0):
    """Waits until every process of the last start has ended."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        reap()
        if tree_rss(me)[1] == 0:
            return
        time.sleep(0.05)
    print("processes of an earlier start are still running", file=sys.stderr)


def measure(command, env, me):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    line = child.stdout.readline().split()
    if not line:
        child.wait()
        raise SystemExit(f"{command[0]} ended without showing its page (exit {child.returncode})")
    seconds = float(line[0]) - start
    # What the processes hold once the page is shown (they may still be settling).
    rss, count = tree_rss(me)
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    settle(me)
    # A start killed leaves its journal behind; a user's next start would not find one.
    if os.environ.get("XDG_DATA_HOME"):
        shutil.rmtree(os.environ["XDG_DATA_HOME"], ignore_errors=True)
    return seconds, rss / 1048576, count, line[1:]


def main():
    rounds, program, bare = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    me = os.getpid()
    env = dict(os.environ, GLW_REPORT_START="1")
    # As the program itself does: the engine's sandbox cannot start as root.
    if os.geteuid() == 0:
        env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
    # A first start of each, not counted: disk caches and the start page itself.
    _, _, _, rest = measure([program], env, me)
    if not rest:
        raise SystemExit("the program did not name its start page")
    page = " ".join(rest)
    measure([bare, page], env, me)
    ours, peer = [], []
    for _ in range(rounds):
        ours.append(measure([program], env, me)[:3])
        peer.append(measure([bare, page], env, me)[:3])
    med = lambda rows, i: statistics.median(r[i] for r in rows)
    print(f"{med(ours, 0):.4f} {med(peer, 0):.4f} {med(ours, 1):.1f} {med(peer, 1):.1f} "
          f"{med(ours, 2):.0f} {med(peer, 2):.0f}")


if __name__ == "__main__":
    main()
