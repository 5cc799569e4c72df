#!/usr/bin/env python3
"""Compares what Tavrin decodes with Python's email package, message by message.

Usage: email_oracle.py DECODED.tsv TEXTS KNOWN.tsv

DECODED.tsv holds one line per message: its path in the corpus, the file in
TEXTS that holds the text Tavrin read (the corpus file with CR LF line
ends), the decoded Subject, and the decoded text of a single-part text body
("-" where Tavrin does not compare one), with tab, CR, LF and backslash
escaped. KNOWN.tsv
lists the differences that are deliberate (path, field, reason). Exit status
1 when a difference is not listed, or a listed one no longer occurs.
"""
import email
import email.policy
import re
import sys

# Body charsets the engine reads; others it keeps as bytes, as the RFCs allow.
READ_CHARSETS = {None, "us-ascii", "ascii", "iso-8859-1", "latin1", "iso-8859-15", "windows-1252", "utf-8"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[m.group(1)], text)


def words(text):
    """Text with runs of white space as one blank: unfolding is not compared."""
    return re.sub(r"\s+", " ", text).strip()


def lines(text):
    """Lines without trailing blanks, the empty lines at the end left out."""
    out = [line.rstrip() for line in text.replace("\r\n", "\n").split("\n")]
    while out and not out[-1]:
        out.pop()
    return "\n".join(out)


def raw_header_is_open(data, name):
    """True when the raw field holds 8-bit bytes that are no UTF-8: the RFCs leave those open."""
    head = data.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
    for match in re.finditer(rb"(?im)^" + name.encode() + rb":(.*(?:\r?\n[ \t].*)*)", head):
        value = match.group(1)
        if re.search(rb"[\x80-\xff]", value):
            try:
                value.decode("utf-8")
            except UnicodeDecodeError:
                return True
    return False


def python_subject(message):
    value = message["subject"]
    return "" if value is None else str(value)


def python_body(message):
    if message.is_multipart() or message.get_content_maintype() != "text":
        return None
    if message.get_content_charset() not in READ_CHARSETS:
        return None
    if message.get("content-transfer-encoding", "").strip().lower() not in ("", "7bit", "8bit", "quoted-printable", "base64"):
        return None
    # Bytes the declared charset does not hold (8-bit text declared US-ASCII
    # or none, broken UTF-8): the RFCs leave open what they are.
    payload = message.get_payload(decode=True) or b""
    charset = message.get_content_charset() or "us-ascii"
    try:
        payload.decode("ascii" if charset in ("us-ascii", "ascii") else charset)
    except (LookupError, UnicodeError):
        return None
    try:
        return message.get_content()
    except (LookupError, UnicodeError):
        return None


def main():
    decoded_path, texts, known_path = sys.argv[1:4]
    known = {}
    for row in open(known_path, encoding="utf-8"):
        if row.startswith("#") or not row.strip():
            continue
        path, field, reason = row.rstrip("\n").split("\t", 2)
        known[(path, field)] = reason
    found = set()
    unexplained = []
    compared = {"Subject": 0, "Body": 0}
    for row in open(decoded_path, encoding="utf-8", errors="surrogateescape"):
        path, copy, subject, body = row.rstrip("\n").split("\t")
        data = open(f"{texts}/{copy}", "rb").read()
        message = email.message_from_bytes(data, policy=email.policy.default)
        checks = []
        if not raw_header_is_open(data, "subject"):
            try:
                checks.append(("Subject", words(unescape(subject)), words(python_subject(message))))
            except Exception as e:  # a header the package cannot parse
                checks.append(("Subject", words(unescape(subject)), f"<email package: {e}>"))
        expected_body = python_body(message)
        if body != "-" and expected_body is not None:
            checks.append(("Body", lines(unescape(body)), lines(expected_body)))
        for field, tavrin, python in checks:
            compared[field] += 1
            if tavrin == python:
                continue
            found.add((path, field))
            if (path, field) not in known:
                unexplained.append(f"{path}\t{field}\n  tavrin: {tavrin[:300]!r}\n  python: {python[:300]!r}")
    stale = [f"{path}\t{field}" for (path, field) in known if (path, field) not in found]
    print(f"compared {compared['Subject']} subjects and {compared['Body']} bodies; "
          f"{len(found)} differ, {len(known)} listed as deliberate")
    for line in unexplained:
        print("not explained:", line)
    for line in stale:
        print("listed but no longer different:", line)
    return 1 if unexplained or stale else 0


if __name__ == "__main__":
    sys.exit(main())
