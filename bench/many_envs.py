#!/usr/bin/env python3
"""Writes the example overrides file with its environments replaced by N of the same shape.

    python3 bench/many_envs.py EXAMPLE_OVERRIDES OUT [N]     (N defaults to 100)
"""
import sys


def main(src, dst, count):
    lines = open(src, encoding="utf-8").read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("envs:"))
    end = next(i for i in range(start + 1, len(lines)) if lines[i] and not lines[i].startswith((" ", "#")))
    envs = ["envs:"]
    for n in range(count):
        envs += [f"  - name: env-{n:03d}",
                 "    serviceAccountPaths:",
                 "      runtime: examples/secrets/example-service-account.json",
                 "      synchronizer: examples/secrets/example-service-account.json",
                 "      udca: examples/secrets/example-service-account.json",
                 "    kmsEncryptionKey: YjA4NDRiMjg5ODk1MmM0MTA3NWZmNzFmZjkxZDAxNjY=",
                 "    kvmEncryptionKey: ZWNkZDQ4ZWE5ZDM4ZmU3Yzk5ZGQ2Mzg1M2FiNWI5N2Q=",
                 "    cacheEncryptionKey: NDk1NTg1OThkNmFjZjRkNGY3M2E3Zjc0OTA3Zjk2OGE=",
                 f"    pollInterval: {n + 1}", ""]
    with open(dst, "w", encoding="utf-8") as f:
        f.write("\n".join(lines[:start] + envs + lines[end:]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 100)
