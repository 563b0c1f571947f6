#!/usr/bin/env python3
"""Composes cross-check mails with Python's standard email package and writes
what Python decodes from each of them, so the decoder's output can be compared
with an independent implementation.

Usage: make_mails.py OUTDIR

OUTDIR receives <name>.eml, <name>.<n>.bin (the bytes Python's
get_payload(decode=True) gives for leaf part n, in walk order) and
manifest.txt:

    mail <name> <leafcount> <subject-hex>
    part <n> <content-type> <transfer-encoding or -> <filename-hex or -> <file>

Text fields are hex so that blanks and folds survive the format.
"""

import base64
import binascii
import email
import email.charset
import email.quoprimime
import os
import random
import re
import sys
import warnings
from email import policy
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

RNG = random.Random(20261224)


def rand_bytes(n):
    return bytes(RNG.getrandbits(8) for _ in range(n))


def uu_body(data, name):
    lines = [f"begin 644 {name}"]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).decode("ascii").rstrip("\n"))
    lines += ["`", "end", ""]
    return "\n".join(lines)


def uu_part(data, name):
    part = MIMEBase("application", "octet-stream", name=name)
    part.set_payload(uu_body(data, name))
    part["Content-Transfer-Encoding"] = "x-uuencode"
    part.add_header("Content-Disposition", "attachment", filename=name)
    return part


def latin1_qp_text(text):
    cs = email.charset.Charset("iso-8859-1")
    cs.body_encoding = email.charset.QP
    return MIMEText(text, "plain", cs)


def rewrap_base64(part, width):
    """Re-wraps a base64 body at a width that is no multiple of four."""
    flat = "".join(part.get_payload().split())
    part.set_payload("\n".join(flat[i:i + width] for i in range(0, len(flat), width)) + "\n")


def game_text():
    moves = ["B E2 - E4", "B E7 - E5", "S G1 - F3", "S B8 - C6", "L F1 - B5", "B A7 - A6"]
    return "".join(m + "\r\n" for m in moves).encode("cp1252") + "König bedroht\r\n".encode("cp1252")


