#!/usr/bin/env bash
# Regenerates the expected streams of every corpus case with the reference renderer.
# Usage: regen.sh REFERENCE_RENDER_BINARY   (the tests themselves never run it)
set -euo pipefail
ref=${1:?reference renderer}
cd "$(dirname "$0")"
for case in */; do
  case=${case%/}
  rm -rf "$case/expected"
  mkdir -p "$case/expected"
  while IFS=$'\t' read -r name args; do
    [ -z "$name" ] && continue
    # shellcheck disable=SC2086
    if ZELREF_CONTEXT=ctx "$ref" -C "$case" $args >"$case/expected/$name.out" 2>"$case/expected/$name.stderr"; then
      rm "$case/expected/$name.stderr"
    else
      # The message runs from "Error: " to the end, line feeds included, less the last one.
      python3 -c 'import sys; t = open(sys.argv[1]).read(); i = t.index("Error: "); sys.stdout.write(t[i + 7:-1])' \
        "$case/expected/$name.stderr" >"$case/expected/$name.err"
      rm "$case/expected/$name.stderr" "$case/expected/$name.out"
    fi
  done <"$case/runs.txt"
done
# zelvanctl also says why a file named in a template cannot be read, and what an operator
# needs to mend a missing one; the reference does not.
sed -i 's|unable to load file for secret: no/such/file$|\n\|\n\|\nno such file: no/such/file (relative paths are read from the working directory): unable to load file for secret: open no/such/file: no such file or directory|' \
  failures/expected/loadfile-missing.err
# zelvanctl lists the environments that the configuration has.
sed -i 's|^\(Prod env is not part of the setup\)$|\1 (environments in the configuration: prod, test)|' failures/expected/env-miss.err
sed -i 's|^\(Test env is not part of the setup\)$|\1 (environments in the configuration: prod, test, staging-env-with-a-long-name)|' \
  functions/expected/components-env-miss.err
