"""A lean benchmark server for the platform's asset pages and organisation list.

Every answer is built before the server listens, so serving a request costs parsing a short
request head and one send() of a prepared buffer. One thread serves every connection
(the clients measured come one at a time); keep-alive HTTP/1.1.
With --pace-mbit the kernel paces every accepted connection to that rate (SO_MAX_PACING_RATE,
loopback included), so that a page takes as long to arrive as over a real link.
It prints one JSON line {"url", "org_id", "token", "pages", "bytes", "profile", "pace_mbit"} when
ready and stops when its standard input closes (the parent went away) or on SIGTERM/SIGINT.
"""
import argparse
import json
import os
import selectors
import signal
import socket
import sys
import threading

from inventory import PROFILES, Inventory, error_response

_MAX_HEAD = 64 * 1024
_MAX_BODY = 1024 * 1024
# Not exported by the socket module; the value is the same on every Linux architecture.
SO_MAX_PACING_RATE = getattr(socket, "SO_MAX_PACING_RATE", 47)


class PageServer:
    def __init__(self, inventory: Inventory, token: str):
        self._inventory = inventory
        self._authorization = f"Token {token}"

    def answer(self, method: str, path: str, headers: dict, body: bytes) -> bytes:
        if headers.get("authorization") != self._authorization:
            return error_response(b"401 Unauthorized", "invalid API token")
        if "x-morvex-target-org" not in headers:
            return error_response(b"400 Bad Request", "missing X-Morvex-Target-Org")
        if path == "/v3/asset/device":
            if method != "POST":
                return error_response(b"405 Method Not Allowed", "POST only")
            if headers["x-morvex-target-org"] != self._inventory.org_id:
                return error_response(b"403 Forbidden", "unknown organisation")
            page = _requested_page(body)
            if page is None:
                return error_response(b"400 Bad Request", "pagination must be {page >= 0, per_page: 250}")
            return self._inventory.page_response(page)
        if path == "/v1/admin/org":
            if method != "GET":
                return error_response(b"405 Method Not Allowed", "GET only")
            return self._inventory.orgs_response
        return error_response(b"404 Not Found", "no such endpoint")

    def serve_ready(self, connection: socket.socket, buffer: bytearray) -> bool:
        """Reads what the client sent and answers every complete request; False once the connection is done."""
        try:
            chunk = connection.recv(1 << 20)
            if not chunk:
                return False
            buffer += chunk
            while True:
                request = _take_request(buffer)
                if request is None:
                    return True
                method, path, headers, body = request
                connection.sendall(self.answer(method, path, headers, body))
                if headers.get("connection", "").lower() == "close":
                    return False
        except BadRequest as problem:
            try:
                connection.sendall(error_response(problem.status, problem.message))
            except OSError:
                pass
            return False
        except OSError:
            return False


class BadRequest(Exception):
    def __init__(self, status: bytes, message: str):
        super().__init__(message)
        self.status, self.message = status, message


def _requested_page(body: bytes) -> int | None:
    try:
        pagination = json.loads(body)["pagination"]
        page, per_page = pagination["page"], pagination["per_page"]
    except (ValueError, KeyError, TypeError):
        return None
    if type(page) is not int or page < 0 or per_page != 250:
        return None
    return page


def _take_request(buffer: bytearray):
    """Removes one whole request from the front of buffer, or returns None if it is not all there yet."""
    end = buffer.find(b"\r\n\r\n")
    if end < 0:
        if len(buffer) > _MAX_HEAD:
            raise BadRequest(b"431 Request Header Fields Too Large", "request head too large")
        return None
    try:
        lines = buffer[:end].decode("latin-1").split("\r\n")
        method, path, _version = lines[0].split(" ", 2)
    except ValueError:
        raise BadRequest(b"400 Bad Request", "malformed request line") from None
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if "transfer-encoding" in headers:
        raise BadRequest(b"411 Length Required", "send a Content-Length")
    try:
        length = int(headers.get("content-length", "0"))
    except ValueError:
        raise BadRequest(b"400 Bad Request", "malformed Content-Length") from None
    if not 0 <= length <= _MAX_BODY:
        raise BadRequest(b"413 Content Too Large", "request body too large")
    if len(buffer) < end + 4 + length:
        return None
    body = bytes(buffer[end + 4:end + 4 + length])
    del buffer[:end + 4 + length]
    return method, path.split("?", 1)[0], headers, body


def serve_forever(listener: socket.socket, server: PageServer, pace_bytes_per_second: int = 0) -> None:
    """Blocking sockets, polled for readiness: a ready socket never blocks recv(), and sendall()
    of a prepared page is the fastest way to hand it to the kernel."""
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    while True:
        for key, _ in selector.select():
            if key.fileobj is listener:
                try:
                    connection, _ = listener.accept()
                except OSError:
                    return
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                if pace_bytes_per_second:
                    connection.setsockopt(socket.SOL_SOCKET, SO_MAX_PACING_RATE, pace_bytes_per_second)
                selector.register(connection, selectors.EVENT_READ, bytearray())
            elif not server.serve_ready(key.fileobj, key.data):
                selector.unregister(key.fileobj)
                key.fileobj.close()


def _wait_for_end_of_input(stop: threading.Event) -> None:
    # Raw reads: a buffered reader still busy at shutdown would abort the interpreter.
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    stop.set()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--assets", type=int, default=100_000, help="assets in the inventory (default %(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the data (default %(default)s)")
    parser.add_argument("--token", default="bench-token", help="the API token accepted (default %(default)s)")
    parser.add_argument("--profile", choices=PROFILES, default="regular", help="the kind of data (default %(default)s)")
    parser.add_argument("--pace-mbit", type=float, default=0.0,
                        help="pace every connection to this many Mbit/s (default: no pacing)")
    args = parser.parse_args()
    if args.assets < 0:
        parser.error("--assets must not be negative")
    if args.pace_mbit < 0:
        parser.error("--pace-mbit must not be negative")
    pace = int(args.pace_mbit * 1e6 / 8)
    if args.pace_mbit and not 0 < pace < 2**31:  # a C int
        parser.error("--pace-mbit must be between 0.00001 and 17,000")

    inventory = Inventory(args.seed, args.assets, args.profile)
    listener = socket.create_server(("127.0.0.1", args.port), backlog=128)
    port = listener.getsockname()[1]
    threading.Thread(target=serve_forever, args=(listener, PageServer(inventory, args.token), pace),
                     daemon=True).start()
    print(json.dumps({"url": f"http://127.0.0.1:{port}", "org_id": inventory.org_id, "token": args.token,
                      "pages": inventory.page_count, "bytes": inventory.body_bytes,
                      "profile": args.profile, "pace_mbit": args.pace_mbit}), flush=True)

    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())
    threading.Thread(target=_wait_for_end_of_input, args=(stop,), daemon=True).start()
    stop.wait()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
