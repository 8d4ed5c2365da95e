"""How every request to the platform is formed and how its failures read: URLs, headers, redirects,
statuses, transport failures, proxies and TLS, through both GET and both POST operations."""
from __future__ import annotations

import base64
import os
import socket
from dataclasses import dataclass
from typing import Callable

import pytest

from conftest import TEST_TOKEN
from morvex_api import MorvexAPI
from platform_control import PlatformProcess

ORGS = "/v1/admin/org"
CONFIGS = "/v3/integration-platform/all/integration/all/config"
TAG = "/v2/tag/asset/unified/device"
ASSETS = "/v3/asset/device"
ORG = "O1"
QUERY = '{"combinator":"AND","rules":[{"field":"os","operator":"exists"}]}'


@dataclass(frozen=True)
class Call:
    """One operation that sends exactly one request when the platform answers it well."""

    name: str
    method: str
    path: str
    target_org: str
    body: bytes  # the exact request body (empty for GET)
    good_answer: str  # a body that decodes for this operation
    run: Callable[[MorvexAPI], object]

    def __str__(self) -> str:
        return self.name


USER_ORGS = Call("user_orgs", "GET", ORGS, "*", b"", '{"orgs":[]}', lambda api: api.user_orgs())
CONFIGS_CALL = Call("get_integration_configs", "GET", CONFIGS, ORG, b"", '{"items":[]}',
                    lambda api: api.get_integration_configs())
ADD_TAGS = Call("add_tags", "POST", TAG, ORG, b'{"items":[{"id":"A1","name":"env","value":"prod"}]}',
                '{"message":"ok","items":[]}', lambda api: api.add_tags(ORG, ["A1"], "env", "prod"))
QUERY_CALL = Call("query_with_string", "POST", ASSETS, ORG,
                  b'{"query":{"combinator":"and","rules":[{"field":"os","operator":"exists"}]},'
                  b'"pagination":{"page":0,"per_page":250}}',
                  '{"items":[],"pagination":{"total":0,"page":0,"per_page":250}}',
                  lambda api: api.query_with_string(QUERY))
CALLS = [USER_ORGS, CONFIGS_CALL, ADD_TAGS, QUERY_CALL]
GET_CALLS = [USER_ORGS, CONFIGS_CALL]
POST_CALLS = [ADD_TAGS, QUERY_CALL]
ONE_OF_EACH = [USER_ORGS, ADD_TAGS]

every_call = pytest.mark.parametrize("call", CALLS, ids=str)
one_of_each = pytest.mark.parametrize("call", ONE_OF_EACH, ids=str)


@pytest.fixture
def connect(workdir, write_config):
    """connect(api_host, token) -> a MorvexAPI for that profile, with the target organisation O1."""

    def connect(api_host: str, token: str = TEST_TOKEN) -> MorvexAPI:
        write_config(workdir, {"t": {"api_host": api_host, "api_token": token}})
        api = MorvexAPI("t")
        api.add_org_id(ORG)
        return api

    return connect


@pytest.fixture
def api(platform, connect) -> MorvexAPI:
    return connect(platform.url)


@pytest.fixture(scope="module")
def other_server():
    """A second platform process: another port, so another origin."""
    with PlatformProcess(seed=1) as server:
        yield server


@pytest.fixture
def other_platform(other_server):
    other_server.control.reset()
    return other_server.control


