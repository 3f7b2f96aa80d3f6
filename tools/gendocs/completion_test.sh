#!/usr/bin/env bash
# Drives the generated bash completion as bash would and checks the offered words; checks that
# the zsh and fish scripts parse (when those shells are installed) and hold the key lines, and
# that the manual page formats without warnings.
#   completion_test.sh DOCS_DIR ZELVANCTL_DIR
# shellcheck disable=SC2016 # names and script lines are written as they stand, unexpanded
set -u
docs=$1
PATH="$2:$PATH"
# shellcheck source=/dev/null
source "$docs/zelvanctl.bash"
failures=0

# Completes the line WORDS as bash would: the last word is the one being completed (may be
# empty). Words are split at blanks only, and taken as typed.
run_completion() {
  read -r -a COMP_WORDS <<<"$1"
  if [[ "$1" == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zelvanctl
}

# complete "WORDS" "EXPECTED": the offered words, joined by blanks.
complete_words() {
  run_completion "$1"
  local got="${COMPREPLY[*]}"
  if [[ "$got" != "$2" ]]; then
    echo "FAIL: '$1' offered '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

complete_words "zelvanctl " "apply check-ready delete diff encode help history init rollback schema status template version"
complete_words "zelvanctl ch" "check-ready"
complete_words "zelvanctl --verbose ap" "apply"
complete_words "zelvanctl apply --dry-run " "none client server"
complete_words "zelvanctl apply --dry-run s" "server"
complete_words "zelvanctl apply --org --da" "--datastore"          # apply's --org is a switch
complete_words "zelvanctl encode --org " ""                        # encode's --org takes a name
complete_words "zelvanctl delete --al" "--all --all-envs"
complete_words "zelvanctl init --al" "--all-envs"
complete_words "zelvanctl check-ready --fo" "--format"
complete_words "zelvanctl check-ready --format " "junit"
complete_words "zelvanctl check-ready --ou" "--output"
complete_words "zelvanctl check-ready --output " ""                # a file name, free text
complete_words "zelvanctl check-ready --w" "--wait"
complete_words "zelvanctl check-ready --timeout " ""              # a duration, free text
complete_words "zelvanctl help d" "delete diff"
complete_words "zelvanctl --print" "--print-yaml"
complete_words "zelvanctl te" "template"
complete_words "zelvanctl sc" "schema"
complete_words "zelvanctl template --o" "--org --output-dir"     # template's --org is a switch, as apply's
complete_words "zelvanctl template --org --ma" "--mask-secrets"
complete_words "zelvanctl template --in" "--init"
complete_words "zelvanctl template --cl" "--cluster-name"
complete_words "zelvanctl template --al" "--all --all-envs"
complete_words "zelvanctl template --fo" "--force"
complete_words "zelvanctl template --output-dir " ""              # a directory name, free text
complete_words "zelvanctl apply --ou" ""                           # template's own flags stay its own
complete_words "zelvanctl diff --in" "--init"
complete_words "zelvanctl diff --org --da" "--datastore"            # diff's --org is a switch, as apply's
complete_words "zelvanctl --kubec" "--kubeconfig"
complete_words "zelvanctl check-ready --con" "--context"
complete_words "zelvanctl apply --context " ""                     # a free name

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/overrides.yaml"
(cd "$dir" && complete_words "zelvanctl apply -f over" "overrides.yaml") || failures=$((failures + 1))
(cd "$dir" && complete_words "zelvanctl diff --kubeconfig over" "overrides.yaml") || failures=$((failures + 1))

# Environment and settings names come from the configuration and the templates of the working
# directory; -f on the line chooses the overrides that add environments.
mkdir -p "$dir/config" "$dir/templates"
printf 'envs:\n  - name: test\n  - name: prod\n' >"$dir/config/values.yaml"
printf 'envs:\n  - name: test\n  - name: prod\n  - name: staging\n' >"$dir/more.yaml"
for t in zelvan-virtualhosts zelvan-datastore zelvan-runtime-init; do touch "$dir/templates/$t.yaml"; done
(
  cd "$dir" || exit 1
  complete_words "zelvanctl apply --env " "test prod"
  complete_words "zelvanctl apply --env p" "prod"
  complete_words "zelvanctl --env " "test prod"
  complete_words "zelvanctl delete -f more.yaml --env " "test prod staging"
  complete_words "zelvanctl encode --env " "test prod"
  complete_words "zelvanctl apply -f nosuch.yaml --env " ""         # an unreadable file: no names
  complete_words "zelvanctl apply --settings " "datastore runtime-init virtualhosts"
  complete_words "zelvanctl template -s v" "virtualhosts"
  exit "$failures"
) || failures=$((failures + 1))

# offers "WORDS" ENTRY...: the offered words are exactly the entries, in order, each as bash
# inserts it on the line.
offers() {
  local line=$1
  shift
  run_completion "$line"
  local got want
  got=$(printf '[%s]' "${COMPREPLY[@]}")
  want=$(printf '[%s]' "$@")
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: '$line' offered $got, expected $want"
    failures=$((failures + 1))
  fi
}

# Environment names come from an operator's files (-f, or the overrides.yaml of a cloned
# repository), so they are data: each is offered as written and inserted quoted, and nothing in
# one is run or expanded. A marker file shows a command that ran; the glob would otherwise
# offer the directory's files. Each name stands beside the word bash inserts for it.
hostile=(
  'x$(touch pwned)' 'x\$\(touch\ pwned\)'
  'y`touch pwned`'  'y\`touch\ pwned\`'
  'a b'             'a\ b'
  '$HOME'           '\$HOME'
  '*'               '\*'
)
repo="$dir/repo"
mkdir -p "$repo/config"
printf '{}\n' >"$repo/config/values.yaml"
{
  echo "envs:"
  for ((i = 0; i < ${#hostile[@]}; i += 2)); do echo "  - name: '${hostile[i]}'"; done
  # A line break or tab in a name would make two words, or a word and a description.
  printf '  - name: "two\\nlines"\n  - name: "tab\\there"\n'
} >"$dir/hostile.yaml"
cp "$dir/hostile.yaml" "$repo/overrides.yaml"
inserted=()
for ((i = 1; i < ${#hostile[@]}; i += 2)); do inserted+=("${hostile[i]}"); done
for line in "zelvanctl apply -f $dir/hostile.yaml --env" "zelvanctl apply --env" "zelvanctl --env"; do
  (
    cd "$repo" || exit 1
    offers "$line " "${inserted[@]}"
    offers "$line x" 'x\$\(touch\ pwned\)'
    offers "$line y" 'y\`touch\ pwned\`'
    offers "$line a" 'a\ b'
    offers "$line \$" '\$HOME'
    offers "$line \\\$H" '\$HOME'                 # the prefix typed quoted
    offers "$line *" '\*'
    offers "$line t"                              # no name split at its tab or line break
    offers "$line z"
    exit "$failures"
  ) || failures=$((failures + 1))
done
for marker in "$repo/pwned" "$dir/pwned" pwned; do
  if [[ -e "$marker" ]]; then
    echo "FAIL: completing a name ran a command: $marker exists"
    rm -f "$marker"
    failures=$((failures + 1))
  fi
done
names=$(cd "$repo" && zelvanctl __complete envs -- apply 2>/dev/null)
want=$(printf '%s\n' 'x$(touch pwned)' 'y`touch pwned`' 'a b' '$HOME' '*')
if [[ "$names" != "$want" ]]; then
  echo "FAIL: __complete envs printed:"
  echo "$names"
  failures=$((failures + 1))
fi

# Settings names come from the templates of the home directory that --home on the line, else
# ZELVANCTL_HOME, chooses; the working directory ($dir/repo) has none.
home="$dir/home" elsewhere="$dir/elsewhere"
mkdir -p "$home/templates" "$elsewhere/templates"
touch "$home/templates/zelvan-athome.yaml" "$elsewhere/templates/zelvan-elsewhere.yaml"
settings_cases=(
  # ZELVANCTL_HOME | words typed                                 | offered
  "|zelvanctl --home $home apply --settings |athome"
  "|zelvanctl apply --home $home -s a|athome"
  "$home|zelvanctl apply --settings |athome"
  "$elsewhere|zelvanctl --home $home template --settings |athome"   # the flag wins
  "$elsewhere|zelvanctl apply --settings |elsewhere"
)
for c in "${settings_cases[@]}"; do
  IFS='|' read -r env_home line want <<<"$c"
  (
    cd "$repo" || exit 1
    if [[ -n "$env_home" ]]; then export ZELVANCTL_HOME="$env_home"; else unset ZELVANCTL_HOME; fi
    complete_words "$line" "$want"
    exit "$failures"
  ) || failures=$((failures + 1))
done
for c in "--home $home|" "|$home"; do
  IFS='|' read -r flag env_home <<<"$c"
  # shellcheck disable=SC2086 # the flag and its value are two words
  got=$(cd "$repo" && ZELVANCTL_HOME="$env_home" zelvanctl __complete settings -- $flag 2>/dev/null)
  if [[ "$got" != athome ]]; then
    echo "FAIL: __complete settings with '$flag' and ZELVANCTL_HOME='$env_home' printed '$got', expected 'athome'"
    failures=$((failures + 1))
  fi
done

# zsh and fish: the same table, the same helper.
zsh_script="$docs/_zelvanctl" fish_script="$docs/zelvanctl.fish"
for shell in zsh fish; do
  script="${shell}_script"
  if command -v "$shell" >/dev/null && ! "$shell" -n "${!script}"; then
    echo "FAIL: $shell does not parse ${!script}"
    failures=$((failures + 1))
  fi
done
expect_line() {
  if ! grep -qxF -- "$2" "$1"; then
    echo "FAIL: $1 lacks the line: $2"
    failures=$((failures + 1))
  fi
}
expect_line "$zsh_script" "#compdef zelvanctl"
expect_line "$zsh_script" "      (apply|check-ready|delete|diff|encode|help|history|init|rollback|schema|status|template|version) cmd=\${words[i]}; break ;;"
expect_line "$zsh_script" '        (--env) names=(${(f)"$(${words[1]} __complete envs -- "${(@)words[2,CURRENT-1]}" 2>/dev/null)"}); compadd -a names; return ;;'
expect_line "$zsh_script" "        (--format) compadd -- junit; return ;;"
expect_line "$zsh_script" "        (--file-override-config|-f) _files; return ;;"
expect_line "$fish_script" "complete -c zelvanctl -n 'not __zelvanctl_command' -a check-ready -d 'Check the readiness status of Zelvan Orvane'"
expect_line "$fish_script" "complete -c zelvanctl -n '__zelvanctl_in check-ready' -l format -x -a 'junit' -d 'report format: junit writes a JUnit-style XML report instead of the console message'"
expect_line "$fish_script" "complete -c zelvanctl -n '__zelvanctl_in apply' -l org -d 'This flag will apply configuration to org scope components like zelvan-connect-agent, zelvan-mart and zelvan-watcher'"
if ! grep -q -- "-l format" "$fish_script" || ! grep -qE -- "^ *compadd -- .*--format( |$)" "$zsh_script"; then
  echo "FAIL: a shell does not offer --format"
  failures=$((failures + 1))
fi

# Neither script evaluates the names it reads: no eval, no zsh (e) flag; zsh splits the
# helper's lines into an array for compadd, which quotes each for the line, and fish takes the
# lines of a command substitution as they are. Where a shell is installed, its helper arm runs
# against the hostile names (zsh's compadd stands in for the completion system's).
if grep -nw eval "$zsh_script" "$fish_script" || grep -nE '\$\{\([^)]*e[^)]*\)' "$zsh_script"; then
  echo "FAIL: a completion script evaluates text"
  failures=$((failures + 1))
fi
expect_line "$fish_script" "complete -c zelvanctl -n '__zelvanctl_in apply' -l env -x -a '(__zelvanctl_names envs)' -d 'Zelvan environment name. This flag will apply configuration to env scope components like zelvan-runtime, zelvan-synchronizer and zelvan-udca'"
expect_line "$fish_script" '    $w[1] __complete $argv[1] -- $w[2..-1] 2>/dev/null'
raw_names=$(for ((i = 0; i < ${#hostile[@]}; i += 2)); do echo "${hostile[i]}"; done)
if command -v zsh >/dev/null; then
  got=$(cd "$repo" && zsh -f -c '
    compdef() { :; }
    compadd() { [[ $1 == -a ]] && print -rl -- "${(@P)2}"; }
    source "$1"
    words=(zelvanctl apply --env "")
    CURRENT=4
    _zelvanctl' zsh "$zsh_script" 2>&1)
  if [[ "$got" != "$raw_names" || -e "$repo/pwned" ]]; then
    echo "FAIL: zsh offered, for --env:"
    echo "$got"
    failures=$((failures + 1))
  fi
fi
if command -v fish >/dev/null; then
  # fish lists each candidate as it stands, then a tab and the flag's description.
  got=$(cd "$repo" && script="$fish_script" fish --no-config -c 'source $script; complete -C "zelvanctl apply --env "' 2>&1 |
    cut -f1 | sort)
  if [[ "$got" != "$(sort <<<"$raw_names")" || -e "$repo/pwned" ]]; then
    echo "FAIL: fish offered, for --env:"
    echo "$got"
    failures=$((failures + 1))
  fi
fi

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$docs/zelvanctl.1" 2>&1)
  if [[ -n "$warnings" ]]; then
    echo "FAIL: the manual page does not format cleanly:"
    echo "$warnings"
    failures=$((failures + 1))
  fi
fi

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "completion and manual page: ok"
