"""The listening socket and one thread per connection, with HTTP/1.1 keep-alive and optional TLS."""
import itertools
import socket
import socketserver
import ssl
import struct
import threading

from .actions import Outcome, Wire, send_response
from .application import Application
from .endpoints import error
from .http_wire import BadRequest, read_request

TLS_HANDSHAKE_TIMEOUT = 10


class PlatformServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, host: str, port: int, app: Application, ssl_context: ssl.SSLContext | None):
        self.address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.app = app
        self.ssl_context = ssl_context
        self._open: set = set()
        self._open_lock = threading.Lock()
        self._ids = itertools.count(1)
        super().__init__((host, port), ConnectionHandler)

    def next_connection_id(self) -> int:
        return next(self._ids)

    def track(self, handler) -> None:
        with self._open_lock:
            self._open.add(handler)

    def untrack(self, handler) -> None:
        with self._open_lock:
            self._open.discard(handler)

    def close_connections(self) -> None:
        """Ends every open connection so that no handler thread outlives the server."""
        with self._open_lock:
            handlers = list(self._open)
        for handler in handlers:
            handler.abort()

    def shutdown_request(self, request) -> None:
        pass  # the handler closes its own socket, choosing FIN or RST

    def handle_error(self, request, client_address) -> None:
        pass  # a client that misbehaves is not the server's problem


class ConnectionHandler(socketserver.BaseRequestHandler):
    def setup(self) -> None:
        self.sock = self.request
        self.connection_id = self.server.next_connection_id()
        self.server.track(self)

    def abort(self) -> None:
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle(self) -> None:
        outcome = Outcome.CLOSE
        reader = None
        try:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.server.ssl_context is not None:
                self.sock.settimeout(TLS_HANDSHAKE_TIMEOUT)
                self.sock = self.server.ssl_context.wrap_socket(self.sock, server_side=True)
                self.sock.settimeout(None)
            reader = self.sock.makefile("rb", buffering=65536)
            wire = Wire(self.sock)
            outcome = Outcome.KEEP
            while outcome is Outcome.KEEP:
                try:
                    request = read_request(reader, wire.send)
                except BadRequest as problem:
                    outcome = send_response(wire, error(400, f"bad request: {problem}"), keep_alive=False)
                    break
                if request is None:
                    outcome = Outcome.CLOSE
                    break
                outcome = self.server.app.serve(request, wire, self.connection_id, self.server.ssl_context is not None)
        except (OSError, ValueError):
            outcome = Outcome.CLOSE  # reset by the peer, TLS failure, or the server stopping
        finally:
            self._close(reader, outcome)

    def _close(self, reader, outcome: Outcome) -> None:
        try:
            if outcome is Outcome.RESET:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        if reader is not None:
            reader.close()
        self.sock.close()

    def finish(self) -> None:
        self.server.untrack(self)
