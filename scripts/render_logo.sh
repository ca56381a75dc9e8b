#!/bin/sh
# Renders the window's icon and header logo from the page's logo drawing.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source_svg=${1:-"$here/assets/logo.svg"}
rsvg-convert --width 46 --height 46 --keep-aspect-ratio "$source_svg" -o "$here/assets/logo.png"
