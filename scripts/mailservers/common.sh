# shellcheck shell=bash disable=SC2034
# Shared by start.sh and stop.sh: where the test mail stack lives.
# PP_MAIL_STATE_DIR may point elsewhere (an absolute path) to run a second,
# independent stack; by default it is build-mail/ in the repo.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Every folder from / down to $1 lets others pass (the x bit for "other").
open_to_others() {
  local d=$1 mode
  while :; do
    mode=$(stat -c %a "$d") || return 1
    [ $((8#$mode & 1)) -eq 1 ] || return 1
    [ "$d" = / ] && return 0
    d=$(dirname "$d")
  done
}

# Postfix and Dovecot reach their files as their own users, so build-mail/
# serves only where they can walk down to it. A clone inside a closed home
# folder (root's is 0700) runs its stack under /run instead; env.sh is still
# written to build-mail/, where the tests look for it.
if [ -n "${PP_MAIL_STATE_DIR:-}" ]; then
  state=$PP_MAIL_STATE_DIR
  case $state in /*) ;; *) state=$PWD/$state ;; esac
  envfile=$state/env.sh
else
  envfile=$repo/build-mail/env.sh
  if open_to_others "$repo"; then
    state=$repo/build-mail
  else
    state=/run/pp-mail-$(printf '%s' "$repo" | md5sum | cut -c1-8)
  fi
fi
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

postfix_base=$state/postfix
postfix_conf=$postfix_base/conf
dovecot_conf=$state/dovecot/dovecot.conf
dovecot_pidfile=$state/dovecot/run/master.pid
postfix_pidfile=$postfix_base/queue/pid/master.pid

say() { echo "mailservers: $*" >&2; }
die() { say "$*"; exit 1; }

# "pid starttime" of a live process, empty when it is gone (or a zombie
# waiting to be reaped); the start time tells a recycled pid apart from ours.
proc_id() {
  local pid=$1 stat f
  [ -n "$pid" ] || return 0
  read -r stat 2>/dev/null <"/proc/$pid/stat" || return 0
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  [ "${f[0]}" != Z ] || return 0
  echo "$pid ${f[19]}"
}

alive() {  # alive "pid starttime"
  local id=$1
  [ -n "$id" ] && [ "$(proc_id "${id%% *}")" = "$id" ]
}

# Every descendant of a pid, as "pid starttime" lines (one pass over /proc).
descendants() {
  local root=$1 p stat f
  local -A parent=() start=()
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    read -r stat 2>/dev/null <"/proc/$p/stat" || continue
    stat=${stat##*) }
    read -r -a f <<<"$stat"
    parent[$p]=${f[1]}
    start[$p]=${f[19]}
  done
  local -a todo=("$root")
  while [ ${#todo[@]} -gt 0 ]; do
    local cur=${todo[0]}
    todo=("${todo[@]:1}")
    for p in "${!parent[@]}"; do
      if [ "${parent[$p]}" = "$cur" ]; then
        echo "$p ${start[$p]}"
        todo+=("$p")
      fi
    done
  done
}

# Waits up to $2 tenths of a second for every process in $1 (lines of
# "pid starttime") to go; then kills what is left.
wait_gone() {
  local ids=$1 tenths=$2 id left i
  for ((i = 0; i < tenths; i++)); do
    left=0
    while IFS= read -r id; do alive "$id" && left=1 && break; done <<<"$ids"
    [ $left -eq 0 ] && return 0
    sleep 0.1
  done
  while IFS= read -r id; do
    if alive "$id"; then
      say "killing process ${id%% *}, which did not stop in time"
      kill -KILL "${id%% *}" 2>/dev/null || true
    fi
  done <<<"$ids"
  return 0
}

# Serialises starts and stops of one stack.
take_lock() {
  mkdir -p "$state"
  exec 9>"$state/.lock"
  flock -w 60 9 || die "another start or stop of the test mail servers holds $state/.lock"
}

# TERM to a master (Postfix's or Dovecot's) stops it and its services; then
# waits for all of them. ("postfix stop" would poll in whole seconds.)
# A pid file left from before a reboot may name someone else's process: only
# a process running the expected program is stopped.
stop_master() {  # stop_master NAME PIDFILE PROGRAM
  local name=$1 pidfile=$2 program=$3 pid id ids
  [ -f "$pidfile" ] || return 0
  pid=$(tr -dc '0-9' <"$pidfile")
  id=$(proc_id "$pid")
  if [ -n "$id" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ]; then
    ids=$(printf '%s\n' "$id"; descendants "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait_gone "$ids" 100
    say "$name stopped"
  fi
  rm -f "$pidfile"
}

# Postfix first: its smtpd needs Dovecot's auth socket while it runs.
stop_stack() {
  stop_master postfix "$postfix_pidfile" /usr/lib/postfix/sbin/master
  stop_master dovecot "$dovecot_pidfile" /usr/sbin/dovecot
}
