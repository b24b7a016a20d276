#!/usr/bin/python3
"""HTTPS stand-in for the farm's file service, for the upload tests.

PUT stores a file whole, or from an offset in the farm's Content-Range form
"bytes <start>-<size>/<size>" (the end is the size itself); PROPFIND answers with the
farm's "ns0:" multistatus; Basic authentication for one user. Listens on a free
loopback port and prints "PORT <n>" when ready. Every request is appended to the log
as one JSON line. A JSON file of faults, read for every request, makes it misbehave:
{"refuseRange": 416} answers a ranged PUT with that status, {"propfindSize": n}
reports a wrong size, {"propfindBody": "..."} answers PROPFIND with that text,
{"stallAfter": n} sends n bytes of a GET and then nothing. Each logged request lists
the names of the headers it came with (never their values).
GET answers with the whole file and 200, any Range ignored (a server without ranges).
The password comes from the environment (PESK_STUB_PASSWORD).
"""
import base64
import json
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import scriptedpeer

RANGE = re.compile(r"^bytes (\d+)-(\d+)/(\d+)$")


def main():
    args = scriptedpeer.arguments(("--base", "/filetransfers/"))
    expected = "Basic " + base64.b64encode(
        (args.user + ":" + os.environ.get("PESK_STUB_PASSWORD", "")).encode()).decode()
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def faults(self):
            return scriptedpeer.faults(args)

        def record(self, status, length=0):
            with lock:
                log.write(json.dumps({
                    "method": self.command, "path": self.path, "status": status,
                    "range": self.headers.get("Content-Range", ""),
                    "depth": self.headers.get("Depth", ""), "length": length,
                    "headers": sorted(k.lower() for k in self.headers.keys())}) + "\n")

        def answer(self, status, body=b"", kind="text/plain"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            if status == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="pesk"')
            self.end_headers()
            self.wfile.write(body)

        def drain(self):
            left = int(self.headers.get("Content-Length", "0") or 0)
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    break
                left -= len(chunk)

        def local(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if not path.startswith(args.base):
                return None
            rest = path[len(args.base):]
            parts = rest.split("/")
            if not rest or any(p in ("", ".", "..") for p in parts):
                return None
            return os.path.join(args.root, *parts)

        def refused(self):
            if self.headers.get("Authorization", "") == expected:
                return False
            self.drain()
            self.record(401)
            self.answer(401, b"login required")
            return True

        def do_OPTIONS(self):
            if self.refused():
                return
            self.record(200)
            self.answer(200)

        def do_PUT(self):
            if self.refused():
                return
            target = self.local()
            length = int(self.headers.get("Content-Length", "0") or 0)
            ranged = self.headers.get("Content-Range")
            status = 201
            start = 0
            if target is None:
                status = 403
            elif ranged is not None:
                match = RANGE.match(ranged)
                refuse = self.faults().get("refuseRange")
                have = os.path.getsize(target) if os.path.isfile(target) else -1
                if refuse:
                    status = int(refuse)
                elif not match:
                    status = 400
                else:
                    start, end, total = (int(g) for g in match.groups())
                    # The farm's form: the end is the whole size; the body is the rest.
                    if end != total or start > total or length != total - start:
                        status = 400
                    elif have < start:
                        status = 416
                    else:
                        status = 204
            if status >= 400:
                self.drain()
                self.record(status, length)
                self.answer(status, b"refused")
                return
            os.makedirs(os.path.dirname(target), exist_ok=True)
            mode = "r+b" if ranged is not None else "wb"
            with open(target, mode) as f:
                if ranged is not None:
                    f.truncate(start)
                    f.seek(start)
                left = length
                while left > 0:
                    chunk = self.rfile.read(min(left, 1 << 20))
                    if not chunk:
                        break
                    f.write(chunk)
                    left -= len(chunk)
            self.record(status, length)
            self.answer(status)

        def do_GET(self):
            if self.refused():
                return
            target = self.local()
            if target is None or not os.path.isfile(target):
                self.record(404)
                self.answer(404, b"not found")
                return
            with open(target, "rb") as f:
                body = f.read()
            stall = self.faults().get("stallAfter")
            if stall is not None:
                # A server that goes silent mid-file: the headers and the first bytes,
                # then nothing until the client gives up (or a minute has passed).
                self.record(200, len(body))
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:int(stall)])
                self.wfile.flush()
                time.sleep(60)
                self.close_connection = True
                return
            self.record(200, len(body))
            self.answer(200, body, "application/octet-stream")

        def do_PROPFIND(self):
            if self.refused():
                return
            self.drain()
            target = self.local()
            faults = self.faults()
            if "propfindBody" in faults:
                self.record(207)
                self.answer(207, faults["propfindBody"].encode(), "application/xml")
                return
            if target is None or not os.path.isfile(target):
                self.record(404)
                self.answer(404, b"not found")
                return
            size = faults.get("propfindSize", os.path.getsize(target))
            body = ('<?xml version="1.0" encoding="utf-8"?>'
                    '<ns0:multistatus xmlns:ns0="DAV:"><ns0:response>'
                    '<ns0:href>%s</ns0:href><ns0:propstat><ns0:prop>'
                    '<ns0:getcontentlength>%d</ns0:getcontentlength>'
                    '</ns0:prop><ns0:status>HTTP/1.1 200 OK</ns0:status></ns0:propstat>'
                    '</ns0:response></ns0:multistatus>' % (self.path, size)).encode()
            self.record(207)
            self.answer(207, body, "application/xml")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = scriptedpeer.tls_context(args).wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
