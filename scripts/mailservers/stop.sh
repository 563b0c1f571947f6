#!/usr/bin/env bash
# Stops the test mail servers started by start.sh: Postfix, then Dovecot.
# Bounded; leaves no process of theirs behind.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# Nothing of ours there: nothing to stop.
[ -e "$state/.pp-mail-stack" ] || [ -e "$state/.lock" ] || exit 0
[ "$(id -u)" -eq 0 ] || die "stopping the test mail servers needs root"
take_lock
stop_stack
