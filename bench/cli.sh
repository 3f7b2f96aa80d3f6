#!/usr/bin/env bash
# Median wall time of `zelvanctl version` and `zelvanctl --help` over many runs, next to the
# cost of starting /bin/true the same way, so the tool's own share can be read off a busy machine;
# the CPU time (user + system) of the child is printed too, being far less sensitive to load.
# Usage: bench/cli.sh [path/to/zelvanctl] [runs]   (default: build/zelvanctl, 301 runs)
set -euo pipefail
bin=${1:-build/zelvanctl}
runs=${2:-301}
[ -x "$bin" ] || { echo "cli.sh: no executable at $bin" >&2; exit 1; }
python3 - "$bin" "$runs" <<'PY'
import os, statistics, sys, time
binary, runs = sys.argv[1], int(sys.argv[2])
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

def median_ms(argv):
    """Median wall time and median CPU time (user + system) of the child, in ms."""
    wall, cpu = [], []
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall.append(time.perf_counter() - start)
        cpu.append(usage.ru_utime + usage.ru_stime)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"cli.sh: {' '.join(argv)} failed")
    return statistics.median(wall) * 1e3, statistics.median(cpu) * 1e3

base, base_cpu = median_ms(["/bin/true"])
print(f"/bin/true           wall median {base:.2f} ms  cpu median {base_cpu:.2f} ms  ({runs} runs)")
for args in (["version"], ["--help"]):
    m, c = median_ms([binary, *args])
    print(f"zelvanctl {' '.join(args):<9} wall median {m:.2f} ms  cpu median {c:.2f} ms  "
          f"(wall above /bin/true: {m - base:.2f} ms)")
PY
