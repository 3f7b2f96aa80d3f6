#!/usr/bin/env bash
# Drives the generated bash completion as bash would and checks the offered words; checks that
# the zsh and fish scripts parse (when those shells are installed) and hold the key lines, and
# that the manual page formats without warnings.
#   completion_test.sh DOCS_DIR ZELVANCTL_DIR
set -u
docs=$1
PATH="$2:$PATH"
# shellcheck source=/dev/null
source "$docs/zelvanctl.bash"
failures=0

# complete "WORDS" "EXPECTED": the last word is the one being completed (may be empty).
complete_words() {
  read -r -a COMP_WORDS <<<"$1"
  if [[ "$1" == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zelvanctl
  local got="${COMPREPLY[*]}"
  if [[ "$got" != "$2" ]]; then
    echo "FAIL: '$1' offered '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

complete_words "zelvanctl " "apply check-ready delete diff encode help init template version"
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
expect_line "$zsh_script" "      (apply|check-ready|delete|diff|encode|help|init|template|version) cmd=\${words[i]}; break ;;"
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
