"""HTTP/1.1 on a raw socket: reading requests exactly as sent, writing responses byte by byte.

Written by hand rather than on http.server so that header names, order and values are kept as
received, and so that responses can be broken on purpose (cut, slowed, mis-framed).
"""
import http
from dataclasses import dataclass, field
from urllib.parse import urlsplit

MAX_LINE = 65536
MAX_HEADERS = 200
MAX_BODY = 64 * 1024 * 1024


class BadRequest(Exception):
    """The bytes received are not an HTTP request we can answer; the connection is closed after a 400."""


def _text(raw: bytes) -> str:
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


@dataclass
class Request:
    method: str
    target: str  # the request target exactly as received
    version: str
    headers: list[tuple[str, str]]
    body: bytes
    path: str  # path part used for routing (without scheme, host and query)
    query: str
    via_proxy: bool

    def header(self, name: str) -> str | None:
        """First value of the header, name compared without case."""
        wanted = name.lower()
        for key, value in self.headers:
            if key.lower() == wanted:
                return value
        return None

    def header_values(self, name: str) -> list[str]:
        wanted = name.lower()
        return [value for key, value in self.headers if key.lower() == wanted]

    @property
    def wants_keep_alive(self) -> bool:
        tokens = {t.strip().lower() for v in self.header_values("Connection") for t in v.split(",")}
        if self.version == "HTTP/1.1":
            return "close" not in tokens
        return "keep-alive" in tokens


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    headers: list[tuple[str, str]] = field(default_factory=lambda: [("Content-Type", "application/json")])


def split_target(target: str) -> tuple[str, str, bool]:
    """(routing path, query, via_proxy) for origin-form and absolute-form targets."""
    if target[:7].lower() == "http://" or target[:8].lower() == "https://":
        parts = urlsplit(target)
        return parts.path or "/", parts.query, True
    path, _, query = target.partition("?")
    return path, query, False


def _read_line(reader) -> bytes:
    line = reader.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise BadRequest("line too long")
    return line


def read_request(reader, send_interim) -> Request | None:
    """Reads one request; None when the peer closed the connection between requests."""
    line = _read_line(reader)
    while line in (b"\r\n", b"\n"):
        line = _read_line(reader)
    if not line:
        return None
    if not line.endswith(b"\n"):
        raise BadRequest("connection closed inside the request line")
    parts = line.rstrip(b"\r\n").split(b" ")
    if len(parts) != 3 or not parts[0] or not parts[1] or not parts[2].startswith(b"HTTP/1."):
        raise BadRequest("malformed request line")
    method, target, version = parts[0].decode("latin-1"), _text(parts[1]), parts[2].decode("latin-1")
    headers = _read_headers(reader)
    request = Request(method, target, version, headers, b"", *split_target(target))
    if (request.header("Expect") or "").lower() == "100-continue" and version == "HTTP/1.1":
        send_interim(b"HTTP/1.1 100 Continue\r\n\r\n")
    request.body = _read_body(reader, request)
    return request


def _read_headers(reader) -> list[tuple[str, str]]:
    headers: list[tuple[str, str]] = []
    while True:
        line = _read_line(reader)
        if not line.endswith(b"\n"):
            raise BadRequest("connection closed inside the headers")
        if line in (b"\r\n", b"\n"):
            return headers
        if line[:1] in (b" ", b"\t") and headers:  # obsolete line folding
            name, value = headers[-1]
            headers[-1] = (name, value + " " + _text(line.strip()))
            continue
        name, colon, value = line.rstrip(b"\r\n").partition(b":")
        if not colon or not name or name != name.strip():
            raise BadRequest("malformed header line")
        headers.append((name.decode("latin-1"), _text(value.lstrip(b" \t"))))
        if len(headers) > MAX_HEADERS:
            raise BadRequest("too many headers")


def _read_body(reader, request: Request) -> bytes:
    encodings = ",".join(request.header_values("Transfer-Encoding")).lower()
    if "chunked" in encodings:
        return _read_chunked(reader)
    lengths = {v.strip() for v in request.header_values("Content-Length")}
    if not lengths:
        return b""
    if len(lengths) != 1 or not next(iter(lengths)).isdigit():
        raise BadRequest("invalid Content-Length")
    length = int(next(iter(lengths)))
    if length > MAX_BODY:
        raise BadRequest("body too large")
    body = reader.read(length)
    if len(body) != length:
        raise BadRequest("connection closed inside the body")
    return body


def _read_chunked(reader) -> bytes:
    chunks, total = [], 0
    while True:
        size_text = _read_line(reader).split(b";")[0].strip()
        try:
            size = int(size_text, 16)
        except ValueError:
            raise BadRequest("invalid chunk size") from None
        if size == 0:
            break
        total += size
        if total > MAX_BODY:
            raise BadRequest("body too large")
        chunk = reader.read(size)
        if len(chunk) != size or reader.read(2) not in (b"\r\n",):
            raise BadRequest("malformed chunk")
        chunks.append(chunk)
    while _read_line(reader) not in (b"\r\n", b"\n", b""):  # trailers are read and dropped
        pass
    return b"".join(chunks)


def reason_phrase(status: int) -> str:
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Unknown"


def response_head(status: int, headers: list[tuple[str, str]]) -> bytes:
    lines = [f"HTTP/1.1 {status} {reason_phrase(status)}"]
    lines += [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")


def has_no_body(status: int) -> bool:
    return status < 200 or status in (204, 304)
