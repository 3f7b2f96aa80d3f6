#!/usr/bin/env bash
# Drives the generated bash completion as bash would and checks the offered words; checks that
# the manual page formats without warnings.
#   completion_test.sh COMPLETION_SCRIPT MAN_PAGE
set -u
# shellcheck source=/dev/null
source "$1"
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
complete_words "zelvanctl apply -s " "virtualhosts"
complete_words "zelvanctl apply --org --da" "--datastore"          # apply's --org is a switch
complete_words "zelvanctl encode --org " ""                        # encode's --org takes a name
complete_words "zelvanctl delete --al" "--all --all-envs"
complete_words "zelvanctl init --al" "--all-envs"
complete_words "zelvanctl check-ready --fo" ""                     # --format is hidden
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
complete_words "zelvanctl template -s " "virtualhosts"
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

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$2" 2>&1)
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
