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
render() {  # glyph body-colour edge-colour detail-colour edge-width gap-radius gap-colour file
  local g="$tmp/g.png" mask="$tmp/mask.png" closed="$tmp/closed.png" halo="$tmp/halo.png" detail="$tmp/detail.png"
  "$C" -size 120x120 xc:white -font "$font" -pointsize 100 -gravity center -fill black -annotate +0+2 "$1" "$g"
  # The solid silhouette: all the flood from the corner does not reach.
  "$C" "$g" -fill red -draw 'color 0,0 floodfill' -fill white +opaque red -fill black -opaque red "$mask"
  # The glyph's cut-outs (white inside the silhouette) become the inner lines.
  "$C" "$mask" "$g" -compose multiply -composite "$detail"
  # Narrow gaps in the outline (the queen's prongs) are closed and filled
  # with a shade of the body's colour; otherwise the edge colour fills them
  # and a small black queen reads as a white one.
  if [ "$6" = 0 ]; then cp "$mask" "$closed"; else "$C" "$mask" -morphology Close "Disk:$6" "$closed"; fi
  "$C" "$closed" -morphology Dilate "Disk:$5" "$halo"
  "$C" -size 120x120 xc:none \
    \( -size 120x120 "xc:$3" "$halo" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    \( -size 120x120 "xc:$7" "$closed" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    \( -size 120x120 "xc:$2" "$mask" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    \( -size 120x120 "xc:$4" "$detail" -alpha off -compose copy_opacity -composite \) -compose over -composite \
    -resize 30x30 -channel A -threshold 40% +channel "$out/$8"
}

# The solid glyphs U+265A..U+265F.
declare -A glyph=([Koenig]=♚ [Dame]=♛ [Turm]=♜ [Laeufer]=♝ [Springer]=♞ [Bauer]=♟)
declare -A gaps=([Koenig]=0 [Dame]=7 [Turm]=0 [Laeufer]=0 [Springer]=0 [Bauer]=0)
for kind in Bauer Laeufer Springer Turm Dame Koenig; do
  render "${glyph[$kind]}" white '#101010' '#303030' 3.5 "${gaps[$kind]}" '#a8a8a8' "${kind}_w.gif"
  render "${glyph[$kind]}" '#101010' '#f0f0f0' '#7a7a7a' 5 "${gaps[$kind]}" '#484848' "${kind}_s.gif"
done
