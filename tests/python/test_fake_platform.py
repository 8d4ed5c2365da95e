"""The fake platform itself, tested over HTTP as a black box (no morvex_api here)."""
from __future__ import annotations

import base64
import http.client
import json
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

try:
    import tomllib
except ModuleNotFoundError:  # before Python 3.11
    import tomli as tomllib

import pytest

from platform_control import SERVER_PROGRAM, ControlError, PlatformProcess

ASSETS = "/v3/asset/device"
ORGS = "/v1/admin/org"
CONFIGS = "/v3/integration-platform/all/integration/all/config"
TAG = "/v2/tag/asset/unified/device"


def connect(url: str, cert: str | None = None, timeout: float = 30) -> http.client.HTTPConnection:
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        return http.client.HTTPSConnection(parts.hostname, parts.port, timeout=timeout,
                                           context=ssl.create_default_context(cafile=cert))
    return http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)


def call(url, method, path, body=None, org="*", token="tok", headers=None, conn=None):
    """One request; returns (status, headers, body bytes)."""
    own = conn is None
    conn = conn or connect(url)
    all_headers = {"X-Morvex-Target-Org": org} if org is not None else {}
    if token is not None:
        all_headers["Authorization"] = f"Token {token}"
    all_headers.update(headers or {})
    data = json.dumps(body).encode() if isinstance(body, dict) else body
    try:
        conn.request(method, path, body=data, headers=all_headers)
        response = conn.getresponse()
        return response.status, response.getheaders(), response.read()
    finally:
        if own:
            conn.close()


def query_page(url, org, page, per_page=250, conn=None):
    status, _, body = call(url, "POST", ASSETS, {"query": {"combinator": "and"},
                                                 "pagination": {"page": page, "per_page": per_page}},
                           org=org, conn=conn)
    assert status == 200, body
    return json.loads(body)


@pytest.fixture
def org(platform) -> str:
    return platform.org_ids()[0]


# Data ---------------------------------------------------------------------------------------------

@pytest.mark.parametrize("assets, per_page, page, expected_items", [
    (0, 250, 0, 0),
    (249, 250, 0, 249),
    (250, 250, 0, 250),
    (250, 250, 1, 0),
    (251, 250, 1, 1),
    (1000, 300, 3, 100),
    (1000, 300, 4, 0),
    (5, 1, 4, 1),
    (5, 250, 10**12, 0),
])
def test_paging_arithmetic(platform, assets, per_page, page, expected_items):
    platform.set_inventory("O1", assets)
    answer = query_page(platform.url, "O1", page, per_page)
    assert len(answer["items"]) == expected_items
    assert answer["pagination"] == {"total": assets, "page": page, "per_page": per_page}


def test_pages_cover_the_inventory_in_order(platform, org):
    platform.set_inventory(org, 620)
    whole = [item["id"] for item in query_page(platform.url, org, 0, 1000)["items"]]
    paged = [item["id"] for p in range(3) for item in query_page(platform.url, org, p, 250)["items"]]
    assert paged == whole
    assert len(set(whole)) == 620


def test_assets_are_rich_and_realistic(platform, org):
    items = query_page(platform.url, org, 0)["items"]
    sizes = [len(json.dumps(item, ensure_ascii=False).encode()) for item in items]
    assert 2000 <= sum(sizes) / len(sizes) <= 4000

    def leaves(value):
        if isinstance(value, dict):
            for v in value.values():
                yield from leaves(v)
        elif isinstance(value, list):
            for v in value:
                yield from leaves(v)
        yield value

    seen = [v for item in items for v in leaves(item)]
    texts = [v for v in seen if isinstance(v, str)]
    assert any(v is None for v in seen) and any(v is True for v in seen) and any(v is False for v in seen)
    assert any(isinstance(v, float) for v in seen)
    assert any(isinstance(v, int) and not isinstance(v, bool) and v > 2**53 for v in seen)
    assert any(isinstance(v, int) and not isinstance(v, bool) and v < 0 for v in seen)
    assert any(any("\u00c0" <= c <= "\u024f" for c in t) for t in texts)  # accents
    assert any(any("\u4e00" <= c <= "\u9fff" for c in t) for t in texts)  # CJK
    assert any(any(ord(c) > 0xFFFF for c in t) for t in texts)  # emoji
    assert all(len(item) >= 20 for item in items)


