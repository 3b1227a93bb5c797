"""Peak resident memory of a command with every process it starts.

    proctree_rss.py [--interval SECONDS] [--stdout FILE] [--stderr FILE] -- COMMAND...

Starts COMMAND and every INTERVAL (0.05 s) sums the resident set sizes of
all processes below this one. It makes itself the subreaper of what it starts,
so helpers that detach by forking twice (Chromium's crash handler does) stay
below it and are counted too. Prints "peak-MB wall-seconds exit-code
processes-at-peak" when the command ends; the command's own output goes to the named files (default:
discarded)."""
import argparse
import ctypes
import os
import subprocess
import sys
import time

PAGE = os.sysconf("SC_PAGE_SIZE")
PR_SET_CHILD_SUBREAPER = 36


def snapshot():
    """pid -> (parent pid, resident bytes) of every process now."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: fields follow the last ")".
        fields = stat[stat.rfind(b")") + 2:].split()
        # After the name: state, ppid, ...; rss is the 22nd, in pages.
        table[int(name)] = (int(fields[1]), int(fields[21]) * PAGE)
    return table


def tree_rss(root):
    """Summed resident bytes of the processes below root, and their number."""
    table = snapshot()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    total = count = 0
    stack = list(children.get(root, ()))
    while stack:
        pid = stack.pop()
        total += table[pid][1]
        count += 1
        stack.extend(children.get(pid, ()))
    return total, count


def reap():
    """Collects the detached helpers that ended under us; the rest end on their own."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--stdout", default=os.devnull)
    parser.add_argument("--stderr", default=os.devnull)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become a subreaper; detached helpers go uncounted", file=sys.stderr)
    me = os.getpid()
    peak = processes = 0
    with open(args.stdout, "wb") as out, open(args.stderr, "wb") as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=out, stderr=err)
        while True:
            done = child.poll() is not None
            total, count = tree_rss(me)
            if total > peak:
                peak, processes = total, count
            if done:
                break
            time.sleep(args.interval)
        wall = time.perf_counter() - start
    reap()
    print(f"{peak / 1048576:.1f} {wall:.3f} {child.returncode} {processes}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
