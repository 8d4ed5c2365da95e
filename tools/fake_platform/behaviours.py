"""Scripted misbehaviour: which requests a behaviour applies to, and checking its definition.

  {"method": "GET"|"POST"|"*", "path": "/v1/admin/org" or "*",
   "match": {"org": X-Morvex-Target-Org value, "page": pagination.page of an asset query,
             "nth": apply to the n-th matching request only (1-based)},
   "times": stop after applying this often,
   "action": {...}}
An action holds at most one of the mechanics below, optionally "delay": seconds (wait first) and
"respond": {"status", "headers": [[k, v]], "body" | "body_b64", "content_length", "chunked"}, which
replaces only the parts it names of the normal answer (the answer the mechanics then send):
  redirect {"status": 3xx, "location": url}   redirect_loop {"status": 3xx} (Location path?hop=n+1)
  hang true (answer nothing until reset or shutdown, then close)
  drop "before_response" | "mid_headers" | "mid_body", with "reset": true for RST instead of FIN
  short_body true (Content-Length 100 more than sent)   bad_chunked true (invalid chunk size)
  drip {"bytes_per_second": r, "include_headers": false}
  huge {"megabytes": m} (the normal JSON object with a leading "padding" array, streamed chunked)
  raw {"bytes_b64": base64, "then": "close" (default) | "reset"} (exactly these bytes as the whole
      answer, then FIN or RST: for heads cut short or malformed)
Behaviours stack: for each request the newest one that matches and is still active wins.
"""
import base64
import binascii
import threading
from dataclasses import dataclass

MECHANICS = ("redirect", "redirect_loop", "hang", "drop", "short_body", "bad_chunked", "drip", "huge", "raw")
MODIFIERS = ("respond", "delay", "reset")
DROP_POINTS = ("before_response", "mid_headers", "mid_body")
RAW_ENDINGS = ("close", "reset")
_NOT_WITH_RESPOND = ("redirect", "redirect_loop", "hang", "huge", "raw")


class InvalidBehaviour(ValueError):
    pass


@dataclass
class Behaviour:
    id: int
    method: str
    path: str
    org: str | None
    page: int | None
    nth: int | None
    times: int | None
    action: dict
    seen: int = 0  # requests that matched method, path, org and page
    applied: int = 0

    def matches(self, method: str, path: str, org: str | None, page: int | None) -> bool:
        return ((self.method == "*" or self.method == method)
                and (self.path == "*" or self.path == path)
                and (self.org is None or self.org == org)
                and (self.page is None or self.page == page))

    def active(self) -> bool:
        if self.nth is not None and self.seen != self.nth:
            return False
        return self.times is None or self.applied < self.times

    def to_json(self) -> dict:
        match = {k: v for k, v in (("org", self.org), ("page", self.page), ("nth", self.nth)) if v is not None}
        return {"id": self.id, "method": self.method, "path": self.path, "match": match, "times": self.times,
                "action": self.action, "seen": self.seen, "applied": self.applied}


class BehaviourStore:
    def __init__(self):
        self._lock = threading.Lock()
        self._behaviours: list[Behaviour] = []
        self._next_id = 1

    def add(self, definition) -> Behaviour:
        behaviour = parse_behaviour(definition, 0)
        with self._lock:
            behaviour.id = self._next_id
            self._next_id += 1
            self._behaviours.append(behaviour)
        return behaviour

    def select(self, method: str, path: str, org: str | None, page: int | None) -> Behaviour | None:
        """Counts the request against every matching behaviour, then picks the newest active one."""
        with self._lock:
            matching = [b for b in self._behaviours if b.matches(method, path, org, page)]
            for behaviour in matching:
                behaviour.seen += 1
            for behaviour in reversed(matching):
                if behaviour.active():
                    behaviour.applied += 1
                    return behaviour
        return None

    def clear(self) -> None:
        with self._lock:
            self._behaviours.clear()

    def to_json(self) -> list[dict]:
        with self._lock:
            return [b.to_json() for b in self._behaviours]


def _fail(message: str):
    raise InvalidBehaviour(message)


def _check_keys(obj, allowed, where: str) -> None:
    if not isinstance(obj, dict):
        _fail(f"{where} must be an object")
    unknown = sorted(set(obj) - set(allowed))
    if unknown:
        _fail(f"{where}: unknown member(s) {', '.join(unknown)}; allowed: {', '.join(allowed)}")


def _int(value, where: str, minimum: int, maximum: int | None = None) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < minimum or (
            maximum is not None and value > maximum):
        bound = f"from {minimum} to {maximum}" if maximum is not None else f">= {minimum}"
        _fail(f"{where} must be an integer {bound}")
    return value


def _number(value, where: str, minimum: float, maximum: float) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not minimum <= value <= maximum:
        _fail(f"{where} must be a number from {minimum} to {maximum}")
    return float(value)


def _base64(value, where: str) -> None:
    try:
        base64.b64decode(value, validate=True)
    except (binascii.Error, TypeError, ValueError):
        _fail(f"{where} must be base64 text")


def _true(value, where: str) -> None:
    if value is not True:
        _fail(f"{where} must be true")


