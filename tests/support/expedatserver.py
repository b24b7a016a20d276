#!/usr/bin/python3
"""Our accelerated-transport server for the ExpeDat tests (TLS over TCP).

Speaks the small protocol of transfer/expedat.h: a line "TORVA1 <json>" with the
direction ("send" or "get"), user, password, path, size and features; then for a send
"OK" or "END <code>", the file's bytes, "END <code> <bytes>"; for a get "OK <size>" or
"END <code>", frames "D <n>" followed by n bytes of the file below the root, "END <code>
<bytes>". A login with "keep": true asks to keep the connection: a delivery that ends
with code 0 then ends with "END 0 <bytes> KEEP" and the server reads the next login on
the same connection, holding it until the client leaves. Listens on the loopback port
given by --port (0 or none: a free one) and prints "PORT <n>" when ready. Each delivery
is appended to the log as one JSON line (no password), "received" counting the bytes
that moved either way, "resumed" true when the client resumed an earlier TLS session,
"reused" true when an earlier delivery had this connection. A JSON file of faults, read
per delivery: {"endCode": 32,
"atByte": 1000} ends the delivery with that code once that many bytes moved;
{"endCode": 5} refuses it at once; {"holdMs": 300} waits before the end line;
{"silentAtByte": 1000} sends nothing more after that many bytes of a get and holds the
connection until the client leaves; {"frameDelayMs": 20} waits before each frame of a
get; {"readDelayMs": 20} waits before each block it reads of a send (the accelerated
transport has no rate limit of its own, so tests slow the server); {"announceSize": 10}
announces another size than the file's; {"dropIdleMs": 300} closes a connection that
sends no login within that time after its handshake or its last delivery, and logs it
with the direction "idle"; {"noKeep": true} never keeps a connection, as a server that
does not know the word; {"dropKeptLogin": true} closes a kept connection at its next
login without a word, and logs it with the direction "dropped". The password comes
from the environment (PESK_EXPEDAT_PASSWORD).
"""
import json
import os
import queue
import select
import socket
import socketserver
import ssl
import sys
import threading
import time

import scriptedpeer

# Bytes moved per block: large for speed; a test that slows each block down gets the
# small ones its pace is counted in.
FAST_BLOCK = 1 << 20
SLOW_BLOCK = 1 << 16
# The last block of a send is read in pieces of this size: what is written to the disk
# after the last byte came, before the end line, is at most one of them.
TAIL_BLOCK = 1 << 18


# Blocks of finished sends, by size: a new send does not clear fresh memory.
SPARE_BLOCKS = {}


def spare_block(size):
    try:
        return SPARE_BLOCKS.get(size, []).pop()
    except IndexError:
        return memoryview(bytearray(size))


