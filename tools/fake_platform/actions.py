"""Carrying out a behaviour's action on the connection: the normal answer, a changed one, or a broken one."""
import base64
import enum
import math
import re

from .http_wire import Request, Response, has_no_body, response_head


class Outcome(enum.Enum):
    KEEP = "keep"  # the response was complete; the connection may serve another request
    CLOSE = "close"
    RESET = "reset"  # close with RST instead of FIN


class Wire:
    """The sending side of one connection."""

    def __init__(self, sock):
        self._sock = sock
        self.bytes_sent = 0

    def send(self, data: bytes) -> None:
        self._sock.sendall(data)
        self.bytes_sent += len(data)


def with_respond(normal: Response, respond: dict | None) -> Response:
    """The normal answer with whatever the respond spec sets replaced."""
    if not respond:
        return normal
    status = respond.get("status", normal.status)
    body = normal.body
    if "body" in respond:
        body = respond["body"].encode("utf-8")
    elif "body_b64" in respond:
        body = base64.b64decode(respond["body_b64"])
    given = [tuple(h) for h in respond.get("headers", [])]
    given_names = {name.lower() for name, _ in given}
    headers = [h for h in normal.headers if h[0].lower() not in given_names] + given
    return Response(status, body, headers)


def send_response(wire: Wire, response: Response, keep_alive: bool, content_length: int | None = None,
                  chunked: bool = False) -> Outcome:
    headers = list(response.headers)
    body = b"" if has_no_body(response.status) else response.body
    declared_wrong = content_length is not None and content_length != len(body)
    keep_alive = keep_alive and not declared_wrong
    if chunked and not has_no_body(response.status):
        headers.append(("Transfer-Encoding", "chunked"))
        body = (f"{len(body):x}\r\n".encode() + body + b"\r\n" if body else b"") + b"0\r\n\r\n"
    elif not has_no_body(response.status):
        headers.append(("Content-Length", str(len(body) if content_length is None else content_length)))
    if not keep_alive:
        headers.append(("Connection", "close"))
    head = response_head(response.status, headers)
    if len(body) < 65536:
        wire.send(head + body)
    else:
        wire.send(head)
        wire.send(body)
    return Outcome.KEEP if keep_alive else Outcome.CLOSE


def perform(action: dict | None, request: Request, normal, wire: Wire, release, keep_alive: bool) -> tuple:
    """Answers the request; returns (Outcome, status sent or a word for the log)."""
    if action is None:
        response = normal()
        return send_response(wire, response, keep_alive), response.status
    if "delay" in action and release.wait(action["delay"]):
        return Outcome.CLOSE, "released"
    respond = action.get("respond") or {}

    def answer() -> Response:
        return with_respond(normal(), respond)

    if "redirect" in action:
        spec = action["redirect"]
        return _redirect(wire, spec.get("status", 302), spec["location"], keep_alive)
    if "redirect_loop" in action:
        return _redirect(wire, action["redirect_loop"].get("status", 302), _next_hop(request), keep_alive)
    if "hang" in action:
        release.wait()
        return Outcome.CLOSE, "hung"
    if "drop" in action:
        return _drop(wire, action["drop"], answer(), Outcome.RESET if action.get("reset") else Outcome.CLOSE)
    if "short_body" in action:
        response = answer()
        head = response_head(response.status, response.headers + [("Content-Length", str(len(response.body) + 100))])
        wire.send(head + response.body)
        return Outcome.CLOSE, "short_body"
    if "bad_chunked" in action:
        response = answer()
        first = response.body[: max(1, len(response.body) // 2)]
        head = response_head(response.status, response.headers + [("Transfer-Encoding", "chunked")])
        wire.send(head + f"{len(first):x}\r\n".encode() + first + b"\r\nzz-not-a-size\r\n")
        return Outcome.CLOSE, "bad_chunked"
    if "drip" in action:
        return _drip(wire, answer(), action["drip"], release)
    if "huge" in action:
        return _huge(wire, normal(), action["huge"]["megabytes"])
    if "raw" in action:
        wire.send(base64.b64decode(action["raw"]["bytes_b64"]))
        ending = action["raw"].get("then", "close")
        return (Outcome.RESET if ending == "reset" else Outcome.CLOSE), f"raw, then {ending}"
    response = answer()
    return send_response(wire, response, keep_alive, respond.get("content_length"),
                         respond.get("chunked", False)), response.status


def _redirect(wire: Wire, status: int, location: str, keep_alive: bool) -> tuple:
    response = Response(status, b"", [("Location", location)])
    return send_response(wire, response, keep_alive), status


_HOP = re.compile(r"(?:^|&)hop=(\d+)(?:&|$)")


def _next_hop(request: Request) -> str:
    """A new URL on this server each time, so no client can detect the loop by URL alone."""
    found = _HOP.search(request.query)
    hop = int(found.group(1)) + 1 if found else 1
    return f"{request.path}?hop={hop}"


def _drop(wire: Wire, point: str, response: Response, outcome: Outcome) -> tuple:
    if point == "mid_headers":
        # Content-Length goes first: a client that takes the end of the stream for the end of the
        # headers still learns that the body is missing.
        head = response_head(response.status, [("Content-Length", str(max(1, len(response.body))))]
                             + response.headers + [("X-Cut-Here", "-" * 32)])
        wire.send(head[: head.index(b"X-Cut-Here") + 5])
    elif point == "mid_body":
        declared = len(response.body) if len(response.body) >= 2 else len(response.body) + 16
        wire.send(response_head(response.status, response.headers + [("Content-Length", str(declared))])
                  + response.body[: len(response.body) // 2])
    return outcome, f"drop {point}"


def _drip(wire: Wire, response: Response, spec: dict, release) -> tuple:
    rate = spec["bytes_per_second"]
    head = response_head(response.status, response.headers + [("Content-Length", str(len(response.body))),
                                                              ("Connection", "close")])
    data = head + response.body
    if not spec.get("include_headers", False):
        wire.send(head)
        data = response.body
    step = max(1, int(rate / 10))
    interval = step / rate
    for offset in range(0, len(data), step):
        wire.send(data[offset: offset + step])
        if offset + step < len(data) and release.wait(interval):
            return Outcome.CLOSE, "released"
    return Outcome.CLOSE, "drip"


_PAD_ELEMENT = b'"' + b"x" * 1022 + b'",'  # 1 KiB per array element


def _huge(wire: Wire, response: Response, megabytes: float) -> tuple:
    """The normal JSON object with a leading array member of padding, streamed in chunks."""
    body = response.body if response.body.startswith(b"{") else b"{}"
    rest = body[1:].lstrip()
    tail = b'"end"]' + (b"}" if rest.startswith(b"}") else b"," + rest)
    headers = [h for h in response.headers if h[0].lower() != "content-length"]
    wire.send(response_head(response.status, headers + [("Transfer-Encoding", "chunked"), ("Connection", "close")]))
    elements = math.ceil(megabytes * 1024)
    block = _PAD_ELEMENT * 64
    _chunk(wire, b'{"padding":[')
    for _ in range(elements // 64):
        _chunk(wire, block)
    _chunk(wire, _PAD_ELEMENT * (elements % 64) + tail)
    wire.send(b"0\r\n\r\n")
    return Outcome.CLOSE, f"huge {megabytes} MB"


def _chunk(wire: Wire, data: bytes) -> None:
    if data:
        wire.send(f"{len(data):x}\r\n".encode() + data + b"\r\n")