def mails():
    out = {}

    m = MIMEMultipart()
    m["From"] = "alice@chess.test"
    m["To"] = "bob@chess.test"
    m["Subject"] = "KALVORINS-EMAIL-SCHACH: B E2 - E4"
    m.attach(MIMEText("Hallo Bob,\nmein Zug.\n", "plain", "us-ascii"))
    m.attach(MIMEApplication(game_text(), Name="alice@chess.test.kvz"))
    m.get_payload()[1].add_header("Content-Disposition", "attachment", filename="alice@chess.test.kvz")
    out["base64-game-attachment"] = m.as_bytes(policy=policy.SMTP)

    m = MIMEMultipart()
    m["Subject"] = "binary attachments of awkward sizes"
    for n in (0, 1, 2, 3, 44, 45, 46, 57, 4096, 30001):
        m.attach(MIMEApplication(rand_bytes(n), Name=f"r{n}.bin"))
    out["base64-sizes"] = m.as_bytes(policy=policy.SMTP)

    m = MIMEMultipart()
    m["Subject"] = "base64 wrapped at odd widths"
    for width, n in ((57, 1000), (73, 777), (1, 10), (150, 512)):
        p = MIMEApplication(rand_bytes(n), Name=f"w{width}.bin")
        rewrap_base64(p, width)
        m.attach(p)
    out["base64-odd-line-widths"] = m.as_bytes(policy=policy.SMTP)

    text = ("Zeile mit = Zeichen und Umlauten äöü ß\n"
            + "lang " * 40 + "\n"
            + "trailing blanks   \n"
            + "tab\tinside and at end\t\n"
            + "=3D literal text, not an escape\n"
            + ".leading dot\n"
            + "\n"
            + "last line without break")
    m = MIMEMultipart()
    m["Subject"] = "quoted-printable"
    m.attach(latin1_qp_text(text))
    m.attach(MIMEText("Grüße in UTF-8 " * 12 + "\n", "plain", "utf-8"))
    m.get_payload()[1].replace_header("Content-Transfer-Encoding", "quoted-printable")
    m.get_payload()[1].set_payload(
        email.quoprimime.body_encode(("Grüße in UTF-8 " * 12 + "\n").encode("utf-8").decode("latin-1")))
    out["quoted-printable-parts"] = m.as_bytes(policy=policy.SMTP)

    m = MIMEMultipart()
    m["Subject"] = "uuencoded parts"
    m.attach(MIMEText("see the attachments\n", "plain", "us-ascii"))
    m.attach(uu_part(rand_bytes(1000), "random.bin"))
    m.attach(uu_part(game_text(), "spiel.kvz"))
    m.attach(uu_part(rand_bytes(45), "exact45.bin"))
    out["uuencode-parts"] = m.as_bytes(policy=policy.SMTP)

    alt = MIMEMultipart("alternative")
    alt.attach(MIMEText("plain text\nsecond line\n", "plain", "us-ascii"))
    html = MIMEText("<p>html &amp; more</p>\n" * 20, "html", "utf-8")
    alt.attach(html)
    related = MIMEMultipart("related")
    related.attach(alt)
    related.attach(MIMEApplication(rand_bytes(300), Name="inline.png"))
    outer = MIMEMultipart()
    outer["Subject"] = "three levels of nesting"
    outer.preamble = "This is a multipart MIME message."
    outer.epilogue = "epilogue text that belongs to no part"
    outer.attach(related)
    outer.attach(MIMEApplication(rand_bytes(5000), Name="data.bin"))
    outer.attach(uu_part(rand_bytes(200), "late.uue"))
    out["nested-multiparts"] = outer.as_bytes(policy=policy.SMTP)

    m = MIMEMultipart()
    m["Subject"] = ("A subject long enough that the generator has to fold it over more than one "
                    "line, and then some more words to make it fold a second time as well")
    m.set_boundary("= Multipart Boundary 0101011200 xxxxxxxxxxxx")
    m.attach(MIMEText("folded\n", "plain", "us-ascii"))
    m.attach(MIMEApplication(rand_bytes(100), Name="a-file-name-that-is-rather-long-so-that-it-folds.bin"))
    out["folded-headers"] = m.as_bytes(policy=policy.compat32.clone(linesep="\r\n"))

    m = MIMEMultipart()
    m["Subject"] = "bare LF line ends"
    m.attach(MIMEText("one\ntwo\n\nfour\n", "plain", "us-ascii"))
    m.attach(latin1_qp_text("qp über LF " * 10 + "\nend\n"))
    m.attach(MIMEApplication(rand_bytes(2000), Name="lf.bin"))
    out["bare-lf-line-ends"] = m.as_bytes(policy=policy.compat32)

    m = MIMEApplication(rand_bytes(3000))
    m["Subject"] = "single part base64"
    out["single-part-base64"] = m.as_bytes(policy=policy.SMTP)

    m = latin1_qp_text("single part quoted-printable with = and ÿ\n" + "x" * 200 + "\n")
    m["Subject"] = "single part qp"
    out["single-part-qp"] = m.as_bytes(policy=policy.SMTP)

    m = MIMEMultipart()
    m["Subject"] = "8bit text"
    t = EmailMessage()
    t.set_content("Schach matt – König geschlagen\nzweite Zeile\n", subtype="plain", charset="utf-8",
                  cte="8bit")
    m.attach(t)
    out["8bit-utf8-text"] = m.as_bytes(policy=policy.SMTP)
    return out


def unfolded_subject(msg):
    raw = msg.get("Subject", "")
    if not isinstance(raw, str):
        raw = str(raw)
    # The decoder turns each fold's CR, LF and blank into blanks.
    return re.sub(r"\r?\n[ \t]", lambda mt: " " * len(mt.group(0)), raw)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    manifest = []
    warnings.simplefilter("ignore", DeprecationWarning)
    random.seed(1)  # the generator's boundaries, so a failing mail can be remade
    for name, data in mails().items():
        with open(os.path.join(outdir, name + ".eml"), "wb") as f:
            f.write(data)
        msg = email.message_from_bytes(data)
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        subject = unfolded_subject(msg).encode("latin-1", "replace").hex()
        manifest.append(f"mail {name} {len(leaves)} {subject or '-'}")
        for n, part in enumerate(leaves):
            payload = part.get_payload(decode=True) or b""
            fname = f"{name}.{n}.bin"
            with open(os.path.join(outdir, fname), "wb") as f:
                f.write(payload)
            cte = (part.get("Content-Transfer-Encoding") or "-").strip().lower()
            filename = part.get_filename()
            fhex = filename.encode("utf-8").hex() if filename else "-"
            manifest.append(f"part {n} {part.get_content_type()} {cte} {fhex} {fname}")
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