class FileWriter:
    """Writes the blocks of a send in a thread of its own, so that reading the next block
    from the connection overlaps writing the last one to the disk; a send of one block
    or less is written at once."""

    def __init__(self, f, block_size, size, blocks=4):
        self.f = f
        self.error = None
        self.block_size = block_size
        self.free = queue.Queue()
        self.full = queue.Queue()
        count = min(blocks, -(-size // self.block_size))
        self.taken = [spare_block(block_size) for _ in range(max(1, count))]
        for view in self.taken:
            self.free.put(view)
        self.thread = None
        if count > 1:
            self.thread = threading.Thread(target=self.run, daemon=True)
            self.thread.start()

    def write(self, view, size):
        try:
            self.f.write(view[:size])
        except OSError as error:
            self.error = error  # the rest is dropped; the reader is not held up

    def run(self):
        while True:
            item = self.full.get()
            if item is None:
                return
            self.write(*item)
            self.free.put(item[0])

    def take(self):
        return self.free.get()

    def put(self, view, size):
        if self.thread:
            self.full.put((view, size))
        else:
            self.write(view, size)
            self.free.put(view)

    def drain(self):
        """Every block put is in the file when this returns."""
        if self.thread and self.thread.is_alive():
            self.full.put(None)
            self.thread.join()
        for view in self.taken:
            SPARE_BLOCKS.setdefault(len(view), []).append(view)
        self.taken = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.drain()
        return False


def main():
    args = scriptedpeer.arguments(("--port", "0"))
    password = os.environ.get("PESK_EXPEDAT_PASSWORD", "")
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    lock = threading.Lock()
    context = scriptedpeer.tls_context(args)
    # The client resumes with the last ticket it got: one per connection is enough.
    context.num_tickets = 1

    # The faults file is read again only when it has changed (twice per delivery
    # otherwise).
    known = {"stamp": None, "faults": {}}

    def faults():
        try:
            info = os.stat(args.faults)
            stamp = (info.st_ino, info.st_size, info.st_mtime_ns)
        except OSError:
            stamp = None
        with lock:
            if stamp is None or stamp != known["stamp"]:
                known["faults"] = scriptedpeer.faults(args) if stamp is not None else {}
                known["stamp"] = stamp
            return known["faults"]

    class Handler(socketserver.StreamRequestHandler):
        def record(self, login, end, received):
            with lock:
                log.write(json.dumps({"direction": login.get("direction", "send"),
                                      "path": login.get("path"), "user": login.get("user"),
                                      "size": login.get("size"), "features": login.get("features"),
                                      "end": end, "received": received,
                                      "resumed": bool(getattr(self.request, "session_reused", False)),
                                      "reused": self.reused}) + "\n")

        def end(self, login, code, received):
            """Sends the end line; self.kept tells whether another login may follow."""
            fault = faults()
            hold = fault.get("holdMs", 0)
            if hold:
                time.sleep(hold / 1000.0)
            keep = code == 0 and login.get("keep") is True and not fault.get("noKeep")
            # Logged first: once the client has the end line, the log has the delivery.
            self.record(login, code, received)
            self.wfile.write(("END %d %d%s\n" % (code, received, " KEEP" if keep else "")).encode())
            self.wfile.flush()
            self.kept = keep

        def handle(self):
            # Short lines (the tickets, "OK", the end line) leave at once, not after the
            # peer's delayed acknowledgement.
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                self.request = context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                return
            self.rfile = self.request.makefile("rb")
            self.wfile = self.request.makefile("wb")
            self.reused = False
            while True:
                self.kept = False
                drop_idle = faults().get("dropIdleMs")
                if drop_idle is not None and not self.request.pending():
                    ready, _, _ = select.select([self.request], [], [], drop_idle / 1000.0)
                    if not ready:
                        self.record({"direction": "idle"}, -1, 0)
                        return
                try:
                    line = self.rfile.readline()
                except OSError:
                    return  # a client that leaves a kept connection without a close notify
                if not line.startswith(b"TORVA1 "):
                    return
                login = json.loads(line[7:])
                if self.reused and faults().get("dropKeptLogin"):
                    self.record(dict(login, direction="dropped"), -1, 0)
                    return
                self.deliver(login)
                if not self.kept:
                    return
                self.reused = True

        def deliver(self, login):
            """One delivery; self.kept tells whether the connection goes on."""
            fault = faults()
            if login.get("user") != args.user or login.get("password") != password:
                self.end(login, 4, 0)
                return
            parts = str(login.get("path", "")).split("/")
            if any(p in ("", ".", "..") for p in parts):
                self.end(login, 5, 0)
                return
            if "endCode" in fault and "atByte" not in fault:
                self.end(login, int(fault["endCode"]), 0)
                return
            if login.get("direction") == "get":
                self.serve(login, fault, os.path.join(args.root, *parts))
                return
            self.wfile.write(b"OK\n")
            self.wfile.flush()
            target = os.path.join(args.root, *parts)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            size = int(login.get("size", 0))
            received = 0
            stop_at = int(fault.get("atByte", -1)) if "endCode" in fault else -1
            read_delay = fault.get("readDelayMs", 0) / 1000.0
            # Large blocks unless a test slows the reads down block by block.
            with open(target, "wb") as f, FileWriter(f, SLOW_BLOCK if read_delay else FAST_BLOCK, size) as out:
                while received < size:
                    if read_delay:
                        time.sleep(read_delay)
                    if 0 <= stop_at <= received:
                        out.drain()
                        self.end(login, int(fault["endCode"]), received)
                        return
                    want = min(size - received, out.block_size)
                    if want == size - received and not read_delay:
                        want = min(want, TAIL_BLOCK)
                    if stop_at >= 0:
                        want = min(want, max(1, stop_at - received))
                    view = out.take()
                    got = self.rfile.readinto(view[:want])
                    if not got:
                        out.drain()
                        self.record(login, -1, received)
                        return
                    out.put(view, got)
                    received += got
                out.drain()
            self.end(login, 0, received)

        def serve(self, login, fault, source):
            try:
                f = open(source, "rb")
            except OSError:
                self.end(login, 5, 0)
                return
            sent = 0
            stop_at = int(fault.get("atByte", -1)) if "endCode" in fault else -1
            silent_at = int(fault.get("silentAtByte", -1))
            delay = fault.get("frameDelayMs", 0) / 1000.0
            view = spare_block(FAST_BLOCK)
            try:
                with f:
                    size = int(fault.get("announceSize", os.fstat(f.fileno()).st_size))
                    self.wfile.write(b"OK %d\n" % size)
                    self.wfile.flush()
                    while True:
                        if 0 <= stop_at <= sent:
                            self.end(login, int(fault["endCode"]), sent)
                            return
                        if 0 <= silent_at <= sent:
                            # Holds the connection without a word until the client leaves.
                            self.request.recv(1)
                            self.record(login, -1, sent)
                            return
                        want = SLOW_BLOCK if delay else FAST_BLOCK
                        for limit in (stop_at, silent_at):
                            if limit >= 0:
                                want = min(want, max(1, limit - sent))
                        got = f.readinto(view[:want])
                        if not got:
                            break
                        if delay:
                            time.sleep(delay)
                        self.wfile.write(b"D %d\n" % got)
                        self.wfile.write(view[:got])
                        self.wfile.flush()
                        sent += got
                self.end(login, 0, sent)
            except OSError:
                self.record(login, -1, sent)
            finally:
                SPARE_BLOCKS.setdefault(len(view), []).append(view)

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", int(args.port)), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
