#!/usr/bin/env bash
# Every include of a project header points down the layers: a library's
# code includes its own headers and those of the libraries below it, never
# one above it or beside it (the console command and the window know nothing
# of each other).
# Usage: layering_test.sh SOURCE_ROOT
set -uo pipefail
root=$1

# The libraries from the bottom up; each may use every one before it, except
# the pairs named in `apart`.
# text and storage lie below the analysis, the exports above it.
layers=(base text storage analysis export tycho usecase cli gui app)
declare -A apart=([cli:gui]=1 [gui:cli]=1)

failures=0
declare -A rank owner
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
  for header in "$root/${layers[$i]}"/include/orbilane/*.hpp; do
    [ -e "$header" ] || continue
    name=orbilane/${header##*/}
    # The libraries share one include folder name, so one name, one owner.
    if [ -n "${owner[$name]:-}" ]; then
      echo "FAIL: $name is a header of both ${owner[$name]} and ${layers[$i]}" >&2
      failures=$((failures + 1))
    fi
    owner[$name]=${layers[$i]}
  done
done
# Headers that the build writes.
owner[orbilane/version.hpp]=base

for library in "${layers[@]}"; do
  while IFS= read -r -d '' file; do
    while IFS= read -r header; do
      used=${owner[$header]:-}
      if [ -z "$used" ]; then
        echo "FAIL: ${file#"$root/"} includes $header, which no library owns" >&2
        failures=$((failures + 1))
      elif ((rank[$used] > rank[$library])) || [ -n "${apart[$library:$used]:-}" ]; then
        echo "FAIL: ${file#"$root/"} ($library) includes $header of $used" >&2
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(orbilane\/[^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$library" \( -name '*.cpp' -o -name '*.hpp' \) -print0)
done
[ "$failures" -eq 0 ] || exit 1
echo "layering: every project include points down"
