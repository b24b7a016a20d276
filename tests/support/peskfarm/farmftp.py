#!/usr/bin/python3
"""The local farm's FTP server (pyftpdlib): plain FTP and explicit TLS on one port.

Listens on 127.0.0.1 at the given port (0: a free one) and prints "PORT <n>" when
ready. Every command is appended to the log ("PASS ***" for the login), and each
transfer's end as "END <RECEIVED|SENT|INCOMPLETE-RECEIVED|INCOMPLETE-SENT> <path>", so
resumed transfers (REST before STOR/APPE/RETR) show there. The password comes from the
environment (PESK_FTP_PASSWORD), not the command line.
"""
import argparse
import logging
import os
import socket
import sys

from OpenSSL._util import lib as ssl_lib
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import SSLConnection, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


class DataHandler(TLS_DTPHandler):
    # As production servers do by default: a TLS data connection must resume the TLS
    # session of its control connection, or it is refused with 425.
    def handle_ssl_established(self):
        super().handle_ssl_established()
        if not ssl_lib.SSL_session_reused(self.socket._ssl):
            log_line("REFUSED DATA: TLS session not reused")
            self._resp = ("425 Unable to build data connection: TLS session of data "
                          "connection not reused", logging.warning)
            self.close()

    # pyftpdlib 1.5.7 closes a TLS data channel that is not yet meant to receive while
    # its handshake still needs to read (upstream issue 604).
    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()

    def _do_ssl_shutdown(self):
        super()._do_ssl_shutdown()
        # pyftpdlib retries a TLS shutdown that failed with a bare SSL error for as long
        # as the socket is readable, and a client that has closed keeps it readable: the
        # server spins and the transfer's 226 never comes. Nothing more can arrive then.
        if not self._closed and self._ssl_closing and peer_ended(self.socket.fileno()):
            self._ssl_established = False
            self._ssl_closing = False
            super(SSLConnection, self).close()


log_line = print


def peer_ended(fd):
    probe = socket.socket(fileno=os.dup(fd))
    try:
        return probe.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True
    finally:
        probe.close()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--user", "--log", "--cert", "--key"):
        parser.add_argument(name, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    password = os.environ.get("PESK_FTP_PASSWORD", "")

    config_logging(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    global log_line
    log_line = lambda text: log.write(text + "\n")
    root = os.path.realpath(args.root)

    def relative(path):
        return os.path.relpath(os.path.realpath(path), root)

    class Handler(TLS_FTPHandler):
        def on_connect(self):
            log.write("CONNECT\n")

        def found_terminator(self):
            line = b"".join(self._in_buffer).decode("utf-8", "replace")
            command = line.split(" ")[0].upper()
            log.write(("PASS ***" if command == "PASS" else line) + "\n")
            super().found_terminator()

        def on_file_received(self, file):
            log.write("END RECEIVED %s\n" % relative(file))

        def on_incomplete_file_received(self, file):
            # Kept: the client continues it from its size.
            log.write("END INCOMPLETE-RECEIVED %s\n" % relative(file))

        def on_file_sent(self, file):
            log.write("END SENT %s\n" % relative(file))

        def on_incomplete_file_sent(self, file):
            log.write("END INCOMPLETE-SENT %s\n" % relative(file))

    Handler.authorizer = authorizer
    Handler.banner = "QuilmPesk local farm"
    Handler.certfile = args.cert
    Handler.keyfile = args.key
    Handler.dtp_handler = DataHandler
    # Sessions are resumed across the connections of one server, as the check needs.
    Handler.get_ssl_context().set_session_id(b"pesk-farm-ftp")
    Handler.tls_control_required = False
    Handler.tls_data_required = False
    Handler.passive_ports = None
    DataHandler.ac_in_buffer_size = 262144
    DataHandler.ac_out_buffer_size = 262144

    server = FTPServer((args.host, args.port), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
