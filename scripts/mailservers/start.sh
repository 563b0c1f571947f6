#!/usr/bin/env bash
# Starts a real Postfix (SMTP with SASL through Dovecot) and a real Dovecot
# (POP3 and IMAP on the same Maildirs) on free high ports of 127.0.0.1 for the mail tests, with everything
# they need under build-mail/ (or /run, when the servers' users cannot reach
# the repo): configs, queue, state, logs and the test users' Maildirs. Writes
# build-mail/env.sh for the tests to source. A running stack is stopped and
# wiped first. Needs root; stop with stop.sh:
#
#   scripts/mailservers/start.sh && source build-mail/env.sh
#   ctest --test-dir build -L mail
#   scripts/mailservers/stop.sh
#
# PP_MAIL_STATE_DIR=/abs/folder runs a separate stack there instead.
set -euo pipefail
umask 022
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
templates=$(cd "$(dirname "$0")" && pwd)

domain=chess.test
hostname=mail.$domain
users=(alice bob carol dave erin)

[ "$(id -u)" -eq 0 ] || die "the test mail servers run as root: sudo $0"
[[ $state != *[[:space:]]* ]] || die "the folder $state has white space in its path, which the server configs cannot hold"

# What the packages (scripts/install-deps.sh) put in place.
for f in /usr/sbin/postfix /usr/lib/postfix/sbin/master /etc/postfix/postfix-files /etc/postfix/postfix-script \
  /etc/postfix/post-install /usr/sbin/dovecot /usr/bin/doveadm /usr/lib/dovecot/pop3 /usr/lib/dovecot/pop3-login \
  /usr/lib/dovecot/imap /usr/lib/dovecot/imap-login; do
  [ -e "$f" ] || die "$f is missing: run scripts/install-deps.sh (packages postfix, dovecot-core, dovecot-pop3d, dovecot-imapd)"
done
command -v python3 >/dev/null || die "python3 is missing: run scripts/install-deps.sh"

# The packages make their system users; make them only where that did not happen.
ensure_group() { getent group "$1" >/dev/null || groupadd --system "$1"; }
ensure_user() {  # NAME GROUP HOME
  getent passwd "$1" >/dev/null ||
    useradd --system --gid "$2" --home-dir "$3" --no-create-home --shell /usr/sbin/nologin "$1"
}
ensure_group postdrop
ensure_group postfix && ensure_user postfix postfix /var/spool/postfix
ensure_group dovecot && ensure_user dovecot dovecot /usr/lib/dovecot
ensure_group dovenull && ensure_user dovenull dovenull /nonexistent
[ "$(getent passwd mail | cut -d: -f3,4)" = "8:8" ] || die "the system user mail is not 8:8, which the Maildirs need"

# The folder is wiped at every start: refuse one that holds anything else.
marker=$state/.pp-mail-stack
if [ -d "$state" ] && [ ! -e "$marker" ] && [ ! -e "$state/.lock" ] &&
  [ -n "$(find "$state" -mindepth 1 -maxdepth 1 ! -name .lock -print -quit)" ]; then
  die "$state is not empty and was not made by this script; it is left alone"
fi
take_lock
touch "$marker"
stop_stack
# A start that fails half-way leaves nothing running.
on_exit() {
  local status=$?
  [ $status -eq 0 ] || stop_stack
}
trap on_exit EXIT
find "$state" -mindepth 1 -maxdepth 1 ! -name .lock ! -name .pp-mail-stack -exec rm -rf {} +
rm -f "$envfile"

# Postfix and Dovecot reach their files as their own users: every folder
# on the way there must be open to them.
chmod 0755 "$state"
for u in postfix mail dovecot; do
  setpriv --reuid="$u" --regid="$u" --clear-groups -- test -x "$state" ||
    die "user $u cannot enter $state: open its parent folders (chmod o+x) or set PP_MAIL_STATE_DIR"
done

read -r smtp_port pop3_port smtp_starttls_port smtps_port pop3s_port \
  smtps_wrongname_port smtps_selfsigned_port smtps_expired_port imap_port imaps_port < <(python3 - <<'PY'
import random, socket
# Below the ephemeral range, so no outgoing connection takes them meanwhile.
ports = []
for p in random.sample(range(20000, 32000), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p))
        ports.append(p)
    except OSError:
        pass
    finally:
        s.close()
    if len(ports) == 10:
        break
print(*ports)
PY
)
[ -n "${imaps_port:-}" ] || die "no free ports on 127.0.0.1"

instance=pp-mail-$(printf '%s' "$state" | md5sum | cut -c1-8)

# Dovecot shows its certificate by the local address it was reached on:
# on these loopback addresses (both POP3 ports) it shows the bad ones.
pop3_wrongname_addr=127.0.0.2
pop3_selfsigned_addr=127.0.0.3
pop3_expired_addr=127.0.0.4