def test_configurations_vary_in_label_and_settings(platform):
    configs = []
    for org_id in platform.org_ids():
        status, _, body = call(platform.url, "GET", CONFIGS, org=org_id)
        assert status == 200
        answer = json.loads(body)
        assert "continuation_token" in answer
        configs += answer["items"]
    assert all(c["org_id"] in platform.org_ids() for c in configs)
    assert any(c["label"] is None for c in configs) and any(c["label"] is not None for c in configs)
    settings = [c["config_set"]["settings"] for c in configs]
    assert None in settings
    assert any(s is not None and len(set(s) & {"project_id", "include_autoscaling_groups", "site_code", "database",
                                               "client_id", "oauth_region"}) < 6 for s in settings)


@pytest.fixture(scope="module")
def token_server():
    """A second platform with the same seed that accepts only the token "secret"."""
    with PlatformProcess(seed=1, token="secret") as server:
        yield server


def test_same_seed_same_bytes_other_seed_other_bytes(platform, token_server):
    def page(url, token):
        org_id = json.loads(call(url, "GET", ORGS, token=token)[2])["orgs"][1]["id"]
        return call(url, "POST", ASSETS, {"query": {}, "pagination": {"page": 2, "per_page": 50}},
                    org=org_id, token=token)[2]

    assert page(platform.url, "tok") == page(token_server.url, "secret")
    with PlatformProcess(seed=2, assets=200) as other:
        assert page(other.url, "tok") != page(platform.url, "tok")


@pytest.mark.parametrize("token, expected_status", [("secret", 200), ("wrong", 401), ("", 401), (None, 401)])
def test_configured_token_is_enforced(token_server, token, expected_status):
    assert call(token_server.url, "GET", ORGS, token=token)[0] == expected_status


@pytest.mark.parametrize("headers, expected_status", [
    ({"Authorization": "Token "}, 200),  # an empty token is a token
    ({"Authorization": "Bearer tok"}, 401),
    ({}, 401),
])
def test_any_token_is_accepted_by_default(platform, headers, expected_status):
    assert call(platform.url, "GET", ORGS, token=None, headers=headers)[0] == expected_status


@pytest.mark.parametrize("body", [
    b"", b"not json", b'{"query":{}}', b'{"pagination":{"page":0,"per_page":250}}',
    b'{"query":{},"pagination":{"page":"0","per_page":250}}', b'{"query":{},"pagination":{"page":0,"per_page":0}}',
])
def test_malformed_asset_query_is_refused(platform, org, body):
    assert call(platform.url, "POST", ASSETS, body, org=org)[0] == 400


def test_tag_is_remembered_on_the_asset_until_reset(platform, org):
    asset = query_page(platform.url, org, 1, 10)["items"][3]
    status, _, body = call(platform.url, "POST", TAG, {"items": [{"id": asset["id"], "name": "env", "value": "prød"}]},
                           org=org)
    assert status == 200
    assert json.loads(body)["items"] == [{"org_id": org, "asset_type": "device", "id": asset["id"],
                                          "name_value": ["env", "prød"]}]

    def tags():
        item = query_page(platform.url, org, 1, 10)["items"][3]
        return {t["name"]: t["value"] for t in item["tags"]}

    assert tags()["env"] == "prød"
    platform.reset()
    assert tags().get("env") != "prød"


# Recording ----------------------------------------------------------------------------------------

