"""A real SMTP server for tests: aiosmtpd on 127.0.0.1, an ephemeral port.

Prints the port on the first line of its output once it listens, then stores each
message: NNN.eml holds the raw bytes of the data (dot-stuffing removed), NNN.env the
envelope as "MAIL FROM:<...>" and "RCPT TO:<...>" lines. Both files appear whole
(written under another name, then renamed). The end of the data is answered with
the reply given by --reply, so a test can choose the wording.

The shapes a mail provider's server takes (without these options: plain SMTP, no
authentication, as before):
  --tls starttls   STARTTLS required before MAIL and AUTH; AUTH only after TLS
  --tls implicit   TLS from the first byte (the SSL/TLS port)
  --cert/--key     the server's certificate chain and key (PEM), for either
  --auth U:P       AUTH PLAIN/LOGIN required before MAIL, with this user and password
  --auth-exclude M one mechanism (PLAIN or LOGIN) not offered

Usage: /usr/bin/python3 smtp_sink.py --dir FOLDER [--reply "250 OK: accepted"]
           [--tls starttls|implicit --cert CHAIN --key KEY] [--auth USER:PASSWORD]
           [--auth-exclude MECHANISM]
"""

import argparse
import asyncio
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class StoringHandler:
    def __init__(self, folder, reply):
        self.folder = folder
        self.reply = reply
        self.count = 0

    def _store(self, name, data):
        temporary = os.path.join(self.folder, name + ".part")
        with open(temporary, "wb") as out:
            out.write(data)
        os.replace(temporary, os.path.join(self.folder, name))

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = "%03d" % self.count
        lines = ["MAIL FROM:<%s>" % envelope.mail_from]
        lines += ["RCPT TO:<%s>" % r for r in envelope.rcpt_tos]
#The envelope file first : a test that sees the message sees its envelope.
        self._store(stem + ".env", ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        self._store(stem + ".eml", envelope.original_content)
        return self.reply


def make_authenticator(user, password):
    expected = LoginPassword(user.encode("utf-8"), password.encode("utf-8"))

    def authenticator(server, session, envelope, mechanism, auth_data):
        if auth_data == expected:
            return AuthResult(success=True, auth_data=auth_data)
#handled = False makes aiosmtpd answer "535 5.7.8"; with its default it
#sends nothing and the client waits for a reply that never comes.
        return AuthResult(success=False, handled=False)

    return authenticator


def smtp_options(args):
    options = {"hostname": "sink.test", "decode_data": False}
    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    if args.tls == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.auth is not None:
        user, _, password = args.auth.partition(":")
#Only STARTTLS counts as TLS for auth_require_tls; on the implicit TLS port
#the whole session is encrypted already.
        options.update(auth_required=True, auth_require_tls=args.tls != "implicit",
                       authenticator=make_authenticator(user, password))
    if args.auth_exclude:
        options.update(auth_exclude_mechanism=[args.auth_exclude])
    return options, (context if args.tls == "implicit" else None)


async def serve(args):
    loop = asyncio.get_running_loop()
    handler = StoringHandler(args.dir, args.reply)
    options, implicit_context = smtp_options(args)
    server = await loop.create_server(
        lambda: SMTP(handler, **options),
        host="127.0.0.1", port=0, ssl=implicit_context)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
#The parent closes our stdin when it goes; never outlive a crashed test.
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not os.read(sys.stdin.fileno(), 1) else None)
    async with server:
        await stop.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--reply", default="250 OK: message accepted")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--auth", help="USER:PASSWORD")
    parser.add_argument("--auth-exclude", choices=["PLAIN", "LOGIN"])
    args = parser.parse_args()
    if args.tls != "none" and not (args.cert and args.key):
        parser.error("--tls needs --cert and --key")
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
