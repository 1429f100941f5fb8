"""A scripted SMTP-like server that can speak TLS, for the mail client's tests.

Listens on 127.0.0.1, an ephemeral port (printed as "PORT n"), serves one client and
plays the rows given as arguments, in order:
  "S: text"  send text and CR LF        "R: text"  send text with \\r \\n escapes, as is
  "C: text"  expect this line           "D:"       expect message lines up to "."
  "T:"       TLS handshake now          "E:"       expect the client to close
  "X:"       drop the connection: the end of TCP, without close_notify (the last row)
Every line the client sent is printed as "GOT <line>"; the end as "DONE" or
"FAIL <why>". With --implicit the handshake comes first. Every wait is bounded.

Usage: /usr/bin/python3 tls_script_server.py --cert CHAIN --key KEY [--implicit] ROW...
"""

import argparse
import socket
import ssl
import sys


class Script:
    def __init__(self, conn, context):
        self.conn = conn
        self.context = context
        self.pending = b""

    def readline(self):
        while b"\n" not in self.pending:
            data = self.conn.recv(4096)
            if not data:
                raise EOFError("the client closed the connection")
            self.pending += data
        line, _, self.pending = self.pending.partition(b"\n")
        line = line.rstrip(b"\r").decode("latin-1")
        print("GOT", line, flush=True)
        return line

    def play(self, row):
        kind, text = row[:2], row[3:]
        if kind == "S:":
            self.conn.sendall(text.encode("latin-1") + b"\r\n")
        elif kind == "R:":
            self.conn.sendall(text.encode("latin-1").decode("unicode_escape").encode("latin-1"))
        elif kind == "C:":
            line = self.readline()
            if line != text:
                raise ValueError("expected %r, got %r" % (text, line))
        elif kind == "D:":
            while self.readline() != ".":
                pass
        elif kind == "T:":
            if self.pending:
                raise ValueError("the client spoke before the handshake")
            self.conn = self.context.wrap_socket(self.conn, server_side=True)
        elif kind == "X:":
            # SSLSocket.shutdown ends TCP alone, as when a server is cut off.
            self.conn.shutdown(socket.SHUT_RDWR)
        elif kind == "E:":
            data = self.conn.recv(4096)
            if data:
                self.pending += data
                self.readline()
                raise ValueError("the client sent more instead of closing")
        else:
            raise ValueError("unknown row %r" % row)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("rows", nargs="*")
    args = parser.parse_args()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    server = socket.create_server(("127.0.0.1", 0))
    server.settimeout(10)
    print("PORT", server.getsockname()[1], flush=True)
    try:
        conn, _ = server.accept()
        conn.settimeout(5)
        if args.implicit:
            conn = context.wrap_socket(conn, server_side=True)
        script = Script(conn, context)
        for row in args.rows:
            script.play(row)
        print("DONE", flush=True)
    except Exception as error:  # noqa: BLE001 - every failure is the test's to report
        print("FAIL", type(error).__name__, error, flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
