"""A small TLS line server for the TLS layer's tests, on 127.0.0.1, an ephemeral port.

Prints "PORT n" once it listens, then one line per connection as it ends:
  "END close_notify"   the client closed its TLS session properly
  "END eof"            the client closed the socket without close_notify
  "END reset"          the server reset the connection when asked
  "END dropped"        the server dropped the connection when asked
  "HANDSHAKE-FAILED <reason>"
Each line the client sends is answered "echo: <line>"; "two" is answered with two
lines in one TLS record; "reset" closes the connection with a reset; "drop <text>"
sends <text> without a line end and ends TCP without close_notify; "garbage" is
answered with a record that no key opens, which the client must answer with an
alert.

--starttls: speaks plain text first ("220 ready", then expects "STARTTLS" and
answers "220 go ahead") before the handshake, as a mail server does.
--only-version 1.0|1.1: offers that old version alone (a server a client must refuse).
--report-sni: reports the name each client asked for in its ClientHello, before
anything else about its connection: "SNI <name>", or "SNI -" when it sent none.

Usage: /usr/bin/python3 tls_server.py --cert CHAIN --key KEY [--starttls]
       [--only-version 1.0|1.1] [--report-sni]
"""

import argparse
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import warnings


def report(line):
    print(line, flush=True)


def serve_lines(tls):
    pending = b""
    while True:
        try:
            data = tls.recv(4096)
        except (ssl.SSLEOFError, ConnectionResetError):
            report("END eof")
            return
        if not data:
            # With suppress_ragged_eofs off, an empty read is a close_notify and a
            # bare end of the stream raises SSLEOFError.
            report("END close_notify")
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            line = line.rstrip(b"\r")
            if line == b"two":
                tls.sendall(b"line one\r\nline two\r\n")
            elif line == b"garbage":
                # Application data of the right form, written past TLS: it cannot
                # be decrypted.
                os.write(tls.fileno(), b"\x17\x03\x03\x00\x20" + bytes(32))
            elif line.startswith(b"drop "):
                # SSLSocket.shutdown ends TCP alone: no close_notify goes out, as
                # when a server is cut off in the middle of a reply.
                tls.sendall(line[len(b"drop "):])
                tls.shutdown(socket.SHUT_RDWR)
                report("END dropped")
                return
            elif line == b"reset":
                tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                tls.close()
                report("END reset")
                return
            else:
                tls.sendall(b"echo: " + line + b"\r\n")


def read_plain_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        byte = conn.recv(1)
        if not byte:
            return None
        line += byte
    return line.rstrip(b"\r\n")


def handle(conn, context, starttls):
    with conn:
        try:
            if starttls:
                conn.sendall(b"220 ready\r\n")
                if read_plain_line(conn) != b"STARTTLS":
                    report("END no-starttls")
                    return
                conn.sendall(b"220 go ahead\r\n")
            tls = context.wrap_socket(conn, server_side=True, suppress_ragged_eofs=False)
        except (ssl.SSLError, OSError) as error:
            report("HANDSHAKE-FAILED %s" % error.__class__.__name__)
            return
        with tls:
            serve_lines(tls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--only-version", choices=["1.0", "1.1"])
    parser.add_argument("--report-sni", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.only_version:
        # Deliberately old: the server a client must refuse. Security level 0 lets
        # this side offer it whatever the system's OpenSSL configuration says.
        warnings.simplefilter("ignore", DeprecationWarning)
        version = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1}[args.only_version]
        context.minimum_version = version
        context.maximum_version = version
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    if args.report_sni:
        # Called for every ClientHello, with None when it named no server.
        context.sni_callback = lambda tls, name, ctx: report("SNI %s" % (name or "-"))

    server = socket.create_server(("127.0.0.1", 0))
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit(0))
    report("PORT %d" % server.getsockname()[1])
    # The parent closes our stdin when it goes; never outlive a crashed test.
    threading.Thread(target=lambda: (sys.stdin.read(), server.close()), daemon=True).start()
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=handle, args=(conn, context, args.starttls), daemon=True).start()


if __name__ == "__main__":
    main()
