#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping
# what is already there. Needs root (or sudo) only when something is missing.
set -euo pipefail

pkgs=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev
  qt6-base-dev libgl1-mesa-dev qt6-translations-l10n
  fonts-liberation2 fonts-dejavu-core
  clang libclang-rt-14-dev
  python3 stockfish
  xvfb xauth imagemagick
  postfix dovecot-core dovecot-pop3d curl
)
want=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || want+=("$p")
done
[ ${#want[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${want[*]}"
# The mail servers are for the tests only: keep their installer from asking.
echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
echo "postfix postfix/mailname string chess.test" | $SUDO debconf-set-selections
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${want[@]}"
