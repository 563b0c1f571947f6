#!/usr/bin/env bash
# Renders the built-in piece set: twelve 30x30 GIFs with a transparent
# background, drawn from the chess glyphs of DejaVu Sans (free licence).
# White pieces are white with a dark outline, black pieces dark with a light
# edge, so both read on light and dark squares. Needs ImageMagick 6.
# Usage: make-pieces.sh [output-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/pieces}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
C=/usr/bin/convert
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Drawn 4x larger, then scaled down; the alpha is cut at 40 % because GIF
# transparency is all or nothing.
render() {  # glyph body-colour edge-colour detail-colour edge-width file
  local g="$tmp/g.png" mask="$tmp/mask.png" halo="$tmp/halo.png" detail="$tmp/detail.png"
  "$C" -size 120x120 xc:white -font "$font" -pointsize 100 -gravity center -fill black -annotate +0+2 "$1" "$g"
  # The solid silhouette: all the flood from the corner does not reach.
  "$C" "$g" -fill red -draw 'color 0,0 floodfill' -fill white +opaque red -fill black -opaque red "$mask"
  # The glyph's cut-outs (white inside the silhouette) become the inner lines.
  "$C" "$mask" "$g" -compose multiply -composite "$detail"
  "$C" "$mask" -morphology Dilate "Disk:$5" "$halo"
  "$C" -size 120x120 xc:none \
    \( -size 120x120 "xc:$3" "$halo" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    \( -size 120x120 "xc:$2" "$mask" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    \( -size 120x120 "xc:$4" "$detail" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    -resize 30x30 -channel A -threshold 40% +channel "$out/$6"
}

# The solid glyphs U+265A..U+265F.
declare -A glyph=([Koenig]=♚ [Dame]=♛ [Turm]=♜ [Laeufer]=♝ [Springer]=♞ [Bauer]=♟)
for kind in Bauer Laeufer Springer Turm Dame Koenig; do
  render "${glyph[$kind]}" white '#101010' '#303030' 3.5 "${kind}_w.gif"
  render "${glyph[$kind]}" '#101010' '#f0f0f0' '#7a7a7a' 5 "${kind}_s.gif"
done