def raw_exchange(url: str, request: bytes) -> bytes:
    """Sends bytes as they are and returns everything received until the server closes."""
    with socket.create_connection(("127.0.0.1", int(url.rsplit(":", 1)[1])), timeout=30) as sock:
        sock.sendall(request)
        received = b""
        while chunk := sock.recv(65536):
            received += chunk
    return received


def test_request_is_recorded_as_received(platform):
    body = b'{"items":[{"id":"A1","name":"n","value":null}]}\xff'
    raw_exchange(platform.url, b"POST /v2/tag/asset/unified/device?x=1 HTTP/1.1\r\nhost: h\r\nX-Morvex-Target-Org: O1\r\n"
                 b"authorization: Token  two  spaces \r\nX-B: 1\r\nX-A: 2\r\n"
                 b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
    [recorded] = platform.requests()
    assert recorded.path == "/v2/tag/asset/unified/device?x=1" and recorded.route == TAG
    assert [name for name, _ in recorded.headers] == ["host", "X-Morvex-Target-Org", "authorization", "X-B", "X-A",
                                                     "Content-Length", "Connection"]
    assert recorded.header("Authorization") == "Token  two  spaces "
    assert recorded.body == body and not recorded.via_proxy


def test_absolute_form_target_is_routed_and_marked(platform):
    answer = raw_exchange(platform.url, b"GET http://other.example/v1/admin/org HTTP/1.1\r\nHost: other.example\r\n"
                                        b"Authorization: Token t\r\nConnection: close\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 200 ") and b'"orgs":[' in answer
    [recorded] = platform.requests()
    assert recorded.path == "http://other.example/v1/admin/org" and recorded.route == ORGS and recorded.via_proxy


def test_filter_clear_and_keep_alive(platform, org):
    conn = connect(platform.url)
    for _ in range(2):
        query_page(platform.url, org, 0, 5, conn=conn)
    conn.close()
    call(platform.url, "GET", ORGS)
    recorded = platform.requests(path=ASSETS)
    assert len(recorded) == 2 and recorded[0].connection == recorded[1].connection
    assert [r.json()["pagination"]["page"] for r in recorded] == [0, 0]
    assert len(platform.requests()) == 3  # control requests are never recorded
    assert platform.clear_requests() == 3 and platform.requests() == []


# Behaviours ---------------------------------------------------------------------------------------

def test_respond_replaces_only_what_it_names(platform):
    platform.set_behaviour(ORGS, {"respond": {"status": 503}}, times=1)
    platform.set_behaviour(CONFIGS, {"respond": {"body": "plain", "headers": [["Content-Type", "text/plain"]]}})
    status, _, body = call(platform.url, "GET", ORGS)
    assert status == 503 and json.loads(body)["orgs"]
    assert call(platform.url, "GET", ORGS)[0] == 200  # times=1 used up
    status, headers, body = call(platform.url, "GET", CONFIGS, org="x")
    assert (status, body, dict(headers)["Content-Type"]) == (200, b"plain", "text/plain")


@pytest.mark.parametrize("match, answered_pages", [
    ({"page": 2}, [2]),
    ({"nth": 2}, [1]),
    ({"org": "O1"}, [0, 1, 2, 3]),
    ({"org": "O2"}, []),
])
def test_behaviour_matching(platform, match, answered_pages):
    platform.set_inventory("O1", 1000)
    platform.set_behaviour(ASSETS, {"respond": {"status": 500}}, method="POST", **match)
    statuses = [call(platform.url, "POST", ASSETS, {"query": {}, "pagination": {"page": p, "per_page": 250}},
                     org="O1")[0] for p in range(4)]
    assert [p for p, s in enumerate(statuses) if s == 500] == answered_pages


def test_newest_matching_behaviour_wins(platform):
    platform.set_behaviour("*", {"respond": {"status": 500}})
    platform.set_behaviour(ORGS, {"respond": {"status": 404}}, method="GET")
    platform.set_behaviour(ORGS, {"respond": {"status": 418}}, method="POST")  # does not match a GET
    assert call(platform.url, "GET", ORGS)[0] == 404
    assert call(platform.url, "GET", CONFIGS)[0] == 500


def test_hang_blocks_nobody_else_and_ends_on_reset(platform):
    platform.set_behaviour(ORGS, {"hang": True})
    outcome = {}

    def hanging_call():
        try:
            call(platform.url, "GET", ORGS)
            outcome["result"] = "answered"
        except (http.client.HTTPException, OSError) as failure:
            outcome["result"] = type(failure).__name__

    thread = threading.Thread(target=hanging_call)
    thread.start()
    deadline = time.monotonic() + 10
    while not platform.requests(path=ORGS) and time.monotonic() < deadline:
        time.sleep(0.02)
    assert call(platform.url, "GET", CONFIGS, org="x")[0] == 200  # served while the other one hangs
    assert thread.is_alive()
    platform.reset()
    thread.join(10)
    assert outcome["result"] == "RemoteDisconnected"


@pytest.mark.parametrize("action, expected_failure", [
    ({"drop": "before_response"}, http.client.RemoteDisconnected),
    ({"drop": "before_response", "reset": True}, ConnectionResetError),
    ({"drop": "mid_body"}, http.client.IncompleteRead),
    ({"short_body": True}, http.client.IncompleteRead),
    ({"bad_chunked": True}, http.client.HTTPException),
])
def test_broken_answers(platform, action, expected_failure):
    platform.set_behaviour(ORGS, action)
    with pytest.raises(expected_failure):
        call(platform.url, "GET", ORGS)


def test_drop_mid_headers_cuts_the_head(platform):
    platform.set_behaviour(ORGS, {"drop": "mid_headers"})
    received = raw_exchange(platform.url, b"GET /v1/admin/org HTTP/1.1\r\nAuthorization: Token t\r\n\r\n")
    assert received.startswith(b"HTTP/1.1 200 OK\r\n") and b"\r\n\r\n" not in received


@pytest.mark.parametrize("then, ending", [("close", b""), ("reset", ConnectionResetError)])
def test_raw_sends_exactly_its_bytes_then_ends(platform, then, ending):
    sent = b"HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Len"
    platform.set_behaviour(ORGS, {"raw": {"bytes_b64": base64.b64encode(sent).decode(), "then": then}})
    with socket.create_connection(("127.0.0.1", int(platform.url.rsplit(":", 1)[1])), timeout=30) as sock:
        sock.sendall(b"GET /v1/admin/org HTTP/1.1\r\nAuthorization: Token t\r\n\r\n")
        received = b""
        while len(received) < len(sent) and (chunk := sock.recv(65536)):
            received += chunk
        assert received == sent
        if ending == b"":
            assert sock.recv(65536) == b""
        else:
            with pytest.raises(ending):
                sock.recv(65536)


def test_redirect_loop_always_points_somewhere_new(platform):
    platform.set_behaviour(ORGS, {"redirect_loop": {"status": 307}})
    conn = connect(platform.url)
    path, locations = ORGS, []
    for _ in range(3):
        status, headers, _ = call(platform.url, "GET", path, conn=conn)
        assert status == 307
        path = dict(headers)["Location"]
        locations.append(path)
    conn.close()
    assert locations == [f"{ORGS}?hop=1", f"{ORGS}?hop=2", f"{ORGS}?hop=3"]


def test_huge_body_is_valid_json_around_the_normal_answer(platform):
    platform.set_behaviour(ORGS, {"huge": {"megabytes": 3}})
    status, _, body = call(platform.url, "GET", ORGS)
    assert status == 200 and len(body) >= 3 * 1024 * 1024
    answer = json.loads(body)
    assert len(answer["orgs"]) == 3 and answer["padding"][-1] == "end"


def test_delay_and_drip_still_deliver_the_whole_answer(platform):
    platform.set_behaviour(ORGS, {"delay": 0.05, "drip": {"bytes_per_second": 2000}})
    expected = call(platform.url, "GET", CONFIGS, org=platform.org_ids()[0])[2]
    platform.set_behaviour(CONFIGS, {"drip": {"bytes_per_second": 5000, "include_headers": True}})
    assert call(platform.url, "GET", CONFIGS, org=platform.org_ids()[0])[2] == expected
    assert json.loads(call(platform.url, "GET", ORGS)[2])["orgs"]


@pytest.mark.parametrize("definition", [
    {"path": ORGS},
    {"path": ORGS, "action": {"hang": True, "drop": "mid_body"}},
    {"path": ORGS, "action": {"respond": {"status": 99}}},
    {"path": ORGS, "action": {"explode": True}},
    {"path": ORGS, "action": {"drop": "sideways"}},
    {"path": ORGS, "match": {"nth": 0}, "action": {"hang": True}},
    {"path": ORGS, "action": {"respond": {"headers": [["Content-Length", "3"]]}}},
    {"path": ORGS, "action": {"raw": {"bytes_b64": "not base64!"}}},
    {"path": ORGS, "action": {"raw": {"bytes_b64": "SFRUUA==", "then": "linger"}}},
    {"path": ORGS, "action": {"raw": {"bytes_b64": "SFRUUA=="}, "respond": {"status": 500}}},
])
def test_invalid_behaviour_is_refused(platform, definition):
    with pytest.raises(ControlError, match="invalid behaviour"):
        platform._call("POST", "behaviour", definition)
    assert platform.behaviours() == []


# Process ------------------------------------------------------------------------------------------

def test_tls_serves_with_a_certificate_for_localhost(https_platform):
    assert https_platform.url.startswith("https://")
    conn = http.client.HTTPSConnection("localhost", int(https_platform.url.rsplit(":", 1)[1]), timeout=30,
                                       context=ssl.create_default_context(cafile=https_platform.cert))
    status, _, body = call(https_platform.url, "GET", ORGS, conn=conn)
    conn.close()
    assert status == 200 and json.loads(body)["orgs"]
    assert https_platform.requests()[0].tls


def test_non_loopback_host_needs_public():
    result = subprocess.run([sys.executable, str(SERVER_PROGRAM), "--host", "0.0.0.0"], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 2 and "--public" in result.stderr


@pytest.mark.parametrize("stop", ["sigterm", "sigint", "stdin"])
def test_stops_cleanly(stop):
    server = PlatformProcess(assets=10)
    process = server._process
    conn = connect(server.url)  # an idle kept-alive connection must not hold it up
    call(server.url, "GET", ORGS, conn=conn)
    if stop == "stdin":
        process.stdin.close()
    else:
        process.send_signal(signal.SIGTERM if stop == "sigterm" else signal.SIGINT)
    assert process.wait(10) == 0
    conn.close()
    server.stop()


def test_workdir_has_a_profile_and_an_empty_home(workdir, platform, run_python):

    assert Path.cwd() == workdir
    config = tomllib.loads((workdir / "config.toml").read_text(encoding="utf-8"))
    assert config == {"profiles": {"test": {"api_host": platform.url, "api_token": "tok-test"}}}
    code = "import os, pathlib; print(os.getcwd()); print(list(pathlib.Path(os.environ['HOME']).iterdir()))"
    assert run_python(code) == (0, f"{workdir}\n[]\n", "")


def test_write_config_escapes_awkward_text(tmp_path, write_config):
    awkward = {'na"me\\ ü': {"api_host": "http://h\tx", "api_token": 'a"b\\c\n\x7f'}}
    assert tomllib.loads(write_config(tmp_path, awkward).read_text(encoding="utf-8")) == {"profiles": awkward}
