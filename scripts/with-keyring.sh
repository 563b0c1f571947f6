#!/usr/bin/env bash
# Runs a command on a private D-Bus session with an unlocked keyring daemon
# of its own (in a fresh home), for the keyring tests:
#   scripts/with-keyring.sh COMMAND...
# Exits 77 (skip) when dbus-run-session or gnome-keyring-daemon is missing.
set -euo pipefail
command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null || {
  echo "with-keyring: dbus-run-session or gnome-keyring-daemon is missing (scripts/install-deps.sh)" >&2
  exit 77
}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
exec dbus-run-session -- bash -c '
  # The password given on stdin creates and unlocks a new login keyring.
  printf "pp-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  export PP_KEYRING_REAL=1
  "$@"' keyring "$@"
