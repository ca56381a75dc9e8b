# Shared by the set-up commands: installing Debian packages and building.
# Sourced, not run.

ORBILANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Packages that building and running the program needs.
ORBILANE_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libicu-dev libfmt-dev libminizip-dev zlib1g-dev libssl-dev tk8.6-dev
)

# Packages that the tests need on top.
ORBILANE_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev libxml2-dev
  chromium xvfb clang libclang-rt-14-dev valgrind
  desktop-file-utils groff-base gzip util-linux
)

# Packages that building the Debian package and testing it need on top.
ORBILANE_PACKAGE_PACKAGES=(
  dpkg-dev file fakeroot desktop-file-utils man-db groff-base xvfb xauth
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
