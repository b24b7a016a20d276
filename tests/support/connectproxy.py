#!/usr/bin/python3
"""HTTP CONNECT proxy for the transfer tests.

Listens on a free loopback port and prints "PORT <n>" when ready. With --user it asks
for Basic authentication (password from PESK_PROXY_PASSWORD). It tunnels only to
loopback addresses. Each request is logged as "CONNECT <target>" or "DENIED <target>".
"""
import argparse
import base64
import os
import select
import socket
import sys
import threading


def pump(client, upstream):
    sockets = [client, upstream]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                return
            for sock in readable:
                data = sock.recv(262144)
                if not data:
                    return
                (upstream if sock is client else client).sendall(data)
    except OSError:
        return
    finally:
        client.close()
        upstream.close()


def handle(client, expected, log, lock):
    head = b""
    while b"\r\n\r\n" not in head and len(head) < 16384:
        chunk = client.recv(4096)
        if not chunk:
            client.close()
            return
        head += chunk
    lines = head.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    target = parts[1] if len(parts) == 3 and parts[0] == "CONNECT" else ""
    authorised = expected is None or any(
        line.lower().startswith("proxy-authorization:") and line.split(":", 1)[1].strip() == expected
        for line in lines[1:])
    host, _, port = target.rpartition(":")
    if not target or not authorised or host not in ("127.0.0.1", "localhost", "[::1]"):
        with lock:
            log.write("DENIED %s\n" % target)
        client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                       b"Proxy-Authenticate: Basic realm=\"pesk\"\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    try:
        upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        upstream.settimeout(None)
    except OSError:
        client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    with lock:
        log.write("CONNECT %s\n" % target)
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    pump(client, upstream)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--user")
    args = parser.parse_args()
    expected = None
    if args.user:
        secret = "%s:%s" % (args.user, os.environ.get("PESK_PROXY_PASSWORD", ""))
        expected = "Basic " + base64.b64encode(secret.encode()).decode()
    log = open(args.log, "a", buffering=1)
    lock = threading.Lock()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        threading.Thread(target=handle, args=(client, expected, log, lock), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
