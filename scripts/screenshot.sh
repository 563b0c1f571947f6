#!/usr/bin/env bash
# Takes the README's picture of the real window: starts the program under
# Xvfb with fresh settings (first-start layout, 623 x 362 at 211, 124) and a
# short game loaded, grabs the screen and cuts the window out into
# docs/window.png. Usage: scripts/screenshot.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
exe="$build/app/partiepost"
[ -x "$exe" ] || { echo "no $exe: build first (scripts/run.sh)" >&2; exit 1; }
for tool in xvfb-run /usr/bin/import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (xvfb, imagemagick)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/runtime" && chmod 700 "$work/runtime"
# A short opening with a capture, so the picture shows moves and clocks.
printf '%s\r\n' "B E2 - E4" "B D7 - D5" "B E4 x D5" "D D8 x D5" "S B1 - C3" "D D5 - A5" \
  "Zeit weiß: 00:01:12" "Zeit schwarz: 00:00:58" "Invers: NEIN" > "$work/eroeffnung.kvz"

cd "$work"
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
  "$1" eroeffnung.kvz & pid=$!
  for i in $(seq 1 50); do sleep 0.1; done
  /usr/bin/import -window root -crop 623x362+211+124 +repage "$2"
  kill $pid; wait $pid 2>/dev/null || true
' _ "$exe" "$work/window.png"
mkdir -p "$root/docs"
cp "$work/window.png" "$root/docs/window.png"
echo "wrote docs/window.png"
