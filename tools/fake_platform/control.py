"""/_control/: what tests use to read the request log and script the platform's behaviour.

JSON in and out; control requests need no token and are never recorded or scripted.
  GET    /_control/requests[?path=P&method=M]  {"requests": [record, ...]} oldest first; P is the path
                                               without query, M the method
  DELETE /_control/requests                    {"cleared": n}
  POST   /_control/reset                       forget requests, behaviours, tags and inventory sizes;
                                               wake hanging/delayed/dripping requests (they are closed)
  POST   /_control/behaviour                   a behaviour (see behaviours.py) -> {"id": n}; 400 if invalid
  GET    /_control/behaviours                  {"behaviours": [... with "seen" and "applied" counts]}
  GET    /_control/dataset                     seed and organisations with their asset and config counts
  POST   /_control/inventory                   {"org": id, "assets": n}: size of any organisation's inventory
  GET    /_control/info                        how the server was started (url, seed, tls, cert, ...)
A record: seq, time, connection (same number = same kept-alive connection), tls, method, path (the
target as received), route (path used for routing), query, version, via_proxy, headers ([name,
value] in order, names as sent), body (UTF-8 text or null), body_b64, behaviour (id or null).
"""
import json
from urllib.parse import parse_qs

from .behaviours import BehaviourStore, InvalidBehaviour
from .dataset import Dataset
from .endpoints import error, json_response
from .http_wire import Request, Response
from .recorder import Recorder

PREFIX = "/_control/"


class Control:
    def __init__(self, dataset: Dataset, recorder: Recorder, behaviours: BehaviourStore, on_reset, info: dict):
        self._dataset = dataset
        self._recorder = recorder
        self._behaviours = behaviours
        self._on_reset = on_reset
        self._info = info
        self._routes = {
            ("GET", "requests"): self._list_requests,
            ("DELETE", "requests"): self._clear_requests,
            ("POST", "reset"): self._reset,
            ("POST", "behaviour"): self._add_behaviour,
            ("GET", "behaviours"): self._list_behaviours,
            ("GET", "dataset"): self._describe_dataset,
            ("POST", "inventory"): self._set_inventory,
            ("GET", "info"): lambda request: json_response(200, self._info),
        }

    def answer(self, request: Request) -> Response:
        name = request.path[len(PREFIX):]
        handler = self._routes.get((request.method, name))
        if handler is not None:
            return handler(request)
        methods = sorted(m for m, n in self._routes if n == name)
        if methods:
            response = error(405, f"{request.path} accepts {', '.join(methods)}")
            response.headers.append(("Allow", ", ".join(methods)))
            return response
        return error(404, f"no such control endpoint: {request.path}")

    def _list_requests(self, request: Request) -> Response:
        params = parse_qs(request.query)
        path = params.get("path", [None])[0]
        method = params.get("method", [None])[0]
        return json_response(200, {"requests": self._recorder.list(path, method)})

    def _clear_requests(self, request: Request) -> Response:
        return json_response(200, {"cleared": self._recorder.clear()})

    def _reset(self, request: Request) -> Response:
        self._on_reset()
        return json_response(200, {"reset": True})

    def _add_behaviour(self, request: Request) -> Response:
        try:
            behaviour = self._behaviours.add(json.loads(request.body))
        except ValueError as problem:  # also InvalidBehaviour and malformed JSON
            kind = "invalid behaviour" if isinstance(problem, InvalidBehaviour) else "invalid JSON"
            return error(400, f"{kind}: {problem}")
        return json_response(200, {"id": behaviour.id})

    def _list_behaviours(self, request: Request) -> Response:
        return json_response(200, {"behaviours": self._behaviours.to_json()})

    def _describe_dataset(self, request: Request) -> Response:
        return json_response(200, self._dataset.describe())

    def _set_inventory(self, request: Request) -> Response:
        try:
            spec = json.loads(request.body)
            org, count = spec["org"], spec["assets"]
            if not isinstance(org, str) or isinstance(count, bool) or not isinstance(count, int) or count < 0:
                raise ValueError
        except (ValueError, TypeError, KeyError):
            return error(400, 'expected {"org": text, "assets": integer >= 0}')
        self._dataset.set_inventory_size(org, count)
        return json_response(200, {"org": org, "assets": count})
