#!/usr/bin/env bash
# The manual page documents every option the program accepts and names the
# program's version, and groff reads it without a warning.
# Usage: manual_page_test.sh PROGRAM MANUAL_PAGE
set -uo pipefail
program=$1
page=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Options as .TP entries of the OPTIONS section, in roff source ("\-" is "-").
documented=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' |
  sed 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)

# The console command's options from its help, the window's from the usage
# that its parser prints on an unknown argument (the parser runs before any
# display is needed).
help=$("$program" --help) || fail "--help failed"
window_usage=$(DISPLAY="" "$program" --gui-smoke-test --no-such-option 2>&1)
offered=$(printf '%s\n%s\n' "$help" "$window_usage" | grep -oE '(^|[ [,])--?[a-z][a-z-]*' |
  tr -d ' [,' | grep -v -- '--no-such-option' | sort -u)

[ -n "$offered" ] || fail "no options found in the program's help"
for option in $offered; do
  grep -qxF -- "$option" <<<"$documented" || fail "option $option is missing from $page"
done
for option in $documented; do
  grep -qxF -- "$option" <<<"$offered" || fail "$page documents $option, which the program lacks"
done
for window_option in --gui-smoke-test --folder --smoke-report; do
  grep -qxF -- "$window_option" <<<"$offered" ||
    fail "the window's usage no longer shows $window_option"
done

# The page's header carries the version that --version prints.
version=$("$program" --version | awk '{print $NF}')
grep -qE "^\.TH ORBILANE 1 \"[0-9-]+\" \"Orbilane $version\"" "$page" ||
  fail "the .TH line does not name version $version"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "section $section is missing"
done
grep -q 'TYCHO_EXE' <(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page") ||
  fail "TYCHO_EXE is not in ENVIRONMENT"

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "manual page: $(wc -w <<<"$documented") options match the program"
