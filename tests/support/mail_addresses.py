"""Prints the To and CC addresses of a stored mail as a modern mail reader sees
them (Python's email with policy=default), one per line, as UTF-8:

    To: <display name> <address>
    CC: <display name> <address>

Usage: /usr/bin/python3 mail_addresses.py FILE.eml
"""

import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    out = []
    for field in ("To", "CC"):
        header = message[field]
        if header is None:
            continue
        for address in header.addresses:
            # The blank typed between a name and its "<" is no part of the name; readers
            # show names without it.
            out.append("%s: %s <%s>" % (field, address.display_name.strip(), address.addr_spec))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
