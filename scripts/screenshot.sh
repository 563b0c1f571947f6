#!/usr/bin/env bash
# Takes the README's picture of the real window as a desktop shows it: the
# program under Xvfb with a window manager (openbox), fresh settings
# (first-start layout, 623 x 362, with the coordinates shown) and a game in
# the middle loaded, its last move marked. The window is grabbed with its
# frame into docs/window.png.
# Usage: scripts/screenshot.sh [build-dir]
#   needs: apt-get install xvfb xauth imagemagick openbox xdotool
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
exe="$build/app/partiepost"
[ -x "$exe" ] || { echo "no $exe: build first (scripts/run.sh)" >&2; exit 1; }
for tool in xvfb-run openbox xdotool /usr/bin/import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (xvfb, openbox, xdotool, imagemagick)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/partiepost" "$work/runtime" && chmod 700 "$work/runtime"
printf '%s\n' '[\SOFTWARE\Kalvorin\Schach]' '"Koordinatenanzeigen1"=dword:00000001' \
  > "$work/config/partiepost/settings.conf"
# An opening with captures, checks and both castlings, twelve moves in.
printf '%s\r\n' "B E2 - E4" "B E7 - E5" "S G1 - F3" "S B8 - C6" "L F1 - C4" "L F8 - C5" "B C2 - C3" \
  "S G8 - F6" "B D2 - D4" "B E5 x D4" "B C3 x D4" "L C5 - B4+" "L C1 - D2" "L B4 x D2+" "S B1 x D2" \
  "B D7 - D5" "B E4 x D5" "S F6 x D5" "D D1 - B3" "S C6 - E7" "K E1 - G1" "K E8 - G8" "T F1 - E1" \
  "B C7 - C6" "Zeit weiß: 00:07:41" "Zeit schwarz: 00:06:18" "Invers: NEIN" |
  iconv -f UTF-8 -t WINDOWS-1252 > "$work/eroeffnung.kvz"

cd "$work"
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
  set -euo pipefail
  exe=$1 out=$2
  # The window manager first, so the window is placed and framed by it.
  openbox --startup "touch wm-ready" >/dev/null 2>&1 & wm=$!
  for _ in $(seq 1 100); do [ -e wm-ready ] && break; sleep 0.05; done
  [ -e wm-ready ] || { echo "openbox did not start" >&2; exit 1; }
  "$exe" "$PWD/eroeffnung.kvz" & pid=$!
  win=
  for _ in $(seq 1 200); do
    win=$(xdotool search --all --onlyvisible --pid $pid --name . 2>/dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.02
  done
  [ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
  # Painted by now, and well before the clock of the side to move ticks
  # (a second after the load): the picture shows the times of the file.
  sleep 0.3
  /usr/bin/import -window "$win" -frame "$out"
  kill $pid $wm; wait $pid $wm 2>/dev/null || true
' _ "$exe" "$work/window.png"
mkdir -p "$root/docs"
cp "$work/window.png" "$root/docs/window.png"
echo "wrote docs/window.png"
