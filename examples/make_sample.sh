#!/usr/bin/env bash
# Regenerates the sample data folder of the README (this folder): 320 invented objects.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python3 "$here/../bench/make_known_objects.py" --rows 320 --seed 2026 \
  "$here/known_objects.csv"
