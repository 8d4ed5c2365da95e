"""Start the fake platform (tools/fake_platform) in its own process and steer it through /_control/.

Used by the pytest fixtures, the demo and the benchmarks. Standard library only. The control client
never uses proxies from the environment, so tests may point HTTP_PROXY at the platform freely.
"""
from __future__ import annotations

import base64
import json
import os
import pathlib
import selectors
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
from dataclasses import dataclass

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]
SERVER_PROGRAM = REPO_ROOT / "tools" / "fake_platform"


class ControlError(RuntimeError):
    """The control API refused a request (for example an invalid behaviour) or could not be reached."""


@dataclass(frozen=True)
class RecordedRequest:
    """One request as the platform received it."""

    seq: int
    method: str
    path: str  # the request target exactly as sent (absolute URL when it came through a proxy)
    route: str  # path part used for routing
    query: str
    headers: list[tuple[str, str]]  # in the order received, names as sent
    body: bytes
    via_proxy: bool
    connection: int  # requests on one kept-alive connection share this number
    tls: bool
    behaviour: int | None  # id of the behaviour that answered it, if any

    @classmethod
    def from_json(cls, raw: dict) -> RecordedRequest:
        return cls(raw["seq"], raw["method"], raw["path"], raw["route"], raw["query"],
                   [(name, value) for name, value in raw["headers"]], base64.b64decode(raw["body_b64"]),
                   raw["via_proxy"], raw["connection"], raw["tls"], raw["behaviour"])

    def header(self, name: str) -> str | None:
        """The first value of a header, its name compared without case; None when absent."""
        values = self.header_values(name)
        return values[0] if values else None

    def header_values(self, name: str) -> list[str]:
        return [value for key, value in self.headers if key.lower() == name.lower()]

    @property
    def text(self) -> str:
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body)


class PlatformControl:
    """Client of the control API of one running fake platform."""

    def __init__(self, url: str, cert: str | None = None, timeout: float = 30.0):
        self.url = url.rstrip("/")
        self.cert = cert
        handlers: list = [urllib.request.ProxyHandler({})]
        if url.startswith("https:"):
            handlers.append(urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=cert)))
        self._opener = urllib.request.build_opener(*handlers)
        self._timeout = timeout

    def _call(self, method: str, name: str, payload=None, params: dict | None = None):
        url = f"{self.url}/_control/{name}"
        if params:
            url += "?" + urllib.parse.urlencode({k: v for k, v in params.items() if v is not None})
        data = None if payload is None else json.dumps(payload).encode("utf-8")
        request = urllib.request.Request(url, data=data, method=method,
                                         headers={"Content-Type": "application/json"} if data else {})
        try:
            with self._opener.open(request, timeout=self._timeout) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as failure:
            detail = failure.read().decode("utf-8", "replace")
            raise ControlError(f"{method} {url}: {failure.code} {detail}") from None
        except (urllib.error.URLError, OSError) as failure:
            raise ControlError(f"{method} {url}: {failure}") from None

    def requests(self, path: str | None = None, method: str | None = None) -> list[RecordedRequest]:
        """Recorded platform requests, oldest first; path filters on the routing path (no query)."""
        raw = self._call("GET", "requests", params={"path": path, "method": method})["requests"]
        return [RecordedRequest.from_json(r) for r in raw]

    def clear_requests(self) -> int:
        return self._call("DELETE", "requests")["cleared"]

    def reset(self) -> None:
        """Forgets requests, behaviours, added tags and inventory sizes; wakes hanging requests."""
        self._call("POST", "reset", {})

    def set_behaviour(self, path: str, action: dict, *, method: str = "*", org: str | None = None,
                      page: int | None = None, nth: int | None = None, times: int | None = None) -> int:
        """Scripts the answer to matching requests (path "*" matches any); returns the behaviour's id.

        org matches the X-Morvex-Target-Org header, page the asset query's pagination.page, nth the
        n-th matching request only (1-based); times limits how often it applies. The newest applies.
        """
        match = {k: v for k, v in (("org", org), ("page", page), ("nth", nth)) if v is not None}
        definition = {"method": method, "path": path, "match": match, "action": action}
        if times is not None:
            definition["times"] = times
        return self._call("POST", "behaviour", definition)["id"]

    def behaviours(self) -> list[dict]:
        return self._call("GET", "behaviours")["behaviours"]

    def dataset(self) -> dict:
        """Seed, organisations (id, name, asset and configuration counts)."""
        return self._call("GET", "dataset")

    def org_ids(self) -> list[str]:
        return [org["id"] for org in self.dataset()["orgs"]]

    def set_inventory(self, org: str, assets: int) -> None:
        """Gives an organisation (any id, known or not) exactly this many assets until the next reset."""
        self._call("POST", "inventory", {"org": org, "assets": assets})


class PlatformProcess:
    """The fake platform running as a child process; a context manager that stops it on exit."""

    def __init__(self, *, tls: bool = False, seed: int = 1, assets: int | None = None, orgs: int | None = None,
                 token: str | None = None, extra_args: tuple = (), python: str = sys.executable,
                 quiet: bool = True, start_timeout: float = 60.0):
        command = [python, str(SERVER_PROGRAM), "--port", "0", "--seed", str(seed), "--exit-on-stdin-close"]
        for flag, value in (("--assets", assets), ("--orgs", orgs), ("--token", token)):
            if value is not None:
                command += [flag, str(value)]
        if tls:
            command.append("--tls")
        if quiet:
            command.append("--quiet")
        command += list(extra_args)
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        try:
            ready = self._read_ready_line(start_timeout)
        except BaseException:
            self.stop()
            raise
        self.url: str = ready["url"]
        self.port: int = ready["port"]
        self.cert: str | None = ready["cert"]
        self.control = PlatformControl(self.url, self.cert)

    @property
    def pid(self) -> int:
        return self._process.pid

    def _read_ready_line(self, timeout: float) -> dict:
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stdout, selectors.EVENT_READ)
            while time.monotonic() < deadline:
                if selector.select(timeout=0.1):
                    line = self._process.stdout.readline()
                    if not line:
                        break
                    return json.loads(line)
                if self._process.poll() is not None:
                    break
        raise RuntimeError(f"the fake platform did not start (exit status {self._process.poll()})")

    def stop(self, timeout: float = 10.0) -> int:
        """Closes its standard input (it then exits by itself), escalating if it does not."""
        if self._process.poll() is None:
            try:
                self._process.stdin.close()
                self._process.wait(timeout)
            except BrokenPipeError:
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._process.terminate()
                try:
                    self._process.wait(timeout)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self._process.wait()
        if self._process.stdout:
            self._process.stdout.close()
        return self._process.returncode

    def __enter__(self) -> PlatformProcess:
        return self

    def __exit__(self, *exc) -> None:
        self.stop()
