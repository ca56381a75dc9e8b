#!/usr/bin/env bash
# Runs the bash completion the way bash does (COMP_WORDS, COMP_CWORD, the
# function that `complete -p` names) over a table of command lines in a
# scratch folder, and checks that it offers every option of the help.
# Usage: completion_test.sh PROGRAM COMPLETION_SCRIPT
set -uo pipefail
program=$(realpath "$1")
script=$(realpath "$2")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$script"
registration=$(complete -p orbilane 2>/dev/null) || { echo "FAIL: no completion for orbilane" >&2; exit 1; }
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$registration")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p field42 field43 "with space" results
touch field.csv notes.txt

# Completes the words of a command line; the last word is the one completed.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" orbilane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

check() {
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$expected" ] || fail "'$*': expected '$expected', got '$got'"
}

# expected (sorted, space-joined)        command line
check "--output-dir"                      orbilane --out
check "--tycho-maximized --tycho-path --tycho-timeout" orbilane --tycho
check "csv json ods txt xls xml"          orbilane --formats ""
check "xls xml"                           orbilane field42 --formats json x
check "--quiet"                           orbilane --formats json --q
check "field42 field43 results with space" orbilane ""
check "field42 field43"                   orbilane --quiet fie
check "field42 field43 results with space" orbilane field42 --output-dir ""
check "results"                           orbilane field42 --output-dir = r
check "field42 field43"                   orbilane --gui-smoke-test --folder "fi"
check "field.csv field42 field43"         orbilane field42 --input "fi"
check ""                                  orbilane field42 --limit-magnitude ""
check ""                                  orbilane field42 --tycho-timeout ""
# After --formats an option ends the list; after -- everything is the folder.
check "field42 field43 results with space" orbilane --formats json --quiet ""
check ""                                  orbilane -- --q

# Every option of the help is offered.
offered=$(complete_line orbilane -)
help_options=$("$program" --help | grep -oE '(^|[ [,])--[a-z][a-z-]*' | tr -d ' [,' | sort -u)
[ -n "$help_options" ] || fail "no options in the help of $program"
for option in $help_options; do
  tr ' ' '\n' <<<"$offered" | grep -qxF -- "$option" || fail "completion does not offer $option"
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "completion: all cases pass"
