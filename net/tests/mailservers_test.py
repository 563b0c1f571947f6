#!/usr/bin/env python3
"""Smoke test of the test mail servers, with Python's own SMTP, POP3 and
IMAP clients: what the mail-client tests rely on is really there."""

import hashlib
import imaplib
import os
import poplib
import re
import smtplib
import ssl
import sys
import unittest

SKIP = 77  # ctest's SKIP_RETURN_CODE
NEEDED = ("PP_SMTP_HOST", "PP_SMTP_PORT", "PP_POP3_PORT", "PP_MAIL_DOMAIN", "PP_MAIL_USERS")
TIMEOUT = 10


def env(name):
    return os.environ[name]


def password(user):
    return env("PP_MAIL_PASS_" + user)


class ServerTest(unittest.TestCase):
    """A test of one server: `client` is the library's client class, `port`
    the variable that names the server's port."""
    client = None
    port = None

    def connect(self):
        c = self.client(env("PP_SMTP_HOST"), int(env(self.port)), timeout=TIMEOUT)
        self.addCleanup(c.close)
        return c


class Smtp(ServerTest):
    client, port = smtplib.SMTP, "PP_SMTP_PORT"

    def test_ehlo_offers_the_three_logins(self):
        s = self.connect()
        code, _ = s.ehlo("client.test")
        self.assertEqual(code, 250)
        self.assertTrue(s.has_extn("auth"))
        self.assertEqual(set(s.esmtp_features["auth"].upper().split()), {"PLAIN", "LOGIN", "CRAM-MD5"})
        s.quit()

    def login(self, mech, login, secret):
        """The reply code of one AUTH exchange on a fresh connection."""
        s = self.connect()
        s.ehlo("client.test")
        s.user, s.password = login, secret
        handler = {"PLAIN": s.auth_plain, "LOGIN": s.auth_login, "CRAM-MD5": s.auth_cram_md5}[mech]
        try:
            code, _ = s.auth(mech, handler, initial_response_ok=False)
        except smtplib.SMTPAuthenticationError as e:
            code = e.smtp_code
        s.close()
        return code

    def test_each_login_accepts_the_good_password_and_refuses_a_bad_one(self):
        address = "alice@" + env("PP_MAIL_DOMAIN")
        for mech in ("PLAIN", "LOGIN", "CRAM-MD5"):
            with self.subTest(mech=mech):
                self.assertEqual(self.login(mech, "alice", password("alice")), 235)
                # The full address names the same user.
                self.assertEqual(self.login(mech, address, password("alice")), 235)
                self.assertEqual(self.login(mech, "alice", password("alice") + "x"), 535)
                self.assertEqual(self.login(mech, "alice", password("bob")), 535)

    def test_unknown_users_and_other_domains_are_refused(self):
        s = self.connect()
        s.ehlo("client.test")
        s.mail("alice@" + env("PP_MAIL_DOMAIN"))
        code, _ = s.rcpt("nobody@" + env("PP_MAIL_DOMAIN"))
        self.assertEqual(code, 550)
        # Without a login nothing is relayed anywhere else.
        code, _ = s.rcpt("someone@example.org")
        self.assertEqual(code // 100, 5)
        code, _ = s.rcpt("bob@" + env("PP_MAIL_DOMAIN"))
        self.assertEqual(code, 250)
        s.rset()
        s.quit()


class Pop3(ServerTest):
    client, port = poplib.POP3, "PP_POP3_PORT"

    def test_greeting_carries_an_apop_timestamp_and_apop_logs_in(self):
        p = self.connect()
        greeting = p.getwelcome().decode()
        self.assertTrue(greeting.startswith("+OK"), greeting)
        stamp = re.search(r"<[^<>@]+@[^<>]+>", greeting)
        self.assertIsNotNone(stamp, greeting)
        # The digest by hand, so the test does not rest on poplib's reading of the greeting.
        digest = hashlib.md5((stamp.group(0) + password("carol")).encode()).hexdigest()
        self.assertTrue(p._shortcmd("APOP carol " + digest).startswith(b"+OK"))
        count, _ = p.stat()
        self.assertGreaterEqual(count, 0)
        p.quit()

    def test_apop_with_a_wrong_secret_is_refused(self):
        p = self.connect()
        with self.assertRaises(poplib.error_proto):
            p.apop("carol", password("carol") + "x")

    def test_user_pass_accepts_the_good_password_and_refuses_a_bad_one(self):
        p = self.connect()
        self.assertTrue(p.user("carol").startswith(b"+OK"))
        with self.assertRaises(poplib.error_proto) as e:
            p.pass_(password("carol") + "x")
        self.assertTrue(str(e.exception).startswith("b'-ERR"), e.exception)
        p.close()
        p = self.connect()
        p.user("carol")
        self.assertTrue(p.pass_(password("carol")).startswith(b"+OK"))
        p.stat()
        p.quit()


class Imap(unittest.TestCase):
    """Dovecot's IMAP beside its POP3, on the same Maildirs."""

    def setUp(self):
        if not os.environ.get("PP_IMAP_PORT") or not os.environ.get("PP_IMAPS_PORT"):
            self.skipTest("the running stack serves no IMAP")
        self.tls = ssl.create_default_context(cafile=env("PP_MAIL_CA_FILE"))

    def login_and_select(self, m):
        self.addCleanup(m.logout)
        m.login("alice", password("alice"))
        _, data = m.capability()
        caps = data[0].decode().upper().split()
        for cap in ("IDLE", "MOVE", "UIDPLUS", "CONDSTORE"):
            self.assertIn(cap, caps)
        typ, _ = m.select("INBOX")
        self.assertEqual(typ, "OK")

    def test_starttls_on_the_plain_port_and_tls_on_the_other(self):
        m = imaplib.IMAP4(env("PP_SMTP_HOST"), int(env("PP_IMAP_PORT")), timeout=TIMEOUT)
        self.assertIn("STARTTLS", m.capabilities)
        m.starttls(ssl_context=self.tls)
        self.login_and_select(m)
        m = imaplib.IMAP4_SSL(env("PP_SMTP_HOST"), int(env("PP_IMAPS_PORT")), ssl_context=self.tls, timeout=TIMEOUT)
        self.login_and_select(m)

    def test_a_wrong_password_is_refused(self):
        m = imaplib.IMAP4(env("PP_SMTP_HOST"), int(env("PP_IMAP_PORT")), timeout=TIMEOUT)
        with self.assertRaises(imaplib.IMAP4.error):
            m.login("alice", password("alice") + "x")
        m.shutdown()


if __name__ == "__main__":
    missing = [n for n in NEEDED if not os.environ.get(n)]
    missing += ["PP_MAIL_PASS_" + u for u in os.environ.get("PP_MAIL_USERS", "").split()
                if not os.environ.get("PP_MAIL_PASS_" + u)]
    if missing:
        required = os.environ.get("PP_MAIL_REQUIRED") == "1"
        print(("FAIL: PP_MAIL_REQUIRED=1 but missing: " if required else
               "SKIP: no test mail servers (scripts/mailservers/start.sh, then source build-mail/env.sh); missing: ")
              + ", ".join(missing))
        sys.exit(1 if required else SKIP)
    for u in ("alice", "carol"):
        if u not in os.environ["PP_MAIL_USERS"].split():
            print("FAIL: the test user %s is not in PP_MAIL_USERS" % u)
            sys.exit(1)
    unittest.main(verbosity=2)
