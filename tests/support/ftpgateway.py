#!/usr/bin/python3
"""A small FTP gateway (proxy) for the transfer tests.

Listens on a free loopback port and prints "PORT <n>" when ready. A client logs in to it
with "USER <user>@<host>[:<port>]" and its password; the gateway connects to that server,
logs in there as <user>, and from then on relays the control connection both ways (data
connections go straight to the server, whose passive address is on the same loopback).
With --account the gateway asks for an account after the password (332) and takes only
"ACCT <that text>". Each login line it receives goes to the log ("PASS ***", "ACCT
***"); the account comes from the environment (PESK_GATEWAY_ACCOUNT).
"""
import argparse
import os
import socket
import sys
import threading


def pipe(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def reply_of(stream):
    """One whole reply (multi-line ones too), as bytes with its line ends."""
    first = stream.readline()
    reply = first
    if len(first) > 3 and first[3:4] == b"-":
        while True:
            line = stream.readline()
            reply += line
            if not line or (line[:3] == first[:3] and line[3:4] == b" "):
                break
    return reply


def serve(client, log, account):
    reader = client.makefile("rb")

    def say(text):
        client.sendall(text.encode() + b"\r\n")

    def record(line):
        word = line.split(" ")[0].upper()
        log.write((word + " ***" if word in ("PASS", "ACCT") else line) + "\n")
        log.flush()

    say("220 pesk test gateway")
    server = None
    try:
        while server is None:
            line = reader.readline().decode("utf-8", "replace").rstrip("\r\n")
            if not line:
                return
            record(line)
            word, _, argument = line.partition(" ")
            if word.upper() != "USER" or "@" not in argument:
                say("530 Log in as USER user@host[:port] first")
                continue
            user, _, site = argument.rpartition("@")
            host, _, port = site.partition(":")
            try:
                server = socket.create_connection((host.strip("[]"), int(port or 21)), timeout=10)
            except (OSError, ValueError):
                say("421 Cannot reach " + site)
                return
            server.settimeout(None)
            upstream = server.makefile("rb")
            reply_of(upstream)  # the server's greeting
            server.sendall(("USER " + user + "\r\n").encode())
            client.sendall(reply_of(upstream))
            line = reader.readline().decode("utf-8", "replace").rstrip("\r\n")
            record(line)
            server.sendall((line + "\r\n").encode())
            answer = reply_of(upstream)
            if account is not None and answer.startswith(b"230"):
                say("332 Account for the gateway, please")
                line = reader.readline().decode("utf-8", "replace").rstrip("\r\n")
                record(line)
                if line != "ACCT " + account:
                    say("530 Wrong gateway account")
                    return
            client.sendall(answer)
        threading.Thread(target=pipe, args=(server, client), daemon=True).start()
        pipe(client, server)
    finally:
        client.close()
        if server is not None:
            server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--account", action="store_true")
    args = parser.parse_args()
    account = os.environ.get("PESK_GATEWAY_ACCOUNT", "") if args.account else None
    log = open(args.log, "a", encoding="utf-8")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, log, account), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