fill() {  # fill TEMPLATE TARGET: replaces the @NAME@ placeholders
  local text
  text=$(<"$templates/$1")
  text=${text//@STATE@/$state}
  text=${text//@INSTANCE@/$instance}
  text=${text//@DOMAIN@/$domain}
  text=${text//@HOSTNAME@/$hostname}
  text=${text//@POP3_PORT@/$pop3_port}
  text=${text//@SMTP_LISTEN@/127.0.0.1:$smtp_port}
  text=${text//@SMTP_STARTTLS_LISTEN@/127.0.0.1:$smtp_starttls_port}
  text=${text//@SMTPS_LISTEN@/127.0.0.1:$smtps_port}
  text=${text//@SMTPS_WRONGNAME_LISTEN@/127.0.0.1:$smtps_wrongname_port}
  text=${text//@SMTPS_SELFSIGNED_LISTEN@/127.0.0.1:$smtps_selfsigned_port}
  text=${text//@SMTPS_EXPIRED_LISTEN@/127.0.0.1:$smtps_expired_port}
  text=${text//@POP3S_PORT@/$pop3s_port}
  text=${text//@IMAP_PORT@/$imap_port}
  text=${text//@IMAPS_PORT@/$imaps_port}
  text=${text//@POP3_WRONGNAME_ADDR@/$pop3_wrongname_addr}
  text=${text//@POP3_SELFSIGNED_ADDR@/$pop3_selfsigned_addr}
  text=${text//@POP3_EXPIRED_ADDR@/$pop3_expired_addr}
  text=${text//@TLS@/$tls}
  printf '%s\n' "$text" >"$2"
}

# --- certificates: a test CA, the servers' good certificate (the test host
# name, localhost and 127.0.0.1) and three the clients must refuse.
tls=$state/tls
mkdir -p "$tls"
chmod 0755 "$tls"
(
  cd "$tls"
  key() { openssl ecparam -name prime256v1 -genkey -noout -out "$1" 2>/dev/null; }
  sign() {  # sign NAME SUBJECT SAN DAYS: a server certificate from the test CA
    key "$1.key"
    openssl req -new -key "$1.key" -subj "/O=Partiepost Test/CN=$2" -out "$1.csr" 2>/dev/null
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
      -days "$4" -extfile "$1.ext" -out "$1.crt" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
  }
  key ca.key
  openssl req -x509 -new -key ca.key -days 3650 -subj "/O=Partiepost Test/CN=Partiepost Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.crt 2>/dev/null
  sign good "$hostname" "DNS:$hostname,DNS:localhost,IP:127.0.0.1" 3650
  sign wrongname wrong.example "DNS:wrong.example" 3650
  # The two bad ones name every address Dovecot shows them on, so only
  # their own fault is found. Valid from now until a day ago: expired
  # whatever the clock's second.
  sign expired "$hostname" "DNS:$hostname,DNS:localhost,IP:127.0.0.1,IP:$pop3_expired_addr" -1
  key selfsigned.key
  openssl req -x509 -new -key selfsigned.key -days 3650 -subj "/O=Partiepost Test/CN=$hostname" \
    -addext "subjectAltName=DNS:$hostname,DNS:localhost,IP:127.0.0.1,IP:$pop3_selfsigned_addr" \
    -out selfsigned.crt 2>/dev/null
  rm -f ca.srl
  for c in good wrongname expired selfsigned; do
    [ -s "$c.crt" ] && [ -s "$c.key" ] || exit 1
    cat "$c.key" "$c.crt" >"$c.pem"
    chmod 0600 "$c.key" "$c.pem"
  done
  chmod 0600 ca.key
  chmod 0644 ca.crt
) || die "openssl could not make the test certificates"

# --- users, passwords and Maildirs
mkdir -p "$state/mail" "$state/dovecot/run" "$state/dovecot/state" "$postfix_conf" "$postfix_base/queue" "$postfix_base/data"
chmod 0755 "$state/mail" "$state/dovecot" "$postfix_base" "$postfix_conf"
declare -A pass
: >"$state/dovecot/passwd"
: >"$postfix_conf/vmailbox"
for u in "${users[@]}"; do
  pass[$u]=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-16)
  printf '%s:{PLAIN}%s\n' "$u" "${pass[$u]}" >>"$state/dovecot/passwd"
  printf '%s@%s %s/Maildir/\n' "$u" "$domain" "$u" >>"$postfix_conf/vmailbox"
  mkdir -p "$state/mail/$u/Maildir/new" "$state/mail/$u/Maildir/cur" "$state/mail/$u/Maildir/tmp"
  chown -R 8:8 "$state/mail/$u"
  chmod -R 0700 "$state/mail/$u"
done
chown root:dovecot "$state/dovecot/passwd"
chmod 0640 "$state/dovecot/passwd"

# --- Dovecot first: Postfix logs its clients in through Dovecot's socket.
fill dovecot.conf.in "$dovecot_conf"
dovecot_log=$state/dovecot/dovecot.log
# The daemons must not inherit the lock (fd 9).
if ! dovecot -c "$dovecot_conf" </dev/null >>"$dovecot_log" 2>&1 9>&-; then
  tail -n 20 "$dovecot_log" >&2 || true
  die "dovecot did not start"
fi

greets() {  # greets PORT PREFIX: the server answers with a line starting so
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    IFS= read -r -t 2 line <&3 || exit 1
    printf 'QUIT\r\n' >&3
    [[ $line == "$2"* ]]
  ) 2>/dev/null
}
wait_for() {  # wait_for WHAT LOG COMMAND...: up to 15 s
  local what=$1 log=$2 i
  shift 2
  for ((i = 0; i < 150; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  tail -n 20 "$log" >&2 || true
  die "$what did not come up in 15 s"
}
wait_for "dovecot's POP3 greeting" "$dovecot_log" greets "$pop3_port" "+OK"
wait_for "dovecot's IMAP greeting" "$dovecot_log" greets "$imap_port" "* OK"
wait_for "dovecot's auth socket" "$dovecot_log" test -S "$state/dovecot/run/auth-postfix"

# --- Postfix
fill main.cf.in "$postfix_conf/main.cf"
fill master.cf.in "$postfix_conf/master.cf"
postfix_log=$postfix_base/maillog
chown postfix:postfix "$postfix_base/data"
if ! postfix -c "$postfix_conf" start </dev/null >>"$postfix_base/start.log" 2>&1 9>&-; then
  cat "$postfix_base/start.log" >&2
  tail -n 20 "$postfix_log" >&2 2>/dev/null || true
  # Postfix tells what is wrong with its settings only to a terminal.
  if command -v script >/dev/null; then
    timeout 20 script -qec "postfix -c '$postfix_conf' check" /dev/null </dev/null >&2 9>&- || true
  fi
  die "postfix did not start"
fi
wait_for "postfix's SMTP greeting" "$postfix_log" greets "$smtp_port" "220 "
wait_for "postfix's STARTTLS greeting" "$postfix_log" greets "$smtp_starttls_port" "220 "

# --- what the tests read
mkdir -p "$(dirname "$envfile")"
{
  echo "# Written by scripts/mailservers/start.sh: the test mail servers now running."
  q() { printf 'export %s=%q\n' "$1" "$2"; }
  q PP_MAIL_REQUIRED 1
  q PP_SMTP_HOST 127.0.0.1
  q PP_SMTP_PORT "$smtp_port"
  q PP_POP3_PORT "$pop3_port"
  q PP_SMTP_STARTTLS_PORT "$smtp_starttls_port"
  q PP_SMTPS_PORT "$smtps_port"
  q PP_POP3S_PORT "$pop3s_port"
  q PP_IMAP_PORT "$imap_port"
  q PP_IMAPS_PORT "$imaps_port"
  q PP_SMTPS_WRONGNAME_PORT "$smtps_wrongname_port"
  q PP_SMTPS_SELFSIGNED_PORT "$smtps_selfsigned_port"
  q PP_SMTPS_EXPIRED_PORT "$smtps_expired_port"
  q PP_POP3_WRONGNAME_ADDR "$pop3_wrongname_addr"
  q PP_POP3_SELFSIGNED_ADDR "$pop3_selfsigned_addr"
  q PP_POP3_EXPIRED_ADDR "$pop3_expired_addr"
  q PP_MAIL_CA_FILE "$tls/ca.crt"
  q PP_MAIL_DOMAIN "$domain"
  q PP_MAIL_HOSTNAME "$hostname"
  q PP_MAIL_USERS "${users[*]}"
  for u in "${users[@]}"; do q "PP_MAIL_PASS_$u" "${pass[$u]}"; done
  q PP_MAILDIR_ROOT "$state/mail"
  q PP_DOVEADM_CONF "$dovecot_conf"
  q PP_POSTFIX_CONF_DIR "$postfix_conf"
  q PP_POSTFIX_LOG "$postfix_log"
  q PP_DOVECOT_LOG "$dovecot_log"
} >"$envfile.tmp"
mv "$envfile.tmp" "$envfile"
say "postfix on 127.0.0.1:$smtp_port (STARTTLS $smtp_starttls_port, TLS $smtps_port), dovecot POP3 on 127.0.0.1:$pop3_port (TLS $pop3s_port), IMAP on 127.0.0.1:$imap_port (TLS $imaps_port); source $envfile"
