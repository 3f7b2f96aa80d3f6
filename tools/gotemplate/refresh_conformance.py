#!/usr/bin/env python3
"""Fills in the expected results of the template conformance table.

usage: refresh_conformance.py RENDERER TABLE.json

RENDERER is a program taking `--template FILE --data-json FILE` that renders with Go's own
text/template; for every case of the table (name, template, data) it records the output, or
the error message when the renderer fails ("Error: " removed), and rewrites the table.
An output that is not UTF-8 is kept as hexadecimal digits under "output_hex".
The template is written to a file named t.tmpl, so messages name the template "t.tmpl".
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    renderer, table = sys.argv[1], sys.argv[2]
    with open(table, encoding="utf-8") as f:
        cases = json.load(f)
    with tempfile.TemporaryDirectory() as d:
        tpath, dpath = os.path.join(d, "t.tmpl"), os.path.join(d, "data.json")
        for case in cases:
            with open(tpath, "w", encoding="utf-8") as f:
                f.write(case["template"])
            with open(dpath, "w", encoding="utf-8") as f:
                json.dump(case["data"], f)
            p = subprocess.run([renderer, "--template", tpath, "--data-json", dpath], capture_output=True)
            for key in ("output", "output_hex", "error"):
                case.pop(key, None)
            if p.returncode == 0:
                try:
                    case["output"] = p.stdout.decode("utf-8")
                except UnicodeDecodeError:
                    # JSON holds only UTF-8 text; other bytes are kept as hexadecimal.
                    case["output_hex"] = p.stdout.hex()
            else:
                err = p.stderr.decode("utf-8", "surrogateescape").rstrip("\n")
                case["error"] = err[len("Error: "):] if err.startswith("Error: ") else err
    with open(table, "w", encoding="utf-8") as f:
        json.dump(cases, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
