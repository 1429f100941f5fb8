"""A real SMTP server for tests: aiosmtpd on 127.0.0.1, an ephemeral port.

Prints the port on the first line of its output once it listens, then stores each
message: NNN.eml holds the raw bytes of the data (dot-stuffing removed), NNN.env the
envelope as "MAIL FROM:<...>" and "RCPT TO:<...>" lines. Both files appear whole
(written under another name, then renamed). The end of the data is answered with
the reply given by --reply, so a test can choose the wording.

Usage: /usr/bin/python3 smtp_sink.py --dir FOLDER [--reply "250 OK: accepted"]
"""

import argparse
import asyncio
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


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
        # The envelope file first: a test that sees the message sees its envelope.
        self._store(stem + ".env", ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        self._store(stem + ".eml", envelope.original_content)
        return self.reply


async def serve(folder, reply):
    loop = asyncio.get_running_loop()
    handler = StoringHandler(folder, reply)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink.test", decode_data=False),
        host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    # The parent closes our stdin when it goes; never outlive a crashed test.
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not os.read(sys.stdin.fileno(), 1) else None)
    async with server:
        await stop.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--reply", default="250 OK: message accepted")
    args = parser.parse_args()
    asyncio.run(serve(args.dir, args.reply))


if __name__ == "__main__":
    main()
