"""Command line: start the fake platform, announce where it listens, stop cleanly."""
import argparse
import ipaddress
import json
import os
import pathlib
import shutil
import signal
import sys
import tempfile
import threading

from .application import Application
from .dataset import Dataset
from .server import PlatformServer
from .tls import CertificateError, make_self_signed, server_context


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="fake_platform",
        description="A stand-in for the Morvex platform's REST API: four endpoints over a seeded data set, "
                    "a log of every request and scripted faults, steered through /_control/. On start it "
                    'prints one JSON line {"url": ..., "port": ..., "cert": ...} to stdout.')
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default %(default)s)")
    parser.add_argument("--public", action="store_true", help="allow a --host that is not a loopback address")
    parser.add_argument("--port", type=int, default=0, help="port; 0 picks a free one (default)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the data set (default %(default)s)")
    parser.add_argument("--orgs", type=int, default=3, help="number of organisations (default %(default)s)")
    parser.add_argument("--assets", type=int, default=2500,
                        help="assets per organisation (default %(default)s)")
    parser.add_argument("--token", help="the only API token accepted (default: any token)")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a fresh self-signed certificate")
    parser.add_argument("--cert", type=pathlib.Path, help="certificate (PEM) to serve HTTPS with; needs --key")
    parser.add_argument("--key", type=pathlib.Path, help="private key (PEM) of --cert")
    parser.add_argument("--cache-mb", type=int, default=2048,
                        help="memory for serialised inventory pages, in MiB (default %(default)s)")
    parser.add_argument("--quiet", action="store_true", help="do not log requests to stderr")
    parser.add_argument("--exit-on-stdin-close", action="store_true",
                        help="stop when standard input reaches end of file (the parent went away)")
    return parser


def check_arguments(parser: argparse.ArgumentParser, args) -> None:
    if not args.public and not _is_loopback(args.host):
        parser.error(f"--host {args.host} is not a loopback address; add --public to listen on it")
    if not 0 <= args.port <= 65535:
        parser.error("--port must be from 0 to 65535")
    if args.orgs < 1 or args.orgs > 1000:
        parser.error("--orgs must be from 1 to 1000")
    if args.assets < 0:
        parser.error("--assets must not be negative")
    if args.cache_mb < 0:
        parser.error("--cache-mb must not be negative")
    if (args.cert is None) != (args.key is None):
        parser.error("--cert and --key go together")
    if args.token is not None and any(c in args.token for c in "\r\n"):
        parser.error("--token must not hold a line break")


def _is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main(argv=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    check_arguments(parser, args)
    temp_dir = None
    try:
        cert = None
        ssl_context = None
        if args.cert is not None:
            cert, key = args.cert.resolve(), args.key.resolve()
        elif args.tls:
            temp_dir = pathlib.Path(tempfile.mkdtemp(prefix="fake-platform-tls-"))
            cert, key = make_self_signed(temp_dir)
        if cert is not None:
            ssl_context = server_context(cert, key)
        return _serve(args, ssl_context, cert)
    except CertificateError as problem:
        print(f"fake_platform: {problem}", file=sys.stderr)
        return 2
    except OSError as problem:
        print(f"fake_platform: cannot listen on {args.host}:{args.port}: {problem}", file=sys.stderr)
        return 2
    finally:
        if temp_dir is not None:
            shutil.rmtree(temp_dir, ignore_errors=True)


def _serve(args, ssl_context, cert) -> int:
    dataset = Dataset(args.seed, args.orgs, args.assets, args.cache_mb * 1024 * 1024)
    info = {"seed": args.seed, "orgs": args.orgs, "assets": args.assets, "tls": ssl_context is not None,
            "token_required": args.token is not None, "cert": str(cert) if cert else None}
    app = Application(dataset, args.token, args.quiet, info)
    server = PlatformServer(args.host, args.port, app, ssl_context)
    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())
    if args.exit_on_stdin_close:
        threading.Thread(target=_wait_for_stdin_eof, args=(stop,), daemon=True).start()
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    serving.start()
    port = server.server_address[1]
    host = f"[{args.host}]" if ":" in args.host else args.host
    scheme = "https" if ssl_context else "http"
    info["url"] = f"{scheme}://{host}:{port}"
    print(json.dumps({"url": info["url"], "port": port, "cert": info["cert"]}), flush=True)
    while not stop.wait(0.5):  # a timed wait keeps signal handlers running promptly
        pass
    server.shutdown()
    app.release.close()
    server.close_connections()
    server.server_close()
    return 0


def _wait_for_stdin_eof(stop: threading.Event) -> None:
    # os.read, not sys.stdin: a buffered reader's lock held by this daemon thread would abort
    # the interpreter at exit.
    try:
        while os.read(0, 65536):
            pass
    except (OSError, ValueError):
        pass
    stop.set()
