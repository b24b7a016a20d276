#!/usr/bin/python3
"""FTP and explicit-TLS FTP server for the transfer tests (pyftpdlib).

Listens on a free loopback port and prints "PORT <n>" when ready. Every command a
client sends is appended to the command log, one line each, "PASS ***" for the login.
The password comes from the environment (PESK_FTP_PASSWORD), not the command line.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    password = os.environ.get("PESK_FTP_PASSWORD", "")

    config_logging(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    log = open(args.log, "a", buffering=1, encoding="utf-8")

    base = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # pyftpdlib 1.5.7 closes a TLS data channel that is not yet meant to
            # receive while its handshake still needs to read (upstream issue 604).
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        base = TLS_FTPHandler

    class Handler(base):
        def on_connect(self):
            log.write("CONNECT\n")

        def found_terminator(self):
            line = b"".join(self._in_buffer).decode("utf-8", "replace")
            command = line.split(" ")[0].upper()
            log.write(("PASS ***" if command == "PASS" else line) + "\n")
            super().found_terminator()

    Handler.authorizer = authorizer
    Handler.banner = "pesk test server ready"
    Handler.auth_failed_timeout = 0.1  # a refused login answers at once: tests stay fast
    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.dtp_handler = DataHandler
        Handler.tls_control_required = False
        Handler.tls_data_required = False
    Handler.dtp_handler.ac_in_buffer_size = 262144
    Handler.dtp_handler.ac_out_buffer_size = 262144

    server = FTPServer((args.host, 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