@pytest.fixture
def closed_port() -> int:
    """A local port on which nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_of(url: str) -> int:
    return int(url.rsplit(":", 1)[1])


def raised_by(call: Call, api: MorvexAPI) -> str:
    with pytest.raises(RuntimeError) as raised:
        call.run(api)
    assert raised.value.__cause__ is None
    return str(raised.value)


def top_message(text: str) -> str:
    return text.split("\n\nCaused by:\n", 1)[0]


# --- the request as it leaves -------------------------------------------------------------------


@every_call
def test_request_line_headers_and_body_are_exact(platform, api, call):
    call.run(api)
    [request] = platform.requests()
    assert (request.method, request.path, request.body) == (call.method, call.path, call.body)
    expected = [("host", f"127.0.0.1:{port_of(platform.url)}"), ("accept", "*/*"),
                ("x-morvex-target-org", call.target_org), ("authorization", f"Token {TEST_TOKEN}")]
    if call.method == "POST":
        expected += [("content-type", "application/json"), ("content-length", str(len(call.body)))]
    sent = [(name.lower(), value) for name, value in request.headers]
    assert sorted(sent) == sorted(expected)  # nothing else: no user-agent, no expect
    names = [name for name, _ in sent]
    assert names.index("x-morvex-target-org") < names.index("authorization")
    if call.method == "POST":
        assert names.index("authorization") < names.index("content-type")


@pytest.mark.parametrize("token", ["", "tok with\ttab and spaces", "jeton-é-∑"], ids=["empty", "tab", "non-ascii"])
def test_the_token_is_sent_unchanged(platform, connect, token):
    connect(platform.url, token).user_orgs()
    assert platform.requests()[0].header_values("Authorization") == [f"Token {token}"]


def test_target_org_is_sent_as_given(platform, connect):
    api = connect(platform.url)
    api.add_tags("Ørg 1\t*", ["A1"], "env")
    api.add_org_ids(["", "x"])
    api.get_integration_configs()
    assert [r.header_values("X-Morvex-Target-Org") for r in platform.requests()] == [
        ["Ørg 1\t*"], [ORG], [""], ["x"]]


@pytest.mark.parametrize(
    "host, url_in_message, target",
    [
        ("{url}", "{url}/v1/admin/org", "/v1/admin/org"),
        ("{url}/", "{url}//v1/admin/org", "//v1/admin/org"),
        ("{url}/api", "{url}/api/v1/admin/org", "/api/v1/admin/org"),
        ("HTTP://LocalHost:{port}", "http://localhost:{port}/v1/admin/org", "/v1/admin/org"),
        ("{url}/base/../api", "{url}/api/v1/admin/org", "/api/v1/admin/org"),
        ("{url}/a b", "{url}/a%20b/v1/admin/org", "/a%20b/v1/admin/org"),
        ("{url}?k=v", "{url}/?k=v/v1/admin/org", "/?k=v/v1/admin/org"),
        ("http://127.0.0.1:0{port}", "{url}/v1/admin/org", "/v1/admin/org"),
        # Full-width digits and stops, an ignored soft hyphen, a word joiner: the platform's host.
        ("http://\uff11\uff12\uff17\uff0e\uff10\uff0e\uff10\uff0e\uff11:{port}", "{url}/v1/admin/org",
         "/v1/admin/org"),
        ("http://127.0.0.1\u00ad:{port}", "{url}/v1/admin/org", "/v1/admin/org"),
        ("http://LOCAL\u2060HOST:{port}", "http://localhost:{port}/v1/admin/org", "/v1/admin/org"),
    ],
)
def test_url_is_the_host_followed_by_the_path_normalised_in_messages(platform, connect, host, url_in_message,
                                                                      target):
    fill = {"url": platform.url, "port": port_of(platform.url)}
    platform.set_behaviour("*", {"respond": {"status": 404}})
    api = connect(host.format(**fill))
    assert raised_by(USER_ORGS, api) == f"HTTP status client error (404 Not Found) for url " \
                                        f"({url_in_message.format(**fill)})"
    assert [r.path for r in platform.requests()] == [target]


@pytest.mark.parametrize("scheme, port", [("http", 80), ("https", 443)])
def test_default_ports_are_dropped_from_messages(workdir, connect, scheme, port):
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            pytest.skip(f"something listens on port {port}")
    text = raised_by(USER_ORGS, connect(f"{scheme.upper()}://127.0.0.1:{port}"))
    assert top_message(text).startswith(f"error sending request for url ({scheme}://127.0.0.1/v1/admin/org): ")


# --- failures before anything is sent ------------------------------------------------------------


BUILDER_CASES = [
    # (api_host, token, message)
    ("platform.example.com", TEST_TOKEN, "builder error: relative URL without a base"),
    ("/v0", TEST_TOKEN, "builder error: relative URL without a base"),
    ("", TEST_TOKEN, "builder error: relative URL without a base"),
    ("ftp://127.0.0.1:21", TEST_TOKEN, "builder error for url (ftp://127.0.0.1{path}): URL scheme is not allowed"),
    ("ftp://user:pw@127.0.0.1:21", TEST_TOKEN, "builder error for url (ftp://127.0.0.1{path}): URL scheme is not allowed"),
    ("FILE:///tmp", TEST_TOKEN, "builder error for url (file:///tmp{path}): URL scheme is not allowed"),
    # International names as a browser reads them: mapped (and credentials still not shown) ...
    ("ftp://user:pw@\uff11\uff12\uff17.0.0.1:21", TEST_TOKEN,
     "builder error for url (ftp://127.0.0.1{path}): URL scheme is not allowed"),
    # ... or refused before anything is sent.
    ("http://\u200d.example", TEST_TOKEN, "builder error: invalid international domain name"),
    ("https://\ufffd", TEST_TOKEN, "builder error: invalid international domain name"),
    ("http://\u0378.net", TEST_TOKEN, "builder error: invalid international domain name"),
    ("http://exa mple.com", TEST_TOKEN, "builder error: invalid domain character"),
    ("{url}", "tok\nsecond-line", "builder error: failed to parse header value"),
    ("{url}", "tok\r", "builder error: failed to parse header value"),
    ("{url}", "tok\x00", "builder error: failed to parse header value"),
    ("{url}", "tok\x7f", "builder error: failed to parse header value"),
]


@every_call
@pytest.mark.parametrize("host, token, message", BUILDER_CASES)
def test_builder_errors_send_nothing(platform, connect, call, host, token, message):
    api = connect(host.format(url=platform.url), token)
    text = raised_by(call, api)
    assert top_message(text) == message.format(path=call.path)
    assert "second-line" not in text
    assert platform.requests() == []


@pytest.mark.parametrize("org", ["O\n1", "O1\r", "\x1b[31m"])
def test_a_control_character_in_the_target_org_sends_nothing(platform, workdir, org):
    api = MorvexAPI("test")
    for run in (lambda: api.add_tags(org, ["A1"], "env"),
                lambda: (api.add_org_id(org), api.get_integration_configs())):
        with pytest.raises(RuntimeError) as raised:
            run()
        assert top_message(str(raised.value)) == "builder error: failed to parse header value"
    assert platform.requests() == []


# --- statuses -------------------------------------------------------------------------------------


STATUS_ERRORS = [
    (400, "client error (400 Bad Request)"),
    (401, "client error (401 Unauthorized)"),
    (403, "client error (403 Forbidden)"),
    (404, "client error (404 Not Found)"),
    (405, "client error (405 Method Not Allowed)"),
    (418, "client error (418 I'm a teapot)"),
    (429, "client error (429 Too Many Requests)"),
    (431, "client error (431 Request Header Fields Too Large)"),
    (451, "client error (451 Unavailable For Legal Reasons)"),
    (420, "client error (420 <unknown status code>)"),
    (499, "client error (499 <unknown status code>)"),
    (500, "server error (500 Internal Server Error)"),
    (502, "server error (502 Bad Gateway)"),
    (503, "server error (503 Service Unavailable)"),
    (511, "server error (511 Network Authentication Required)"),
    (512, "server error (512 <unknown status code>)"),
    (599, "server error (599 <unknown status code>)"),
]


@one_of_each
@pytest.mark.parametrize("status, what", STATUS_ERRORS, ids=[str(s) for s, _ in STATUS_ERRORS])
def test_status_errors(platform, api, call, status, what):
    # The body is announced longer than it is: reading it would fail differently.
    platform.set_behaviour(call.path, {"respond": {"status": status, "body": call.good_answer}, "short_body": True})
    text = raised_by(call, api)
    assert text == f"HTTP status {what} for url ({platform.url}{call.path})"
    assert len(platform.requests()) == 1


@one_of_each
@pytest.mark.parametrize("status", [200, 201, 202, 203, 206, 226, 299, 300, 305, 399, 600, 999])
def test_other_statuses_are_accepted(platform, api, call, status):
    platform.set_behaviour(call.path, {"respond": {"status": status, "body": call.good_answer,
                                                   "headers": [["Location", "/elsewhere"]]}})
    call.run(api)
    assert [r.path for r in platform.requests()] == [call.path]


@pytest.mark.parametrize("call, prefix", [(USER_ORGS, "error decoding response body: "), (ADD_TAGS, "")], ids=str)
@pytest.mark.parametrize("status", [204, 304])
def test_an_answer_without_a_body_fails_in_decoding(platform, api, call, prefix, status):
    platform.set_behaviour(call.path, {"respond": {"status": status}})
    text = raised_by(call, api)
    assert top_message(text) == prefix + "EOF while parsing a value at line 1 column 0"


# --- redirects ------------------------------------------------------------------------------------


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
@pytest.mark.parametrize("call", GET_CALLS, ids=str)
def test_get_redirects_are_followed_with_their_headers(platform, api, call, status):
    platform.set_behaviour(call.path, {"redirect": {"status": status, "location": "/moved?x=1"}})
    platform.set_behaviour("/moved", {"respond": {"status": 200, "body": call.good_answer}})
    assert call.run(api) == []
    first, second = platform.requests()
    assert (second.method, second.path, second.body) == ("GET", "/moved?x=1", b"")
    assert [(k.lower(), v) for k, v in second.headers if k.lower() != "referer"] == \
           [(k.lower(), v) for k, v in first.headers]


@pytest.mark.parametrize(
    "status, method, keeps_body",
    [(301, "GET", False), (302, "GET", False), (303, "GET", False), (307, "POST", True), (308, "POST", True)],
)
@pytest.mark.parametrize("call", POST_CALLS, ids=str)
def test_post_redirects(platform, api, call, status, method, keeps_body):
    platform.set_behaviour(call.path, {"redirect": {"status": status, "location": f"{platform.url}/moved"}})
    platform.set_behaviour("/moved", {"respond": {"status": 200, "body": call.good_answer}})
    call.run(api)
    first, second = platform.requests()
    assert (second.method, second.path) == (method, "/moved")
    assert second.body == (call.body if keeps_body else b"")
    names = {name.lower() for name, _ in second.headers}
    body_headers = {"content-type", "content-length", "transfer-encoding", "content-encoding"}
    assert names & body_headers == ({"content-type", "content-length"} if keeps_body else set())
    assert second.header_values("Authorization") == [f"Token {TEST_TOKEN}"]
    assert second.header_values("X-Morvex-Target-Org") == [call.target_org]


@one_of_each
@pytest.mark.parametrize("hops, fails", [(10, False), (11, True)])
def test_at_most_ten_redirects(platform, api, call, hops, fails):
    platform.set_behaviour(call.path, {"redirect_loop": {"status": 307}}, times=hops)
    platform.set_behaviour(call.path, {"respond": {"body": call.good_answer}}, nth=hops + 1)
    if fails:
        text = raised_by(call, api)
        assert text.startswith(f"error following redirect for url ({platform.url}{call.path}?hop=10): "
                               "too many redirects")
    else:
        call.run(api)
    assert [r.query for r in platform.requests()] == [""] + [f"hop={n}" for n in range(1, 11)]


@pytest.mark.parametrize("status", [307, 308])
@pytest.mark.parametrize("call", CALLS, ids=str)
def test_the_token_does_not_follow_to_another_port(platform, other_platform, api, call, status):
    platform.set_behaviour(call.path, {"redirect": {"status": status, "location": other_platform.url + call.path}})
    text = raised_by(call, api)  # the other platform wants a token, and gets none
    assert text == f"HTTP status client error (401 Unauthorized) for url ({other_platform.url}{call.path})"
    [request] = other_platform.requests()
    assert request.header_values("Authorization") == []
    assert request.header_values("X-Morvex-Target-Org") == [call.target_org]


def test_the_token_stays_away_after_a_detour(platform, other_platform, api):
    platform.set_behaviour(ORGS, {"redirect": {"status": 302, "location": other_platform.url + "/detour"}}, nth=1)
    other_platform.set_behaviour("/detour", {"redirect": {"status": 302, "location": platform.url + ORGS}})
    assert raised_by(USER_ORGS, api) == f"HTTP status client error (401 Unauthorized) for url ({platform.url}{ORGS})"
    assert [r.header_values("Authorization") for r in platform.requests()] == [[f"Token {TEST_TOKEN}"], []]
    assert [r.header_values("Authorization") for r in other_platform.requests()] == [[]]


@one_of_each
def test_the_token_does_not_follow_to_another_host_name(platform, api, call):
    other_host = platform.url.replace("127.0.0.1", "localhost")
    platform.set_behaviour(call.path, {"redirect": {"status": 307, "location": other_host + "/moved"}}, times=1)
    platform.set_behaviour("/moved", {"respond": {"status": 200, "body": call.good_answer}})
    call.run(api)
    first, second = platform.requests()
    assert first.header_values("Authorization") == [f"Token {TEST_TOKEN}"]
    assert second.header_values("Authorization") == []
    assert second.header("Host") == f"localhost:{port_of(platform.url)}"


def test_the_token_follows_within_the_origin_even_when_the_default_port_is_spelt_out(platform, connect):
    # Same host and port, whatever the spelling: the token stays.
    api = connect(platform.url.replace("127.0.0.1", "localhost"))
    location = f"HTTP://LOCALHOST:{port_of(platform.url)}/moved"
    platform.set_behaviour(ORGS, {"redirect": {"status": 301, "location": location}})
    platform.set_behaviour("/moved", {"respond": {"status": 200, "body": USER_ORGS.good_answer}})
    api.user_orgs()
    assert [r.header_values("Authorization") for r in platform.requests()] == [[f"Token {TEST_TOKEN}"]] * 2


@one_of_each
def test_a_redirect_status_without_location_is_the_answer(platform, api, call):
    platform.set_behaviour(call.path, {"respond": {"status": 302, "body": call.good_answer}})
    call.run(api)
    assert len(platform.requests()) == 1


def test_redirect_errors_name_the_url_where_they_happen(platform, api, closed_port):
    platform.set_behaviour(ORGS, {"redirect": {"status": 302, "location": "/gone"}})
    platform.set_behaviour("/gone", {"respond": {"status": 410}})
    assert raised_by(USER_ORGS, api) == f"HTTP status client error (410 Gone) for url ({platform.url}/gone)"
    platform.set_behaviour(ORGS, {"redirect": {"status": 302, "location": f"http://127.0.0.1:{closed_port}/x"}})
    text = raised_by(USER_ORGS, api)
    assert text.startswith(f"error sending request for url (http://127.0.0.1:{closed_port}/x): ")


# --- transport and body failures ------------------------------------------------------------------


@one_of_each
def test_connection_refused(connect, call, closed_port):
    text = raised_by(call, connect(f"http://127.0.0.1:{closed_port}"))
    message = top_message(text)
    assert message.startswith(f"error sending request for url (http://127.0.0.1:{closed_port}{call.path}): ")
    cause = message.split("): ", 1)[1]
    assert text == f"{message}\n\nCaused by:\n    {cause}"


@one_of_each
@pytest.mark.parametrize("drop", ["before_response", "mid_headers"])
@pytest.mark.parametrize("reset", [False, True])
def test_no_complete_answer(platform, api, call, drop, reset):
    platform.set_behaviour(call.path, {"drop": drop, "reset": reset})
    text = raised_by(call, api)
    assert text.startswith(f"error sending request for url ({platform.url}{call.path}): ")
    assert "\n\nCaused by:\n    " in text


@one_of_each
@pytest.mark.parametrize("action", [{"short_body": True}, {"drop": "mid_body"}, {"bad_chunked": True}],
                         ids=["short", "cut", "bad-chunk"])
def test_a_body_that_cannot_be_read(platform, api, call, action):
    platform.set_behaviour(call.path, {**action, "respond": {"body": call.good_answer + " " * 64}})
    text = raised_by(call, api)
    assert text.startswith("request or response body error")
    assert "\n\nCaused by:\n    " in text
    assert len(platform.requests()) == 1


# --- proxies from the environment -----------------------------------------------------------------


@pytest.fixture
def proxy_env(monkeypatch):
    """Sets variables before the client is built (it reads them once, at construction)."""

    def set_env(**variables: str) -> None:
        for name, value in variables.items():
            monkeypatch.setenv(name, value)

    return set_env


@pytest.mark.parametrize("variable", ["HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"])
@pytest.mark.parametrize("call", CALLS, ids=str)
def test_an_http_proxy_from_the_environment(platform, connect, proxy_env, variable, call):
    proxy_env(**{variable: platform.url})
    call.run(connect("http://platform.invalid:8080"))
    [request] = platform.requests()
    assert request.via_proxy
    assert request.path == f"http://platform.invalid:8080{call.path}"
    assert request.header("Host") == "platform.invalid:8080"
    assert request.header_values("Authorization") == [f"Token {TEST_TOKEN}"]
    assert request.body == call.body


@pytest.mark.parametrize("no_proxy", ["127.0.0.1", "*", "localhost,127.0.0.0/8", ".example, 127.0.0.1"])
@pytest.mark.parametrize("variable", ["NO_PROXY", "no_proxy"])
def test_no_proxy_reaches_the_platform_directly(platform, connect, proxy_env, closed_port, no_proxy, variable):
    proxy_env(HTTP_PROXY=f"http://127.0.0.1:{closed_port}", **{variable: no_proxy})
    connect(platform.url).user_orgs()
    assert [r.via_proxy for r in platform.requests()] == [False]


@pytest.mark.parametrize(
    "host, normalised",
    [
        ("http://Bücher.invalid:8080", "http://xn--bcher-kva.invalid:8080"),
        ("http://[0:0::1]:80", "http://[::1]"),
        ("http://0x7f.1:8080", "http://127.0.0.1:8080"),
        ("HTTP://Example.INVALID:80/A/./b/../c%7e", "http://example.invalid/A/c%7e"),
    ],
)
def test_what_a_proxy_is_sent_is_the_normalised_url(platform, connect, proxy_env, host, normalised):
    # Through a proxy no name is resolved, so hosts that do not exist can be used.
    proxy_env(HTTP_PROXY=platform.url)
    platform.set_behaviour("*", {"respond": {"status": 404}})
    text = raised_by(USER_ORGS, connect(host))
    assert text == f"HTTP status client error (404 Not Found) for url ({normalised}{ORGS})"
    [request] = platform.requests()
    assert request.path == normalised + ORGS
    assert request.header("Host") == normalised.split("://", 1)[1].split("/", 1)[0]


def test_a_proxy_that_cannot_be_reached_names_the_platform_url(platform, connect, proxy_env, closed_port):
    proxy_env(HTTP_PROXY=f"http://proxy-user:proxy-secret@127.0.0.1:{closed_port}", NO_PROXY="other.example")
    text = raised_by(USER_ORGS, connect(platform.url))
    assert text.startswith(f"error sending request for url ({platform.url}{ORGS}): ")
    assert "proxy-secret" not in text
    assert platform.requests() == []


def test_each_scheme_has_its_own_proxy(platform, connect, proxy_env, closed_port):
    proxy_env(HTTPS_PROXY=f"http://127.0.0.1:{closed_port}", https_proxy=f"http://127.0.0.1:{closed_port}")
    connect(platform.url).user_orgs()
    assert [r.via_proxy for r in platform.requests()] == [False]


def test_proxies_are_read_when_the_client_is_built(platform, connect, proxy_env):
    api = connect(platform.url)
    proxy_env(HTTP_PROXY=platform.url)
    api.user_orgs()
    connect(platform.url).user_orgs()
    assert [r.via_proxy for r in platform.requests()] == [False, True]


@pytest.mark.parametrize(
    "extra, via_proxy, warned",
    [
        ({}, True, False),
        ({"REQUEST_METHOD": "GET"}, False, True),
        ({"REQUEST_METHOD": ""}, False, True),
        ({"REQUEST_METHOD": "POST", "http_proxy": "{url}"}, True, True),
    ],
)
def test_cgi_programs_ignore_http_proxy(platform, workdir, run_python, extra, via_proxy, warned):
    env = {k: v for k, v in os.environ.items() if k.upper() not in ("HTTP_PROXY", "REQUEST_METHOD")}
    env.update({"NO_COLOR": "1", "HTTP_PROXY": platform.url})
    env.update({k: v.format(url=platform.url) for k, v in extra.items()})
    code = """
    import morvex_api
    api = morvex_api.MorvexAPI("test")
    print("ORGS", len(api.user_orgs()))
    """
    status, out, err = run_python(code, env=env)
    assert status == 0, err
    lines = out.splitlines()
    assert lines[-1].startswith("ORGS ")
    warnings = [line for line in lines if line.endswith(": HTTP_PROXY environment variable ignored in CGI")]
    assert len(warnings) == (1 if warned else 0)
    assert all(line.startswith(" WARN ") for line in warnings)
    assert len(lines) == 1 + len(warnings)
    assert [r.via_proxy for r in platform.requests()] == [via_proxy]


# --- TLS ------------------------------------------------------------------------------------------


def test_an_unknown_certificate_is_refused(https_platform, connect):
    text = raised_by(USER_ORGS, connect(https_platform.url))
    assert text.startswith(f"error sending request for url ({https_platform.url}{ORGS}): ")
    assert https_platform.requests() == []


def test_extra_roots_are_trusted_and_http_proxy_is_not_used_for_https(https_platform, connect, proxy_env,
                                                                       closed_port):
    proxy_env(MORVEX_CA_BUNDLE=https_platform.cert, HTTP_PROXY=f"http://127.0.0.1:{closed_port}")
    api = connect(https_platform.url)
    assert len(api.user_orgs()) == len(https_platform.org_ids())
    [request] = https_platform.requests()
    assert request.tls and not request.via_proxy
    assert request.header_values("Authorization") == [f"Token {TEST_TOKEN}"]


# --- how answers are read -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content_type, raw, value",
    [
        ("application/json", "café".encode(), "café"),
        ("application/json", b"caf\xe9", "caf\ufffd"),
        ("application/json; charset=ISO-8859-1", b"caf\xe9", "café"),
        ('application/json;charset="windows-1252"', b"\x80 caf\xe9", "€ café"),
        ("application/json; charset=utf-8", b"caf\xc3\xa9 \xff", "café \ufffd"),
        ("application/json; charset=no-such-charset", b"caf\xe9", "caf\ufffd"),
    ],
)
def test_post_answers_are_read_as_text_in_their_charset(platform, api, content_type, raw, value):
    body = b'{"items":[{"v":"' + raw + b'"}],"pagination":{"total":1,"page":0,"per_page":250}}'
    platform.set_behaviour(ASSETS, {"respond": {"headers": [["Content-Type", content_type]],
                                                "body_b64": base64.b64encode(body).decode()}})
    assert api.query_with_string(QUERY) == [{"v": value}]


def test_get_answers_are_read_as_bytes_whatever_the_charset(platform, api):
    body = b'{"orgs":[{"created":"caf\xe9","id":"i","mfa_enabled":true,"org_name":"n","org_slug":"s"}]}'
    platform.set_behaviour(ORGS, {"respond": {"headers": [["Content-Type", "application/json; charset=latin1"]],
                                              "body_b64": base64.b64encode(body).decode()}})
    text = raised_by(USER_ORGS, api)
    assert text.startswith("error decoding response body: ") and "at line 1 column " in text
    platform.set_behaviour(ORGS, {"respond": {"headers": [["Content-Type", "application/json; charset=latin1"]],
                                              "body": body.decode("latin-1").encode().decode()}})
    assert api.user_orgs()[0]["created"] == "café"
