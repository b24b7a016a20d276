#!/usr/bin/python3
"""FTP and explicit-TLS FTP server for the transfer tests (pyftpdlib).

Listens on a free loopback port and prints "PORT <n>" when ready. Every command a
client sends is appended to the command log, one line each, "PASS ***" for the login.
The password comes from the environment (PESK_FTP_PASSWORD), not the command line.
"""
import argparse
import errno
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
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
    # A test's fault: while this file holds a number, every STOR or APPE keeps only that
    # many bytes of what arrives and still answers 226, as pyftpdlib does for a data
    # connection that the client's side reset.
    parser.add_argument("--store-limit-file")
    # A test's fault: while this file holds a number, the server stops itself (SIGSTOP)
    # once a STOR or APPE has received that many bytes; the test continues it by PID.
    parser.add_argument("--freeze-file")
    # A test's fault: while this file holds "<COMMAND> <reply code>" the server answers
    # that command with the code alone; with "<COMMAND> close" it closes the control
    # connection when the command comes.
    parser.add_argument("--command-fault-file")
    args = parser.parse_args()
    password = os.environ.get("PESK_FTP_PASSWORD", "")

    config_logging(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    log = open(args.log, "a", buffering=1, encoding="utf-8")

    def number_in(name):
        try:
            with open(name, encoding="utf-8") as limit:
                return int(limit.read().strip())
        except (TypeError, OSError, ValueError):
            return -1

    def store_limit():
        return number_in(args.store_limit_file)

    def command_fault(command):
        try:
            with open(args.command_fault_file, encoding="utf-8") as fault:
                word, _, what = fault.read().strip().partition(" ")
        except (TypeError, OSError):
            return None
        return what if word.upper() == command and what else None

    class LimitedStore(DTPHandler):
        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            limit = store_limit()
            freeze = number_in(args.freeze_file)
            if limit < 0 and freeze < 0:
                return
            kept = [0]
            seen = [0]
            unwrap = self._data_wrapper or (lambda chunk: chunk)

            def wrapper(chunk):
                chunk = unwrap(chunk)
                seen[0] += len(chunk)
                if 0 <= freeze <= seen[0] and number_in(args.freeze_file) >= 0:
                    os.remove(args.freeze_file)
                    os.kill(os.getpid(), signal.SIGSTOP)
                if limit >= 0:
                    chunk = chunk[:max(0, limit - kept[0])]
                kept[0] += len(chunk)
                return chunk

            self._data_wrapper = wrapper

    base = FTPHandler
    data_base = LimitedStore
    if args.cert:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class TlsEnd(DTPHandler):
            # How the client's side ended a TLS data channel other than by close_notify:
            # the errno of a reset, or -1 for an end of file. pyftpdlib takes every end
            # for the end of the file.
            broken = None

            def recv(self, buffer_size):
                try:
                    return super().recv(buffer_size)
                except SSL.SysCallError as err:
                    self.broken = err.args[0] if err.args else -1
                    raise

        class DataHandler(TLS_DTPHandler, TlsEnd, LimitedStore):
            # pyftpdlib 1.5.7 closes a TLS data channel that is not yet meant to
            # receive while its handshake still needs to read (upstream issue 604).
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

            def close(self):
                if self.broken is not None and not self._closed:
                    # A TLS shutdown on the failed session never completes: pyftpdlib
                    # would retry it for as long as the socket stays readable.
                    self._error = True
                    if self.receive and self.broken in (errno.ECONNRESET, errno.ECONNABORTED,
                                                        errno.EPIPE):
                        # What the reset dropped never arrived: no 226 for it.
                        self.transfer_finished = False
                        self._resp = ("426 Connection reset; transfer aborted.", logging.debug)
                super().close()

        base = TLS_FTPHandler
        data_base = DataHandler

    class Handler(base):
        def on_connect(self):
            log.write("CONNECT\n")

        def found_terminator(self):
            line = b"".join(self._in_buffer).decode("utf-8", "replace")
            command = line.split(" ")[0].upper()
            log.write(("PASS ***" if command == "PASS" else line) + "\n")
            fault = command_fault(command)
            if fault is None:
                super().found_terminator()
                return
            self._in_buffer = []
            self._in_buffer_len = 0
            if fault == "close":
                self.close()
            else:
                self.respond("%s Refused by the test." % fault)

    Handler.authorizer = authorizer
    Handler.banner = "pesk test server ready"
    Handler.auth_failed_timeout = 0.1  # a refused login answers at once: tests stay fast
    Handler.dtp_handler = data_base
    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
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
