#!/usr/bin/env bash
# Installs what is missing, builds into build/ and opens the window:
#   scripts/run.sh [game.kvz]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target partiepost kvz -j "${PP_JOBS:-$(nproc)}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to open the window on (set DISPLAY, or try: xvfb-run -a scripts/run.sh)." >&2
  exit 1
fi
exec "$root/build/app/partiepost" "$@"
