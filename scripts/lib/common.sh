# shellcheck shell=bash
# Shared by the set-up commands: installing Debian packages and building.
# Sourced, not run.

ORBILANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# A script that stops at a failed command (set -e) says where: the script,
# the line and the command, so that a failure never leaves an empty log.
# Failures that the script goes on after (set +e, conditions) are its own.
orbilane_report_failure() {
  local status=$1 command=$2
  [[ $- == *e* ]] || return 0
  # A command of several lines is named by its first.
  [[ $command == *$'\n'* ]] && command="${command%%$'\n'*} ..."
  echo "error: ${BASH_SOURCE[1]#"$ORBILANE_ROOT/"}:${BASH_LINENO[0]}: '$command' failed (status $status)" >&2
}
set -o errtrace
trap 'orbilane_report_failure $? "$BASH_COMMAND"' ERR

# Packages that building and running the program needs.
# shellcheck disable=SC2034 # used by the scripts that source this file
ORBILANE_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libicu-dev libfmt-dev libminizip-dev zlib1g-dev nettle-dev tk8.6-dev
)

# Packages that the tests need on top.
# shellcheck disable=SC2034 # used by the scripts that source this file
ORBILANE_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev libxml2-dev
  chromium xvfb clang libclang-rt-14-dev valgrind
  desktop-file-utils groff-base gzip util-linux shellcheck git
)

# Packages that building the Debian package and testing it need on top.
# shellcheck disable=SC2034 # used by the scripts that source this file
ORBILANE_PACKAGE_PACKAGES=(
  dpkg-dev file fakeroot desktop-file-utils man-db groff-base xvfb xauth
)

# Packages that the Windows build, its libraries and its tests under Wine need.
# shellcheck disable=SC2034 # used by the scripts that source this file
# tcl: the Windows Tcl's "make install" runs the machine's own tclsh.
ORBILANE_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libfmt-dev googletest
  dpkg-dev make g++ wine64 xvfb xauth nsis librsvg2-bin icoutils zip unzip
  tcl tcl8.6-dev tk8.6-dev libicu-dev libminizip-dev
)

orbilane_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that are not installed yet; quick when all are.
orbilane_require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    orbilane_as_root apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive orbilane_as_root apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >&2
  fi
}

# Stops with one line naming the package when PROGRAM is not on the PATH.
# Usage: orbilane_need PROGRAM PACKAGE
orbilane_need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "error: $1 is not installed (apt package $2)" >&2
  exit 1
}

# ccache takes paths below the checkout as relative to it, and leaves the
# build folder out of its key, so that every clone on the machine (CI makes a
# fresh one each run) shares one cache; it knows the compiler by its contents,
# not its date, so a root with the same compilers installed later shares it too.
export CCACHE_BASEDIR=$ORBILANE_ROOT CCACHE_NOHASHDIR=true CCACHE_COMPILERCHECK=content

# Configures (when needed) and builds one preset; quick when nothing changed.
orbilane_build() {
  local preset="$1"
  shift
  local build_dir="$ORBILANE_ROOT/build/$preset"
  if [ ! -f "$build_dir/build.ninja" ]; then
    # ccache keeps compiled objects outside the checkout, so a fresh clone or
    # another build folder of the same sources compiles almost nothing.
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake --preset "$preset" -S "$ORBILANE_ROOT" "${launcher[@]}" "$@" >&2
  fi
  cmake --build "$build_dir" --parallel "$(nproc)" >&2
}
