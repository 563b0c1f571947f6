#!/usr/bin/env bash
# Renders the built-in piece set: twelve 30x30 GIFs with a transparent
# background, drawn from the chess glyphs of DejaVu Sans (free licence).
# White pieces are white with a dark outline, black pieces dark with a light
# edge, so both read on light and dark squares. Needs ImageMagick 6.
set -euo pipefail
out="${1:-$(dirname "$0")/pieces}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert=/usr/bin/convert
mkdir -p "$out"

# Drawn 4x larger, then scaled down; the alpha is cut at 40 % because GIF
# transparency is all or nothing.
render() {  # glyph fill edge file
  "$convert" -size 120x120 xc:none -font "$font" -pointsize 100 -gravity center \
    -fill "$2" -stroke "$3" -strokewidth 8 -annotate +0+2 "$1" \
    -stroke none -fill "$2" -annotate +0+2 "$1" \
    -resize 30x30 -channel A -threshold 40% +channel "$out/$4"
}

# The solid glyphs U+265A..U+265F give the silhouettes; their cut-outs show
# the inner lines through the stroke.
declare -A glyph=([Koenig]=♚ [Dame]=♛ [Turm]=♜ [Laeufer]=♝ [Springer]=♞ [Bauer]=♟)
for kind in Bauer Laeufer Springer Turm Dame Koenig; do
  render "${glyph[$kind]}" white '#101010' "${kind}_w.gif"
  render "${glyph[$kind]}" '#101010' '#f0f0f0' "${kind}_s.gif"
done
