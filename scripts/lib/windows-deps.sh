# shellcheck shell=bash
# Cross-builds the libraries that the Windows build needs and Debian does not
# ship for MinGW-w64: Tcl/Tk 8.6, ICU's common library and minizip, from the
# sources of Debian's own packages of the same versions as the Linux build.
# zlib (libz-mingw-w64-dev) and {fmt} (header-only, libfmt-dev) come as they
# are. The result is kept in a cache outside the checkout, keyed by the
# package versions and the build steps below, so other clones and later runs
# reuse it.
# Sourced, not run; needs scripts/lib/common.sh first.

ORBILANE_WINDOWS_HOST=x86_64-w64-mingw32
# The POSIX thread model: the win32 one lacks std::mutex, which ICU needs.
ORBILANE_WINDOWS_CC=x86_64-w64-mingw32-gcc-posix
ORBILANE_WINDOWS_CXX=x86_64-w64-mingw32-g++-posix

# The source package and version behind an installed binary package.
orbilane_source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Adds deb-src entries for the archive the machine already uses, in a file
# of its own, so that apt-get source finds the Debian sources.
orbilane_add_deb_src() {
  local list=/etc/apt/sources.list.d/orbilane-deb-src.sources
  [ -f "$list" ] && return 0
  local debian=/etc/apt/sources.list.d/debian.sources
  if [ ! -f "$debian" ]; then
    echo "error: no $debian to take the archive from; add a deb-src entry by hand" >&2
    return 1
  fi
  # The same stanzas with Types: deb-src.
  sed -e 's/^Types:.*/Types: deb-src/' "$debian" | orbilane_as_root tee "$list" >/dev/null
  orbilane_as_root apt-get update -qq >&2
}

# Sets ORBILANE_WINDOWS_DEPS to the cache folder of the built libraries,
# building them first when the cache has none for these versions.
orbilane_windows_deps() {
  orbilane_require_packages "${ORBILANE_WINDOWS_PACKAGES[@]}"
  orbilane_need tclsh tcl
  local sources=() package
  for package in tcl8.6-dev tk8.6-dev libicu-dev libminizip-dev; do
    sources+=("$(orbilane_source_of "$package")")
  done
  local key
  # The build steps as bash reads them: comments and layout leave the key alone.
  key=$( {
    printf '%s\n' "${sources[@]}" "$ORBILANE_WINDOWS_HOST" "$ORBILANE_WINDOWS_CC" "$ORBILANE_WINDOWS_CXX"
    declare -f orbilane_build_windows_deps orbilane_build_windows_icu
  } | sha256sum | cut -c1-16)
  local cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orbilane/windows-deps
  ORBILANE_WINDOWS_DEPS=$cache_root/$key
  [ -f "$ORBILANE_WINDOWS_DEPS/.complete" ] && return 0

  mkdir -p "$cache_root"
  # One build at a time per cache; a second caller waits and then reuses it.
  exec {lock}>"$cache_root/.lock"
  flock "$lock"
  if [ -f "$ORBILANE_WINDOWS_DEPS/.complete" ]; then
    exec {lock}>&-
    return 0
  fi
  echo "== Building the Windows libraries (${sources[*]}) into $ORBILANE_WINDOWS_DEPS" >&2
  local start=$SECONDS
  local work
  work=$(mktemp -d "$cache_root/work.XXXXXX")
  # A process of its own, so that its first failing command stops it (inside
  # an "if" condition bash would go on after a failure).
  if ! bash -c 'source "$1/scripts/lib/common.sh" && source "$1/scripts/lib/windows-deps.sh" &&
      orbilane_build_windows_deps "${@:2}"' _ "$ORBILANE_ROOT" \
      "$work" "$work/prefix" "${sources[@]}" >"$work.log" 2>&1; then
    echo "error: building the Windows libraries failed; see $work.log" >&2
    exec {lock}>&-
    return 1
  fi
  rm -rf "$ORBILANE_WINDOWS_DEPS"
  mv "$work/prefix" "$ORBILANE_WINDOWS_DEPS"
  touch "$ORBILANE_WINDOWS_DEPS/.complete"
  rm -rf "$work" "$work.log"
  echo "== Windows libraries built in $((SECONDS - start)) s" >&2
  exec {lock}>&-
}

