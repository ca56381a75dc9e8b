#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix: the Linux layout, the
# icons at their sizes, and the installed program finding its resources and
# its window module, which its console command does not load.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source_dir=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }

expected=(
  bin/orbilane
  lib/orbilane/liborbilane_gui.so
  share/orbilane/web_template/index.html
  share/orbilane/web_template/styles.css
  share/orbilane/web_template/app.js
  share/orbilane/assets/logo.svg
  share/orbilane/assets/logo.png
  share/orbilane/assets/logo-92.png
  share/orbilane/assets/versionen.txt
  share/man/man1/orbilane.1.gz
  share/applications/orbilane.desktop
  share/icons/hicolor/scalable/apps/orbilane.svg
  share/bash-completion/completions/orbilane
  share/doc/orbilane/LICENSE
  share/doc/orbilane/THIRD_PARTY_NOTICES.md
  share/doc/orbilane/CHANGELOG.md
)
for size in 16 32 48 64 128 256; do
  expected+=("share/orbilane/assets/icons/orbilane-${size}.png")
  expected+=("share/icons/hicolor/${size}x${size}/apps/orbilane.png")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
# Nothing else: no resource folder left in bin/, no stray files.
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
  comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"
[ -x "$prefix/bin/orbilane" ] || fail "bin/orbilane is not executable"

# Each PNG is as large as the folder it lies in says (width and height are
# the big-endian words at bytes 16 and 20 of the header).
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/orbilane.png"
  [ -f "$png" ] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width x $height" = "$size x $size" ] || fail "icon ${size}x${size} is $width x $height"
done

# The desktop entry is valid and points at what was installed.
entry="$prefix/share/applications/orbilane.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate --no-hints "$entry" || fail "desktop-file-validate rejects the entry"
  exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$prefix/bin/$exec_command" ] || fail "Exec=$exec_command is not an installed program"
  for size in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
      fail "Icon=$icon has no ${size}x${size} icon"
  done
fi

gzip -t "$prefix/share/man/man1/orbilane.1.gz" || fail "the manual page is not valid gzip"

# The installed program finds its resources under share/orbilane.
out="$prefix/run"
if "$prefix/bin/orbilane" "$source_dir/examples" --output-dir "$out" --quiet; then
  [ -f "$out/known_objects.html" ] || fail "no page written"
  history_start=$(sed -n 2p "$source_dir/assets/versionen.txt" | cut -c1-30)
  grep -qF "$history_start" "$out/known_objects.html" 2>/dev/null ||
    fail "the page lacks the version history"
else
  fail "the installed program failed on the example folder"
fi

# The window's parser lives in the module: its usage on an unknown option
# shows that the installed program loaded it.
usage=$(DISPLAY="" "$prefix/bin/orbilane" --gui-smoke-test --no-such-option 2>&1)
grep -qF -- '[--smoke-report REPORT]' <<<"$usage" ||
  fail "the installed program did not load its window module: $usage"

# The console command loads none of the window's libraries.
window_libraries=$(LD_DEBUG=libs "$prefix/bin/orbilane" --version 2>&1 >/dev/null |
  grep -oE 'calling init: [^ ]*lib(tk|tcl|X11)[^ ]*' | sort -u)
[ -z "$window_libraries" ] || fail "--version loads the window's libraries: $window_libraries"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "install tree: ${#expected[@]} files in place; the installed program ran"
