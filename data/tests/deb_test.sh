#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what apt-get would get:
# the control fields, the libraries and fonts it depends on, and the files
# a desktop needs, at their places under /usr.
#   deb_test.sh <build-folder> <scratch-folder>
set -euo pipefail
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; exit 1; }
deb=$(find "$scratch" -maxdepth 1 -name 'partiepost_*.deb' | head -n1)
[ -n "$deb" ] || { echo "FAIL: no partiepost_*.deb in $scratch" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = partiepost ] || fail "Package is $(field Package)"
[ "$(field Section)" = games ] || fail "Section is $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for dep in libqt6widgets6 libqt6gui6 libc6 fonts-liberation2; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/partiepost "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/mime/packages/$id.xml" "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/icons/hicolor/48x48/apps/$id.png" ./usr/share/doc/partiepost/LICENSE \
  ./usr/share/doc/partiepost/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
# Nothing outside /usr, nothing of the build machine.
outside=$(grep -v -e '^\./$' -e '^\./usr' <<<"$contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
if grep -q -e '/work/' -e '/tmp/' -e '/build' <<<"$contents"; then fail "a build path in the package"; fi

# Debian's own package checks. The program stays in /usr/bin although the
# package is a game (Debian puts those in /usr/games): root's PATH and a
# desktop entry's plain command find it there too.
command -v lintian >/dev/null || { echo "FAIL: lintian is missing (scripts/install-deps.sh test)" >&2; exit 1; }
lintian --fail-on error,warning --suppress-tags package-section-games-but-contains-no-game "$deb" \
  || fail "lintian found faults in the package"
# The changelog's newest entry is the package's version.
top=$(zcat <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/partiepost/changelog.gz) | head -n1)
[[ "$top" == "partiepost ($(field Version))"* ]] || fail "the changelog starts with '$top', not version $(field Version)"

# apt-get would install it here: every package it depends on is one this
# Debian has, in a version it has (lintian does not know the archive).
apt-get --simulate -o Debug::NoLocking=1 install "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")" \
  >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get cannot install the package"; }

# The packaged program itself (stripped, built for /usr) starts by its menu
# entry's command and paints its window.
tree=$scratch/tree
dpkg-deb -x "$deb" "$tree"
exec_line=$(sed -n 's/^Exec=//p' "$tree/usr/share/applications/$id.desktop" | head -n1)
program=${exec_line%% *}
home=$scratch/home
mkdir -p "$home"
(cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen PP_EXIT_AFTER_FIRST_PAINT=1 \
  timeout 60 "$tree/usr/bin/$program") || fail "the packaged $program did not start"

finish "package $(basename "$deb") is complete"