# Usage: orbilane_build_windows_deps WORK PREFIX SOURCE=VERSION...
orbilane_build_windows_deps() {
  set -euxo pipefail
  local work=$1 prefix=$2
  shift 2
  local jobs
  jobs=$(nproc)
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  orbilane_add_deb_src
  cd "$work"
  # apt's own user cannot write here; root downloads it itself.
  apt-get source -qq "$@"

  # ICU's configure runs while Tcl and Tk build: both are mostly one
  # processor's work at a time.
  orbilane_build_windows_icu "$work" "$prefix" "$jobs" >"$work/icu.log" 2>&1 &
  local icu=$!

  # Tcl and Tk: their own Windows build, as DLLs with the script libraries.
  local tcl_src tk_src
  tcl_src=$(echo "$work"/tcl8.6-*/)
  tk_src=$(echo "$work"/tk8.6-*/)
  (cd "$tcl_src/win" &&
    ./configure --host="$ORBILANE_WINDOWS_HOST" --enable-64bit --enable-threads \
      --prefix="$prefix" CC="$ORBILANE_WINDOWS_CC" &&
    make -j"$jobs" && make install)
  (cd "$tk_src/win" &&
    ./configure --host="$ORBILANE_WINDOWS_HOST" --enable-64bit --enable-threads \
      --prefix="$prefix" --with-tcl="$tcl_src/win" CC="$ORBILANE_WINDOWS_CC" &&
    make -j"$jobs" && make install)

  if ! wait "$icu"; then
    cat "$work/icu.log"
    echo "error: building ICU for Windows failed" >&2
    return 1
  fi
  cat "$work/icu.log"

  # minizip: the zip and unzip sources of Debian's package, as one static
  # library over MinGW's zlib.
  local mz_src
  mz_src=$(echo "$work"/minizip-*/)
  mkdir -p "$work/minizip-build" "$prefix/include/minizip"
  local unit
  for unit in ioapi zip unzip iowin32; do
    "$ORBILANE_WINDOWS_CC" -O2 -c "$mz_src/$unit.c" -o "$work/minizip-build/$unit.o"
  done
  "$ORBILANE_WINDOWS_HOST-ar" rcs "$prefix/lib/libminizip.a" "$work"/minizip-build/*.o
  cp "$mz_src"/{ioapi,zip,unzip,iowin32,crypt}.h "$prefix/include/minizip/"
}

# ICU's common library for Windows; run by orbilane_build_windows_deps.
# A cross build needs a configured native build of the same source (only its
# cross-build description). Only the common library is built, with the stub
# data: the program uses character properties and case mapping, which the
# common library carries in its code.
# Usage: orbilane_build_windows_icu WORK PREFIX JOBS
orbilane_build_windows_icu() {
  set -euxo pipefail
  local work=$1 prefix=$2 jobs=$3
  local icu_src
  icu_src=$(echo "$work"/icu-*/source)
  local icu_flags=(--disable-tests --disable-samples --disable-extras --disable-layoutex
    --disable-icuio --disable-tools)
  # The library folders are made by the top-level make, which is not run.
  mkdir -p "$work/icu-native" "$work/icu-cross/lib" "$work/icu-cross/bin"
  (cd "$work/icu-native" && "$icu_src/configure" "${icu_flags[@]}" &&
    make config/icucross.mk config/icucross.inc)
  (cd "$work/icu-cross" &&
    "$icu_src/configure" --host="$ORBILANE_WINDOWS_HOST" --with-cross-build="$work/icu-native" \
      --enable-static --disable-shared "${icu_flags[@]}" \
      CC="$ORBILANE_WINDOWS_CC" CXX="$ORBILANE_WINDOWS_CXX" &&
    make -j"$jobs" -C stubdata && make -j"$jobs" -C common)
  cp "$work"/icu-cross/lib/libsicuuc.a "$work"/icu-cross/stubdata/libsicudt.a "$prefix/lib/"
  mkdir -p "$prefix/include/unicode"
  cp "$icu_src"/common/unicode/*.h "$prefix/include/unicode/"
}
