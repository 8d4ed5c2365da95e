"""The server's ceiling: a raw-socket client that pulls pages and parses nothing but the HTTP head."""
import socket
import urllib.parse


class RawSocketClient:
    def __init__(self, base_url: str, token: str, org_id: str, page_count: int):
        url = urllib.parse.urlsplit(base_url)
        self._address = (url.hostname, url.port)
        self._token = token
        self._org_id = org_id
        self._page_count = page_count
        self._buffer = bytearray(4 * 1024 * 1024)

    def query(self, query: str) -> int:
        """Fetches every page on one connection; returns the number of body bytes received."""
        received = 0
        with socket.create_connection(self._address) as connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for page in range(self._page_count):
                body = b'{"query":{"combinator":"and","rules":[]},"pagination":{"page":%d,"per_page":250}}' % page
                connection.sendall(b"POST /v3/asset/device HTTP/1.1\r\nHost: bench\r\nX-Morvex-Target-Org: %s\r\n"
                                   b"Authorization: Token %s\r\ncontent-type: application/json\r\n"
                                   b"Content-Length: %d\r\n\r\n%s"
                                   % (self._org_id.encode(), self._token.encode(), len(body), body))
                received += self._read_response(connection)
        return received

    def user_orgs(self) -> int:
        with socket.create_connection(self._address) as connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection.sendall(b"GET /v1/admin/org HTTP/1.1\r\nHost: bench\r\nX-Morvex-Target-Org: *\r\n"
                               b"Authorization: Token %s\r\n\r\n" % self._token.encode())
            return self._read_response(connection)

    def _read_response(self, connection: socket.socket) -> int:
        view = memoryview(self._buffer)
        filled = 0
        while True:
            n = connection.recv_into(view[filled:])
            if n == 0:
                raise ConnectionError("server closed the connection")
            filled += n
            end = self._buffer.find(b"\r\n\r\n", 0, filled)
            if end >= 0:
                break
        head = bytes(self._buffer[:end]).lower()
        if not head.startswith(b"http/1.1 200"):
            raise RuntimeError(head.split(b"\r\n", 1)[0].decode())
        length = int(head.split(b"content-length:", 1)[1].split(b"\r\n", 1)[0])
        remaining = end + 4 + length - filled
        while remaining > 0:
            n = connection.recv_into(view, min(remaining, len(view)))
            if n == 0:
                raise ConnectionError("server closed the connection")
            remaining -= n
        return length
