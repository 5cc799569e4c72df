#!/usr/bin/env python3
"""Compares what Tavrin decodes and writes with Python's email package, message by message.

Usage: email_oracle.py DECODED.tsv TEXTS KNOWN.tsv

DECODED.tsv holds one line per message, its columns separated by tabs:
  path     the message's name (its path in the corpus, or synthetic/NAME)
  copy     the file in TEXTS that holds the text Tavrin read (the message
           with CR LF line ends)
  subject  the decoded Subject
  from     the decoded From
  body     the decoded text of a single-part text body ("-" where Tavrin
           does not compare one)
  qp       the file in TEXTS that holds the posting after ConvertQPBody
           ("-" when its body is not quoted-printable)
  changed  the file in TEXTS that holds the posting as Tavrin writes it
           back after setting its Subject to CHANGED_SUBJECT
Texts are escaped: tab, CR, LF and backslash. KNOWN.tsv lists the
differences that are deliberate (path, fields separated by commas, reason). Exit status 1 when a
difference is not listed, or a listed one no longer occurs for a message
that was compared.
"""
import email
import email.policy
import re
import sys

CHANGED_SUBJECT = "changed by the oracle"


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


def utf8_text(text):
    """Raw UTF-8 in a field (RFC 6532), which the package holds as escaped bytes, as its characters."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def plain(text):
    """Text without quotes, white space as one blank: quoting is not compared."""
    return words(text.replace('"', ""))


def sender_difference(tavrin, message):
    """Unless it holds the first sender's display name and address as the package parses them: what it lacks."""
    value = message["from"]
    if value is None:
        return None if not tavrin.strip() else "<the package reads no From>"
    if not value.addresses:
        return None  # no address in it ("From:  (Name)"): nothing to compare
    name, address = (utf8_text(plain(part)) for part in (value.addresses[0].display_name, value.addresses[0].addr_spec))
    # A name given as a comment ("addr (Name)") is none in RFC 5322: the
    # package gives it none, and only the address is compared.
    missing = [part for part in (name, address) if part not in plain(tavrin)]
    return repr(missing) if missing else None


def text_part(message):
    """The part whose text Tavrin reads: the message, or a multipart's first part when it is text."""
    if not message.is_multipart():
        return message
    parts = message.get_payload()
    if not parts or parts[0].is_multipart() or parts[0].get_content_maintype() != "text":
        return None
    return parts[0]


def python_text(part):
    """The decoded text of a text part, or None where the RFCs leave it open."""
    if part is None or part.get_content_maintype() != "text":
        return None
    if part.get("content-transfer-encoding", "").strip().lower() not in ("", "7bit", "8bit", "quoted-printable", "base64"):
        return None
    # Bytes the declared charset does not hold (8-bit text declared US-ASCII
    # or none, broken UTF-8, a charset nobody knows): the RFCs leave open
    # what they are.
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "us-ascii"
    try:
        payload.decode("ascii" if charset in ("us-ascii", "ascii") else charset)
    except (LookupError, UnicodeError):
        return None
    try:
        return part.get_content()
    except (LookupError, UnicodeError):
        return None


def raw_structure(message):
    """Fields and payloads as they stand in the text, part by part."""
    fields = [(name.lower(), value) for name, value in message.items()]
    if message.is_multipart():
        payload = [raw_structure(part) for part in message.get_payload()]
        return fields, message.preamble, payload, message.epilogue
    return fields, message.get_payload()


def round_trip_difference(original, changed):
    """What differs between the read and the written text besides the Subject."""
    before = email.message_from_bytes(original, policy=email.policy.compat32)
    after = email.message_from_bytes(changed, policy=email.policy.compat32)
    if after["subject"] != CHANGED_SUBJECT:
        return f"Subject {after['subject']!r}"
    b_fields, *b_rest = raw_structure(before)
    a_fields, *a_rest = raw_structure(after)
    b_fields = [f for f in b_fields if f[0] != "subject"]
    a_fields = [f for f in a_fields if f[0] != "subject"]
    if b_fields != a_fields:
        gone = [f for f in b_fields if f not in a_fields]
        new = [f for f in a_fields if f not in b_fields]
        return f"fields: {gone[:2]!r} became {new[:2]!r}"
    if b_rest != a_rest:
        return f"body: {str(b_rest)[:200]!r} became {str(a_rest)[:200]!r}"
    return None


def main():
    decoded_path, texts, known_path = sys.argv[1:4]
    known = {}
    for row in open(known_path, encoding="utf-8"):
        if row.startswith("#") or not row.strip():
            continue
        path, fields, reason = row.rstrip("\n").split("\t", 2)
        for field in fields.split(","):
            known[(path, field)] = reason
    found = set()
    read = set()
    unexplained = []
    compared = {"Subject": 0, "From": 0, "Body": 0, "ConvertQPBody": 0, "RoundTrip": 0}
    for row in open(decoded_path, encoding="utf-8", errors="surrogateescape"):
        path, copy, subject, sender, body, qp_copy, changed_copy = row.rstrip("\n").split("\t")
        read.add(path)
        data = open(f"{texts}/{copy}", "rb").read()
        message = email.message_from_bytes(data, policy=email.policy.default)
        checks = []
        if not raw_header_is_open(data, "subject"):
            try:
                checks.append(("Subject", words(unescape(subject)), words(utf8_text(python_subject(message)))))
            except Exception as e:  # a header the package cannot parse
                checks.append(("Subject", words(unescape(subject)), f"<email package: {e}>"))
        if not raw_header_is_open(data, "from"):
            tavrin = unescape(sender)
            try:
                missing = sender_difference(tavrin, message)
            except Exception as e:
                missing = f"<email package: {e}>"
            checks.append(("From", plain(tavrin), plain(tavrin) if missing is None else f"holding {missing}"))
        expected_body = python_text(message) if not message.is_multipart() else None
        if body != "-" and expected_body is not None:
            checks.append(("Body", lines(unescape(body)), lines(expected_body)))
        # ConvertQPBody writes the same text in 8 bit.
        expected_text = python_text(text_part(message))
        if qp_copy != "-" and expected_text is not None:
            converted = email.message_from_bytes(open(f"{texts}/{qp_copy}", "rb").read(), policy=email.policy.default)
            text = python_text(text_part(converted))
            checks.append(("ConvertQPBody", lines(text if text is not None else "<not text>"), lines(expected_text)))
        difference = round_trip_difference(data, open(f"{texts}/{changed_copy}", "rb").read())
        checks.append(("RoundTrip", difference or "", ""))
        for field, tavrin, python in checks:
            compared[field] += 1
            if tavrin == python:
                continue
            found.add((path, field))
            if (path, field) not in known:
                unexplained.append(f"{path}\t{field}\n  tavrin: {tavrin[:300]!r}\n  python: {python[:300]!r}")
    stale = [f"{path}\t{field}" for (path, field) in known if path in read and (path, field) not in found]
    print("compared " + ", ".join(f"{count} {field}" for field, count in compared.items()) +
          f"; {len(found)} differ, {len(known)} listed as deliberate")
    for line in unexplained:
        print("not explained:", line)
    for line in stale:
        print("listed but no longer different:", line)
    return 1 if unexplained or stale else 0


if __name__ == "__main__":
    sys.exit(main())
