"""The client through the servers and proxies users put in front of the platform: nginx as a TLS
front (TLS 1.2 with HTTP/1.1, TLS 1.3 with HTTP/2), squid as a forward proxy, tinyproxy with Basic
authentication and mitmproxy inspecting TLS. Every route gives the same results as the direct one,
delivers the same requests to the platform, and the component's own log shows they went through it.

Each component is started once for the module (on first use), in its own process group, and
stopped at the end; see components/.
"""
from __future__ import annotations

import base64
import json
import os
import re
from dataclasses import dataclass
from functools import cached_property
from pathlib import Path
from typing import Callable

import pytest

from conftest import write_config_file
from components.certificates import LocalAuthority, make_local_authority
from components.log_file import LogFile
from components.mitmproxy import MitmProxy, start_mitmproxy
from components.nginx import NginxFront, start_nginx
from components.squid import SQUID_USER, SquidProxy, start_squid
from components.tinyproxy import TINYPROXY_USER, TinyproxyProxy, start_tinyproxy
from components.workspace import make_workspace, remove_workspace
from morvex_api import MorvexAPI
from platform_control import PlatformControl, PlatformProcess, RecordedRequest

TOKEN = "tok-Wm3r5-through"
PROXY_USER, PROXY_PASSWORD, WRONG_PASSWORD = "morvex", "pw-Hq7z2x", "pw-wrong-8Tn"
QUERY = '{"combinator":"AND","rules":[{"field":"os","operator":"exists"}]}'
QUERY_ASSETS = 520  # three pages
ENVIRONMENT = ("MORVEX_CA_BUNDLE", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY")


class Components:
    """The platforms and components, each started when first asked for and all stopped by close()."""

    def __init__(self, http_platform: PlatformProcess):
        self.http_platform = http_platform
        self._running: list = []
        self._workspaces: list[Path] = []

    def _workspace(self, name: str, owner: str | None = None) -> Path:
        folder = make_workspace(name, owner)
        self._workspaces.append(folder)
        return folder

    def _started(self, component):
        self._running.append(component)
        return component

    @cached_property
    def authority(self) -> LocalAuthority:
        return make_local_authority(self._workspace("ca"))

    @cached_property
    def https_platform(self) -> PlatformProcess:
        """The same data over HTTPS, with a certificate from the test root."""
        platform = self._started(PlatformProcess(seed=1, extra_args=(
            "--cert", str(self.authority.server_cert), "--key", str(self.authority.server_key))))
        platform.control = PlatformControl(platform.url, str(self.authority.ca_cert))
        return platform

    @cached_property
    def nginx(self) -> NginxFront:
        return self._started(start_nginx(self._workspace("nginx"), self.authority, self.http_platform.url))

    @cached_property
    def squid(self) -> SquidProxy:
        return self._started(start_squid(self._workspace("squid", SQUID_USER)))

    @cached_property
    def tinyproxy(self) -> TinyproxyProxy:
        return self._started(start_tinyproxy(self._workspace("tinyproxy", TINYPROXY_USER), PROXY_USER,
                                             PROXY_PASSWORD))

    @cached_property
    def mitmproxy(self) -> MitmProxy:
        return self._started(start_mitmproxy(self._workspace("mitmproxy"), self.authority.ca_cert))

    def close(self) -> None:
        """Stops every component, even when stopping one of them fails, then removes their files."""
        failures = []
        for component in reversed(self._running):
            try:
                component.stop()
            except Exception as failure:  # noqa: BLE001 - the others must still be stopped
                failures.append(failure)
        for folder in self._workspaces:
            remove_workspace(folder)
        if failures:
            raise failures[0]


@pytest.fixture(scope="module")
def components(platform_server):
    started = Components(platform_server)
    yield started
    started.close()


# --- running the four methods ---------------------------------------------------------------------


@dataclass(frozen=True)
class Outcome:
    results: dict[str, object]
    # What reached the platform: method, route, query, body, token and target organisation.
    delivered: list[tuple]


def prepare(platform: PlatformControl) -> list[str]:
    platform.reset()
    orgs = platform.org_ids()
    platform.set_inventory(orgs[0], QUERY_ASSETS)
    return orgs


def run_four_methods(api_host: str, platform: PlatformControl, monkeypatch, write_config, workdir,
                     env: dict[str, str]) -> Outcome:
    orgs = prepare(platform)
    write_config(workdir, {"t": {"api_host": api_host, "api_token": TOKEN}})
    with monkeypatch.context() as scoped:
        for name, value in env.items():
            scoped.setenv(name, value)
        api = MorvexAPI("t")  # reads the proxies and the extra roots
    api.add_org_ids(orgs[:2])
    results = {
        "user_orgs": api.user_orgs(),
        "get_integration_configs": api.get_integration_configs(),
        "add_tags": api.add_tags(orgs[0], ["A1", "A2"], "env", "prod"),
        "query_with_string": api.query_with_string(QUERY),
    }
    return Outcome(results, [delivered(r) for r in platform.requests()])


def delivered(request: RecordedRequest) -> tuple:
    return (request.method, request.route, request.query, request.body,
            request.header_values("Authorization"), request.header_values("X-Morvex-Target-Org"))


@pytest.fixture
def clean_environment(workdir, monkeypatch):
    for name in ENVIRONMENT:
        monkeypatch.delenv(name, raising=False)
        monkeypatch.delenv(name.lower(), raising=False)
    return workdir


@pytest.fixture(scope="module")
def direct_outcome(platform_server, tmp_path_factory):
    """The four methods straight to the plain platform: what every route must give."""
    folder = tmp_path_factory.mktemp("direct")
    with pytest.MonkeyPatch.context() as patch:
        for name in ENVIRONMENT:
            patch.delenv(name, raising=False)
            patch.delenv(name.lower(), raising=False)
        patch.chdir(folder)
        outcome = run_four_methods(platform_server.url, platform_server.control, patch, write_config_file,
                                   folder, {})
    assert len(outcome.results["query_with_string"]) == QUERY_ASSETS
    assert len(outcome.delivered) == 1 + 2 + 2 + 3
    return outcome


# --- the routes -----------------------------------------------------------------------------------


@dataclass(frozen=True)
class Route:
    """How one case reaches the platform, and what the component's log must show for it."""

    api_host: str
    platform: PlatformControl
    env: dict[str, str]
    log: LogFile
    # A log line as compared (None for lines that are not about a request).
    read_line: Callable[[str], str | None]
    # The lines the requests that reached the platform must have left in the log.
    expected_lines: Callable[[list[RecordedRequest]], list[str]]


def nginx_route(tls13: bool, host: str) -> Callable[[Components], Route]:
    def route(c: Components) -> Route:
        port = c.nginx.tls13_port if tls13 else c.nginx.tls12_port
        protocols = "TLSv1.3 HTTP/2.0" if tls13 else "TLSv1.2 HTTP/1.1"
        return Route(f"https://{host}:{port}", c.http_platform.control,
                     {"MORVEX_CA_BUNDLE": str(c.authority.ca_cert)}, c.nginx.access_log, read_line=lambda line: line,
                     expected_lines=lambda requests: [f"{r.method} {r.path} 200 {protocols} {port}" for r in requests])
    return route


def connections(requests: list[RecordedRequest]) -> list[int]:
    return list(dict.fromkeys(r.connection for r in requests))


def tunnels(target: str, requests: list[RecordedRequest], suffix: str = "") -> list[str]:
    """One CONNECT per connection that reached the platform."""
    return [f"CONNECT {target}{suffix}"] * len(connections(requests))


def squid_transaction(line: str) -> str | None:
    # A connection closed without a request (such as the start-up probe) is logged with method "-".
    return None if line.startswith("- ") else line


def squid_connect(c: Components) -> Route:
    platform = c.https_platform.control
    target = platform.url.removeprefix("https://")
    return Route(platform.url, platform,
                 {"HTTPS_PROXY": c.squid.url, "MORVEX_CA_BUNDLE": str(c.authority.ca_cert)},
                 c.squid.access_log, read_line=squid_transaction,
                 expected_lines=lambda requests: tunnels(target, requests, " 200"))


def squid_absolute(c: Components) -> Route:
    platform = c.http_platform.control
    return Route(platform.url, platform, {"HTTP_PROXY": c.squid.url}, c.squid.access_log,
                 read_line=squid_transaction,
                 expected_lines=lambda requests: [f"{r.method} {platform.url}{r.path} 200" for r in requests])


def squid_bypassed(c: Components) -> Route:
    platform = c.http_platform.control
    return Route(platform.url, platform, {"HTTP_PROXY": c.squid.url, "NO_PROXY": "127.0.0.1"},
                 c.squid.access_log, read_line=squid_transaction, expected_lines=lambda requests: [])


TINYPROXY_REQUEST = re.compile(r"Request \(file descriptor \d+\): (\S+) (\S+) HTTP/")


def tinyproxy_request(line: str) -> str | None:
    found = TINYPROXY_REQUEST.search(line)
    return f"{found[1]} {found[2]}" if found else None


def tinyproxy_route(tls: bool) -> Callable[[Components], Route]:
    def route(c: Components) -> Route:
        if tls:
            platform = c.https_platform.control
            target = platform.url.removeprefix("https://")
            return Route(platform.url, platform,
                         {"HTTPS_PROXY": c.tinyproxy.url(), "MORVEX_CA_BUNDLE": str(c.authority.ca_cert)},
                         c.tinyproxy.log, tinyproxy_request, lambda requests: tunnels(target, requests))
        platform = c.http_platform.control
        return Route(platform.url, platform, {"HTTP_PROXY": c.tinyproxy.url()}, c.tinyproxy.log,
                     tinyproxy_request, lambda requests: [f"{r.method} {platform.url}{r.path}" for r in requests])
    return route


MITM_REQUEST = re.compile(r"^\S+: (GET|POST) (\S+)")


def mitm_request(line: str) -> str | None:
    found = MITM_REQUEST.search(line)
    return f"{found[1]} {found[2]}" if found else None


def mitm_route(c: Components) -> Route:
    platform = c.https_platform.control
    return Route(platform.url, platform,
                 {"HTTPS_PROXY": c.mitmproxy.url, "MORVEX_CA_BUNDLE": str(c.mitmproxy.ca_cert)},
                 c.mitmproxy.output, mitm_request,
                 lambda requests: [f"{r.method} {platform.url}{r.path}" for r in requests])


ROUTES = {
    "nginx TLS 1.2 HTTP/1.1 by IP": nginx_route(tls13=False, host="127.0.0.1"),
    "nginx TLS 1.2 HTTP/1.1 by name": nginx_route(tls13=False, host="localhost"),
    "nginx TLS 1.3 HTTP/2 by IP": nginx_route(tls13=True, host="127.0.0.1"),
    "nginx TLS 1.3 HTTP/2 by name": nginx_route(tls13=True, host="localhost"),
    "squid CONNECT": squid_connect,
    "squid absolute form": squid_absolute,
    "squid bypassed by NO_PROXY": squid_bypassed,
    "tinyproxy Basic auth CONNECT": tinyproxy_route(tls=True),
    "tinyproxy Basic auth absolute form": tinyproxy_route(tls=False),
    "mitmproxy with its root": mitm_route,
}


@pytest.mark.parametrize("case", ROUTES)
def test_the_route_gives_the_direct_results(components, direct_outcome, clean_environment, write_config,
                                            monkeypatch, case):
    route = ROUTES[case](components)
    mark = route.log.mark()
    outcome = run_four_methods(route.api_host, route.platform, monkeypatch, write_config, clean_environment,
                               route.env)
    assert outcome.results == direct_outcome.results
    assert outcome.delivered == direct_outcome.delivered
    requests = route.platform.requests()
    expected = route.expected_lines(requests)
    # A component may write its line only once the connection is closed.
    seen = route.log.wait_for_lines(mark, len(expected), keep=lambda line: route.read_line(line) is not None)
    assert [route.read_line(line) for line in seen] == expected


# --- refusals -------------------------------------------------------------------------------------

CALL_PATHS = {
    "user_orgs": "/v1/admin/org",
    "get_integration_configs": "/v3/integration-platform/all/integration/all/config",
    "add_tags": "/v2/tag/asset/unified/device",
    "query_with_string": "/v3/asset/device",
}

FOUR_FAILING_CALLS = f"""
import json
import morvex_api
api = morvex_api.MorvexAPI("t")
api.add_org_id("O1")
calls = {{
    "user_orgs": api.user_orgs,
    "get_integration_configs": api.get_integration_configs,
    "add_tags": lambda: api.add_tags("O1", ["A1"], "env", "prod"),
    "query_with_string": lambda: api.query_with_string({QUERY!r}),
}}
errors = {{}}
for name, call in calls.items():
    try:
        call()
        errors[name] = None
    except RuntimeError as error:
        errors[name] = str(error)
print("ERRORS " + json.dumps(errors))
"""

UNKNOWN_ISSUER = "SSL certificate problem: unable to get local issuer certificate"


def sending_error(cause: str) -> str:
    return r"error sending request for url \({url}\): " + cause + r"\n\nCaused by:\n    " + cause


# Each: (how the client is pointed, the error every call must end in as a pattern, {url} = the request URL).
REFUSALS = {
    "nginx without the test root": (
        lambda c: (f"https://127.0.0.1:{c.nginx.tls13_port}", c.http_platform.control, {}),
        sending_error(UNKNOWN_ISSUER)),
    "mitmproxy without its root": (
        lambda c: (c.https_platform.url, c.https_platform.control,
                   {"HTTPS_PROXY": c.mitmproxy.url, "MORVEX_CA_BUNDLE": str(c.authority.ca_cert)}),
        sending_error(UNKNOWN_ISSUER)),
    # tinyproxy answers a wrong password with 401 (407 in other versions).
    "tinyproxy wrong password, CONNECT": (
        lambda c: (c.https_platform.url, c.https_platform.control,
                   {"HTTPS_PROXY": c.tinyproxy.url(password=WRONG_PASSWORD),
                    "MORVEX_CA_BUNDLE": str(c.authority.ca_cert)}),
        sending_error("CONNECT tunnel failed, response 40[17]")),
    "tinyproxy wrong password, absolute form": (
        lambda c: (c.http_platform.url, c.http_platform.control,
                   {"HTTP_PROXY": c.tinyproxy.url(password=WRONG_PASSWORD)}),
        r"HTTP status client error \((401 Unauthorized|407 Proxy Authentication Required)\) for url \({url}\)"),
}


@pytest.mark.parametrize("case", REFUSALS)
def test_refusals_are_clear_and_keep_secrets(components, clean_environment, write_config, run_python, case):
    point, pattern = REFUSALS[case]
    api_host, platform, env = point(components)
    platform.reset()
    write_config(clean_environment, {"t": {"api_host": api_host, "api_token": TOKEN}})
    child_env = {k: v for k, v in os.environ.items() if k.upper() not in ENVIRONMENT}
    child_env.update(env, NO_COLOR="1")
    status, out, err = run_python(FOUR_FAILING_CALLS, env=child_env)
    assert status == 0, err
    errors = json.loads(out.splitlines()[-1].removeprefix("ERRORS "))
    for name, path in CALL_PATHS.items():
        assert re.fullmatch(pattern.format(url=re.escape(api_host + path)), errors[name] or ""), (name, errors[name])
    log_lines = out.splitlines()[:-1]
    assert len([line for line in log_lines if line.startswith("ERROR morvex_api: ")]) == len(CALL_PATHS)
    for secret in (TOKEN, PROXY_PASSWORD, WRONG_PASSWORD, basic_credentials(PROXY_USER, WRONG_PASSWORD)):
        assert secret not in out + err
    assert platform.requests() == []


def basic_credentials(user: str, password: str) -> str:
    return base64.b64encode(f"{user}:{password}".encode()).decode()
