#!/bin/sh
# Renders the window's icon and header logo from the page's logo drawing:
# 46 pixels square, and twice that for screens of 144 dots per inch and more.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source_svg=${1:-"$here/assets/logo.svg"}
rsvg-convert --width 46 --height 46 --keep-aspect-ratio "$source_svg" -o "$here/assets/logo.png"
rsvg-convert --width 92 --height 92 --keep-aspect-ratio "$source_svg" -o "$here/assets/logo-92.png"
