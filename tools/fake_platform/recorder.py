"""The log of every platform request, kept for tests to read back."""
import base64
import itertools
import threading
import time

from .http_wire import Request


class Recorder:
    def __init__(self):
        self._lock = threading.Lock()
        self._records: list[dict] = []
        self._sequence = itertools.count(1)

    def record(self, request: Request, connection: int, tls: bool) -> dict:
        try:
            text = request.body.decode("utf-8")
        except UnicodeDecodeError:
            text = None
        entry = {
            "seq": next(self._sequence),
            "time": time.time(),
            "connection": connection,
            "tls": tls,
            "method": request.method,
            "path": request.target,
            "route": request.path,
            "query": request.query,
            "version": request.version,
            "via_proxy": request.via_proxy,
            "headers": [[name, value] for name, value in request.headers],
            "body": text,
            "body_b64": base64.b64encode(request.body).decode("ascii"),
            "behaviour": None,
        }
        with self._lock:
            self._records.append(entry)
        return entry

    def list(self, route: str | None = None, method: str | None = None) -> list[dict]:
        with self._lock:
            return [dict(r) for r in self._records
                    if (route is None or r["route"] == route) and (method is None or r["method"] == method)]

    def clear(self) -> int:
        with self._lock:
            count = len(self._records)
            self._records.clear()
            return count
