"""Ties one request to its answer: control requests go to the control API; platform requests are
recorded, matched against the scripted behaviours and answered."""
import sys
import threading

from .actions import Outcome, Wire, perform, send_response
from .behaviours import BehaviourStore
from .control import PREFIX, Control
from .dataset import Dataset
from .endpoints import ORG_HEADER, Platform, page_of
from .http_wire import Request
from .recorder import Recorder


class ReleaseSwitch:
    """Wakes every request that is hanging, delayed or dripping; used by reset and shutdown."""

    def __init__(self):
        self._lock = threading.Lock()
        self._event = threading.Event()
        self._closed = False

    def current(self) -> threading.Event:
        with self._lock:
            return self._event

    def release_all(self) -> None:
        with self._lock:
            self._event.set()
            if not self._closed:
                self._event = threading.Event()

    def close(self) -> None:
        with self._lock:
            self._closed = True
            self._event.set()


class Application:
    def __init__(self, dataset: Dataset, required_token: str | None, quiet: bool, info: dict):
        self.dataset = dataset
        self.recorder = Recorder()
        self.behaviours = BehaviourStore()
        self.platform = Platform(dataset, required_token)
        self.release = ReleaseSwitch()
        self.control = Control(dataset, self.recorder, self.behaviours, self.reset, info)
        self.quiet = quiet

    def reset(self) -> None:
        self.behaviours.clear()
        self.recorder.clear()
        self.dataset.reset()
        self.release.release_all()

    def serve(self, request: Request, wire: Wire, connection: int, tls: bool) -> Outcome:
        if request.path.startswith(PREFIX):
            return send_response(wire, self.control.answer(request), request.wants_keep_alive)
        entry = self.recorder.record(request, connection, tls)
        behaviour = self.behaviours.select(request.method, request.path, request.header(ORG_HEADER),
                                           page_of(request))
        if behaviour is not None:
            entry["behaviour"] = behaviour.id
        release = self.release.current()
        try:
            outcome, what = perform(behaviour.action if behaviour else None, request,
                                    lambda: self.platform.answer(request), wire, release, request.wants_keep_alive)
        except OSError:
            self.log(connection, request, "client went away")
            raise
        self.log(connection, request, what)
        return outcome

    def log(self, connection: int, request: Request, what) -> None:
        if not self.quiet:
            print(f"[conn {connection}] {request.method} {request.target} -> {what}", file=sys.stderr, flush=True)
