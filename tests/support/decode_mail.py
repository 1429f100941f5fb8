"""Decodes a stored mail with Python's email package and prints, as UTF-8:

    From-Name: <display name>
    From-Address: <address>
    Subject: <subject>
    To: <name> <address>        (one line per recipient of To, then CC)
    CC: <name> <address>
    Body:
    <body text, lines ending in LF>

An independent reading of what the client put on the wire.
Usage: /usr/bin/python3 decode_mail.py FILE.eml
"""

import email
import email.header
import email.utils
import sys


def decoded(value):
    """The text of a header value, encoded words decoded."""
    return str(email.header.make_header(email.header.decode_header(value or "")))


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_bytes(f.read())
    out = []
    name, address = email.utils.parseaddr(message.get("From", ""))
    out.append("From-Name: " + decoded(name))
    out.append("From-Address: " + address)
    out.append("Subject: " + decoded(message.get("Subject", "")))
    for field in ("To", "CC"):
        for name, address in email.utils.getaddresses(message.get_all(field, [])):
            out.append("%s: %s <%s>" % (field, decoded(name), address))
    charset = message.get_content_charset() or "us-ascii"
    body = message.get_payload(decode=True).decode(charset)
    out.append("Body:")
    sys.stdout.buffer.write(("\n".join(out) + "\n" + body.replace("\r\n", "\n")).encode("utf-8"))


if __name__ == "__main__":
    main()
