#!/usr/bin/env bash
# Renders the program's icon (data/icons/org.example.Partiepost.svg) into the
# PNG sizes the desktop menus use, data/icons/<size>/. Needs rsvg-convert
# (librsvg2-bin). The PNGs are kept in the repository; run this after a
# change to the drawing.
set -euo pipefail
icons="$(cd "$(dirname "$0")/../data/icons" && pwd)"
svg="$icons/org.example.Partiepost.svg"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/$size"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$icons/$size/org.example.Partiepost.png"
done