def parse_behaviour(definition, behaviour_id: int) -> Behaviour:
    _check_keys(definition, ("method", "path", "match", "times", "action"), "behaviour")
    method = definition.get("method", "*")
    if not isinstance(method, str) or not method:
        _fail("method must be a non-empty text, or \"*\" for any")
    path = definition.get("path", "*")
    if not isinstance(path, str) or not path:
        _fail("path must be a non-empty text, or \"*\" for any")
    match = definition.get("match") or {}
    _check_keys(match, ("org", "page", "nth"), "match")
    org = match.get("org")
    if org is not None and not isinstance(org, str):
        _fail("match.org must be a text")
    page = None if match.get("page") is None else _int(match["page"], "match.page", 0)
    nth = None if match.get("nth") is None else _int(match["nth"], "match.nth", 1)
    times = None if definition.get("times") is None else _int(definition["times"], "times", 1)
    if "action" not in definition:
        _fail("action is required")
    action = definition["action"]
    check_action(action)
    return Behaviour(behaviour_id, method.upper() if method != "*" else "*", path, org, page, nth, times, action)


def check_action(action) -> None:
    _check_keys(action, MECHANICS + MODIFIERS, "action")
    mechanics = [k for k in MECHANICS if k in action]
    if len(mechanics) > 1:
        _fail(f"action: choose one of {', '.join(mechanics)}")
    if not mechanics and "respond" not in action and "delay" not in action:
        _fail(f"action must hold respond, delay or one of {', '.join(MECHANICS)}")
    if "respond" in action:
        if mechanics and mechanics[0] in _NOT_WITH_RESPOND:
            _fail(f"action: respond cannot be combined with {mechanics[0]}")
        _check_respond(action["respond"])
    if "delay" in action:
        _number(action["delay"], "action.delay", 0, 86400)
    if "reset" in action:
        if "drop" not in action:
            _fail("action.reset applies only to drop")
        if not isinstance(action["reset"], bool):
            _fail("action.reset must be a boolean")
    if "redirect" in action:
        _check_keys(action["redirect"], ("status", "location"), "action.redirect")
        _int(action["redirect"].get("status", 302), "action.redirect.status", 300, 399)
        if not isinstance(action["redirect"].get("location"), str):
            _fail("action.redirect.location must be a text")
    if "redirect_loop" in action:
        _check_keys(action["redirect_loop"], ("status",), "action.redirect_loop")
        _int(action["redirect_loop"].get("status", 302), "action.redirect_loop.status", 300, 399)
    if "hang" in action:
        _true(action["hang"], "action.hang")
    if "drop" in action and action["drop"] not in DROP_POINTS:
        _fail(f"action.drop must be one of {', '.join(DROP_POINTS)}")
    if "short_body" in action:
        _true(action["short_body"], "action.short_body")
    if "bad_chunked" in action:
        _true(action["bad_chunked"], "action.bad_chunked")
    if "drip" in action:
        _check_keys(action["drip"], ("bytes_per_second", "include_headers"), "action.drip")
        _number(action["drip"].get("bytes_per_second"), "action.drip.bytes_per_second", 0.001, 1e9)
        if not isinstance(action["drip"].get("include_headers", False), bool):
            _fail("action.drip.include_headers must be a boolean")
    if "huge" in action:
        _check_keys(action["huge"], ("megabytes",), "action.huge")
        _number(action["huge"].get("megabytes"), "action.huge.megabytes", 0.001, 100000)
    if "raw" in action:
        _check_keys(action["raw"], ("bytes_b64", "then"), "action.raw")
        _base64(action["raw"].get("bytes_b64"), "action.raw.bytes_b64")
        if action["raw"].get("then", "close") not in RAW_ENDINGS:
            _fail(f"action.raw.then must be one of {', '.join(RAW_ENDINGS)}")


def _check_respond(respond) -> None:
    _check_keys(respond, ("status", "headers", "body", "body_b64", "content_length", "chunked"), "action.respond")
    if "status" in respond:
        _int(respond["status"], "action.respond.status", 200, 999)
    headers = respond.get("headers", [])
    if not isinstance(headers, list) or not all(
            isinstance(h, list) and len(h) == 2 and all(isinstance(x, str) for x in h) for h in headers):
        _fail("action.respond.headers must be a list of [name, value] texts")
    for name, value in headers:
        if not name or any(c in name for c in ":\r\n ") or any(c in value for c in "\r\n"):
            _fail(f"action.respond.headers: invalid header {name!r}")
        if name.lower() in ("content-length", "transfer-encoding"):
            _fail("action.respond.headers: set framing with content_length or chunked instead")
    if "body" in respond and "body_b64" in respond:
        _fail("action.respond: give body or body_b64, not both")
    if "body" in respond and not isinstance(respond["body"], str):
        _fail("action.respond.body must be a text")
    if "body_b64" in respond:
        _base64(respond["body_b64"], "action.respond.body_b64")
    if "content_length" in respond:
        _int(respond["content_length"], "action.respond.content_length", 0)
        if respond.get("chunked"):
            _fail("action.respond: content_length and chunked exclude each other")
    if "chunked" in respond and not isinstance(respond["chunked"], bool):
        _fail("action.respond.chunked must be a boolean")
