#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, skipping what is already there:
#   scripts/install-deps.sh run    building and running the program
#   scripts/install-deps.sh test   the above, plus everything the tests use
#                                  (the default)
# Needs root (or sudo) only when something is missing. Add a package to the
# list of the first task that needs it.
set -euo pipefail

run_pkgs=(
  build-essential cmake ninja-build pkg-config
  libssl-dev
  qt6-base-dev qt6-svg-dev libgl1-mesa-dev qt6-translations-l10n qt6-multimedia-dev
  qtkeychain-qt6-dev
  fonts-liberation2 fonts-dejavu-core
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 stockfish pgn-extract nodejs npm
  xvfb xauth x11-utils imagemagick
  postfix dovecot-core dovecot-pop3d dovecot-imapd curl
  openssl gnome-keyring dbus-daemon
  desktop-file-utils appstream shared-mime-info libglib2.0-bin librsvg2-bin file lintian
)

mode=${1:-test}
case "$mode" in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

want=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || want+=("$p")
done
# nodejs may come from another repository that already brings npm along.
if [ ${#want[@]} -gt 0 ] && command -v npm >/dev/null 2>&1; then
  keep=()
  for p in "${want[@]}"; do [ "$p" = npm ] || keep+=("$p"); done
  want=("${keep[@]+"${keep[@]}"}")
fi
[ ${#want[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${want[*]}"
if [[ " ${want[*]} " == *" postfix "* ]]; then
  # The mail servers are for the tests only: keep their installer from asking.
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
  echo "postfix postfix/mailname string chess.test" | $SUDO debconf-set-selections
fi
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${want[@]}"
