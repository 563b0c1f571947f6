#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the installed files as
# a desktop would use them: the menu entry and the software-centre entry pass
# their validators, the icon is there in every size it claims, a *.kvz file
# is recognised as a game, and the menu entry's command starts the installed
# program with that file.
#   install_test.sh <build-folder> <scratch-folder>
set -euo pipefail
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"
prefix=$scratch/prefix
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps.sh test)" >&2; exit 1; }; }
for tool in desktop-file-validate update-desktop-database appstreamcli update-mime-database gio python3; do need "$tool"; done

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
share=$prefix/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml

for f in bin/partiepost bin/kvz "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "share/mime/packages/$id.xml" "share/icons/hicolor/scalable/apps/$id.svg" \
  share/doc/partiepost/LICENSE share/doc/partiepost/THIRD-PARTY.md share/man/man6/partiepost.6.gz \
  share/man/man1/kvz.1.gz share/doc/partiepost/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/partiepost" ] || fail "bin/partiepost is not executable"
grep -q "GNU GENERAL PUBLIC LICENSE" "$share/doc/partiepost/LICENSE" || fail "LICENSE is not the GPL"

desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

# The menu entry: opens game files, names an icon and a command that exist.
key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
[[ "$(key MimeType)" == *"application/x-kvz;"* ]] || fail "MimeType does not list application/x-kvz"
exec_line=$(key Exec)
[[ "$exec_line" == *"%f"* ]] || fail "Exec does not take a file (%f): $exec_line"
program=${exec_line%% *}
[ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not in bin/"
[ "$(key Icon)" = "$id" ] || fail "Icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"

# Every PNG is as large as the folder it is in says.
pngs=$(find "$share/icons/hicolor" -name "$id.png" | sort)
[ "$(echo "$pngs" | wc -l)" -ge 6 ] || fail "fewer than six PNG sizes: $pngs"
python3 - "$pngs" <<'PY' || fail "an icon's size does not match its folder"
import re, struct, sys
ok = True
for path in sys.argv[1].split():
    want = int(re.search(r"/(\d+)x\1/apps/", path).group(1))
    with open(path, "rb") as f:
        head = f.read(24)
    w, h = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or (w, h) != (want, want):
        print(f"{path}: {w}x{h}, want {want}x{want}", file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
PY

# The game-file type, as the desktop's file manager sees it once the caches
# are made (on Debian by the triggers of shared-mime-info and
# desktop-file-utils).
home=$scratch/home
mkdir -p "$home/data" "$home/config" "$scratch/games"
export XDG_DATA_HOME=$home/data XDG_DATA_DIRS=$share XDG_CONFIG_HOME=$home/config HOME=$home
export PATH="$prefix/bin:$PATH"
update-mime-database "$share/mime"
update-desktop-database "$share/applications"
printf 'B E2 - E4\r\nB E7 - E5\r\n' >"$scratch/games/Partie mit Leerzeichen.kvz"
cp "$scratch/games/Partie mit Leerzeichen.kvz" "$scratch/games/ZWEITE.KVZ"
for f in "$scratch/games/Partie mit Leerzeichen.kvz" "$scratch/games/ZWEITE.KVZ"; do
  type=$(gio info -a standard::content-type "$f" | sed -n 's/^ *standard::content-type: //p')
  [ "$type" = application/x-kvz ] || fail "$f is $type, not application/x-kvz"
done
handlers=$(gio mime application/x-kvz)
grep -q "^Default application.*$id.desktop" <<<"$handlers" \
  || fail "the program is not the default for application/x-kvz: $handlers"

# A double-click: the entry's command with the file, from the home folder.
# The program ends after its first paint; the games folder it made, in the
# documents folder the user's XDG settings name, shows it started through
# its real start-up.
printf 'XDG_DOCUMENTS_DIR="$HOME/Eigene Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
game="$scratch/games/Partie mit Leerzeichen.kvz"
cmd=()
for word in $exec_line; do
  if [ "$word" = "%f" ]; then cmd+=("$game"); else cmd+=("$word"); fi
done
(cd "$home" && QT_QPA_PLATFORM=offscreen PP_EXIT_AFTER_FIRST_PAINT=1 \
  timeout 60 "${cmd[@]}") || fail "the menu entry's command failed: ${cmd[*]}"
[ -d "$home/Eigene Dokumente/Partiepost" ] || fail "the program did not make its games folder"

# On an X11 desktop the dock and the task list find the menu entry of a
# running window by its class: the window's WM_CLASS must be the entry's
# StartupWMClass, or the window shows up as an unknown program beside its
# launcher.
wm_class=$(key StartupWMClass)
[ -n "$wm_class" ] || fail "the menu entry has no StartupWMClass"
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  fail "xvfb-run or xwininfo is missing (scripts/install-deps.sh test)"
else
  # The classes of the program's top-level windows once one is shown with
  # the entry's class, or all it had when it did not come within ten seconds.
  # Twice more when no display came up: xvfb-run -a can lose the race for a
  # free display number to another X server starting at the same moment.
  classes=
  for _ in 1 2 3; do
    [ -n "$classes" ] && break
    classes=$(cd "$home" && timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
      QT_QPA_PLATFORM=xcb "$1" & pid=$!
      for _ in $(seq 1 200); do
        seen=$(xwininfo -root -children | grep -o "([^)]*)" | sort -u)
        echo "$seen" | grep -qxF "$2" && break
        sleep 0.05
      done
      kill $pid; wait $pid 2>/dev/null
      echo "$seen"' _ "$prefix/bin/$program" "(\"$program\" \"$wm_class\")" 2>/dev/null || true)
  done
  grep -qxF "(\"$program\" \"$wm_class\")" <<<"$classes" \
    || fail "no window of class $wm_class (StartupWMClass) came up; the program's windows: $classes"
fi

finish "installed files are complete and valid"
