"""What our Python test peers with TLS share: the command line, the TLS context and
the faults file they read for every request (see scriptedpeer.h)."""
import argparse
import json
import ssl


def arguments(*extra):
    parser = argparse.ArgumentParser()
    for name in ("--root", "--log", "--faults", "--cert", "--key", "--user"):
        parser.add_argument(name, required=True)
    for name, default in extra:
        parser.add_argument(name, default=default)
    return parser.parse_args()


def tls_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    return context


def faults(args):
    try:
        with open(args.faults, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}
