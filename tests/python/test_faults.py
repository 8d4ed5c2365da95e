"""A platform that misbehaves: broken connections and framing, redirect loops, bodies too deep, too
big or not UTF-8, and a query that never ends. Each fault ends in its own error text, and the
process stays healthy: the same threads and descriptors, and the next call works."""
from __future__ import annotations

import base64
import json
import os
import re
import socket

import pytest

from morvex_api import MorvexAPI
from process_state import process_counts

ORG = "org-f"
QUERY = '{"combinator":"AND","rules":[]}'
ORGS = "/v1/admin/org"
ASSETS = "/v3/asset/device"
CONFIGS = "/v3/integration-platform/all/integration/all/config"
TOKEN = "tok-test"


@pytest.fixture
def api(platform, workdir):
    client = MorvexAPI("test")
    client.add_org_id(ORG)
    return client


@pytest.fixture
def healthy(platform, api):
    """Checks, after the test, that the faults left nothing behind and the next call works."""
    before = process_counts()
    yield
    assert process_counts() == before
    platform.reset()
    assert len(api.user_orgs()) == 3
    assert process_counts() == before


# The two request shapes: a GET decoded from bytes, a POST decoded from text.
CALLS = {
    "GET": (lambda api: api.user_orgs(), ORGS),
    "POST": (lambda api: api.query_with_string(QUERY), ASSETS),
}


def raised_by(call, api) -> str:
    with pytest.raises(RuntimeError) as raised:
        CALLS[call][0](api)
    text = str(raised.value)
    assert TOKEN not in text
    return text


def assert_transport_error(text: str, message: str, cause: str | tuple[str, str]) -> None:
    """`message` is the fixed part of the error; the transport words the cause (a pattern here), or
    the cause and a further one (a pair of patterns)."""
    if isinstance(cause, tuple):
        cause, further = cause
        found = re.fullmatch(re.escape(message) + r"(?P<cause>.+)\n\nCaused by:\n    0: (?P=cause)\n"
                             r"    1: (?P<further>.+)", text)
        assert found, text
        assert re.fullmatch(further, found["further"]), found["further"]
    else:
        found = re.fullmatch(re.escape(message) + r"(?P<cause>.+)\n\nCaused by:\n    (?P=cause)", text)
        assert found, text
    assert re.fullmatch(cause, found["cause"]), found["cause"]


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


SENDING = "error sending request for url ({url}): "
BODY = "request or response body error: "
RESET = r"Recv failure: Connection reset by peer \(os error 104\)"
CUT = r"connection closed before the response was complete"

TRANSPORT_FAULTS = {
    "reset before the answer": ({"drop": "before_response", "reset": True}, SENDING, RESET),
    "closed before the answer": ({"drop": "before_response"}, SENDING, r"Empty reply from server"),
    "reset mid headers": ({"drop": "mid_headers", "reset": True}, SENDING, (CUT, RESET)),
    "closed mid headers": ({"drop": "mid_headers"}, SENDING, CUT),
    "reset mid body": ({"drop": "mid_body", "reset": True}, BODY, RESET),
    "closed mid body": ({"drop": "mid_body"}, BODY, r"transfer closed with \d+ bytes remaining to read"),
    "body shorter than its length": ({"short_body": True}, BODY,
                                     r"transfer closed with 100 bytes remaining to read"),
    "broken chunked framing": ({"bad_chunked": True}, BODY,
                               r"Illegal or missing hexadecimal sequence in chunked-encoding"),
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("fault", TRANSPORT_FAULTS)
def test_broken_answers(platform, api, healthy, fault, call):
    action, message, cause = TRANSPORT_FAULTS[fault]
    platform.set_behaviour("*", action)
    text = raised_by(call, api)
    assert_transport_error(text, message.format(url=platform.url + CALLS[call][1]), cause)
    assert len(platform.requests()) == 1


# --- response heads cut short or damaged, sent byte for byte ----------------------------------------

# A valid answer for each call, as raw bytes after the head, and what the call then returns.
ANSWERS = {
    "GET": (b'{"orgs":[{"created":"c","id":"i","mfa_enabled":false,"org_name":"n","org_slug":"s"}]}',
            [{"created": "c", "id": "i", "mfa_enabled": False, "org_name": "n", "org_slug": "s"}]),
    "POST": (b'{"items":[{"n":1}],"pagination":{"total":1,"page":0,"per_page":250}}', [{"n": 1}]),
}
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: 7\r\n\r\n"
STATUS_END = HEAD.index(b"\r\n") + 2
CUT_POINTS = {
    "after the status line": STATUS_END,
    "inside a header name": STATUS_END + len(b"Content-Ty"),
    "inside a header value": STATUS_END + len(b"Content-Type: applic"),
    "after a header line": HEAD.index(b"X-Request-Id"),
    "before the empty line": len(HEAD) - 2,
}


@pytest.mark.parametrize("then", ["close", "reset"])
@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("cut", CUT_POINTS)
def test_a_head_cut_short_is_no_answer(platform, api, healthy, cut, call, then):
    platform.set_behaviour("*", {"raw": {"bytes_b64": b64(HEAD[: CUT_POINTS[cut]]), "then": then}})
    text = raised_by(call, api)
    assert_transport_error(text, SENDING.format(url=platform.url + CALLS[call][1]),
                           CUT if then == "close" else (CUT, RESET))
    assert len(platform.requests()) == 1


def filled(answer: bytes, body: bytes) -> bytes:
    return answer.replace(b"{n}", str(len(body)).encode()).replace(b"{body}", body)


STATUS_LINE = "invalid HTTP status line in the response"
BAD_HEADER = "invalid HTTP header in the response"

# The bytes sent back ({body} stands for the call's answer, {n} for its length) and the cause of the
# error, or None when the call returns the answer.
DAMAGED_HEADS = {
    # Only a few bytes of the status line: curl cannot tell them from no answer at all.
    "cut inside the status line": (b"HTTP/1.", r"Empty reply from server"),
    "not an HTTP status line": (b"HTXP/1.1 200 OK\r\nContent-Length: {n}\r\n\r\n{body}", STATUS_LINE),
    "no status line at all": (b"{n} bytes follow\r\n\r\n{body}", STATUS_LINE),
    "status 099": (b"HTTP/1.1 099 Low\r\nContent-Length: {n}\r\n\r\n{body}", STATUS_LINE),
    "status 1000": (b"HTTP/1.1 1000 High\r\nContent-Length: {n}\r\n\r\n{body}", STATUS_LINE),
    "status of two digits": (b"HTTP/1.1 20 Short\r\nContent-Length: {n}\r\n\r\n{body}", STATUS_LINE),
    "two different Content-Length values": (b"HTTP/1.1 200 OK\r\nContent-Length: {n}\r\nContent-Length: 5\r\n\r\n{body}",
                                            BAD_HEADER),
    "a Content-Length list that disagrees": (b"HTTP/1.1 200 OK\r\nContent-Length: {n}, 5\r\n\r\n{body}", BAD_HEADER),
    "a header line without a colon": (b"HTTP/1.1 200 OK\r\nContent-Length: {n}\r\nBroken header\r\n\r\n{body}",
                                      BAD_HEADER),
    "an interim answer, then nothing": (b"HTTP/1.1 100 Continue\r\n\r\n", CUT),
    "an interim answer, then a cut head": (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le", CUT),
    "two equal Content-Length values": (b"HTTP/1.1 200 OK\r\nContent-Length: {n}\r\ncontent-length: {n}\r\n\r\n{body}",
                                        None),
    "interim answers, then the answer": (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                                         b"Link: </hint>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: {n}\r\n\r\n{body}", None),
    "a folded header line": (b"HTTP/1.1 200 OK\r\nX-Note: one\r\n  two\r\nContent-Length: {n}\r\n\r\n{body}", None),
    "a body that ends when the connection closes": (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{body}",
                                                    None),
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("case", DAMAGED_HEADS)
def test_damaged_heads(platform, api, healthy, case, call):
    head, cause = DAMAGED_HEADS[case]
    body, expected = ANSWERS[call]
    platform.set_behaviour("*", {"raw": {"bytes_b64": b64(filled(head, body)), "then": "close"}})
    if cause is None:
        assert CALLS[call][0](api) == expected
    else:
        assert_transport_error(raised_by(call, api), SENDING.format(url=platform.url + CALLS[call][1]), cause)
    assert len(platform.requests()) == 1


@pytest.mark.parametrize("call", CALLS)
def test_connection_refused(workdir, write_config, call):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    write_config(workdir, {"test": {"api_host": f"http://127.0.0.1:{port}", "api_token": TOKEN}})
    api = MorvexAPI("test")
    api.add_org_id(ORG)
    before = process_counts()
    text = raised_by(call, api)
    assert_transport_error(text, SENDING.format(url=f"http://127.0.0.1:{port}{CALLS[call][1]}"),
                           rf"Failed to connect to 127\.0\.0\.1 port {port} after \d+ ms: "
                           r"Couldn't connect to server \(Connection refused.*\)")
    assert process_counts() == before


@pytest.mark.parametrize("reset", [False, True])
@pytest.mark.parametrize("call, path, match, sent_before", [
    ("query", ASSETS, {"page": 1}, 1),
    ("add_tags", "/v2/tag/asset/unified/device", {"nth": 2}, 1),
])
def test_a_request_is_never_sent_twice(platform, api, healthy, call, path, match, sent_before, reset):
    """A kept-alive connection that closes before the answer fails the call: the request may have
    been carried out, so it is not sent again on a fresh connection."""
    platform.set_inventory(ORG, 600)
    platform.set_behaviour(path, {"drop": "before_response", "reset": reset}, **match)
    with pytest.raises(RuntimeError) as raised:
        if call == "query":
            api.query_with_string(QUERY)
        else:
            api.add_tags(ORG, ["A1", "A2", "A3"], "env", "prod")
    assert_transport_error(str(raised.value), SENDING.format(url=platform.url + path),
                           r"connection closed before a response was received")
    requests = platform.requests(path=path)
    assert len(requests) == sent_before + 1
    assert len({r.connection for r in requests}) == 1


@pytest.mark.parametrize("call, status, methods", [
    ("GET", 302, {"GET"}),
    ("POST", 302, {"POST", "GET"}),  # 301, 302 and 303 turn the follow-up into a GET
    ("POST", 307, {"POST"}),
])
def test_a_redirect_loop_stops_after_ten(platform, api, healthy, call, status, methods):
    platform.set_behaviour("*", {"redirect_loop": {"status": status}})
    text = raised_by(call, api)
    url = f"{platform.url}{CALLS[call][1]}?hop=10"
    assert text == f"error following redirect for url ({url}): too many redirects\n\nCaused by:\n    too many redirects"
    requests = platform.requests()
    assert len(requests) == 11  # the request and ten redirects followed
    assert {r.method for r in requests} == methods


# --- bodies that do not decode, or decode to something awkward --------------------------------------

def nested(depth: int) -> str:
    return "[" * depth + "]" * depth


def configs_body(continuation: str, unknown: str = "null") -> str:
    return '{"items":[],"continuation_token":' + continuation + ',"unknown":' + unknown + "}"


def assets_body(value: str) -> str:
    return '{"items":[{"d":' + value + '}],"pagination":{"total":1,"page":0,"per_page":250}}'


CONFIGS_PREFIX = len('{"items":[],"continuation_token":')
ITEM_PREFIX = len('{"items":[{"d":')


@pytest.mark.parametrize("body, expected", [
    # The object holds the token: 1 + 126 arrays are open at the deepest point.
    (configs_body(nested(126)), []),
    (configs_body(nested(127)), f"recursion limit exceeded at line 1 column {CONFIGS_PREFIX + 127}"),
    (configs_body(nested(100_000)), f"recursion limit exceeded at line 1 column {CONFIGS_PREFIX + 127}"),
    (configs_body("null", unknown="[" * 100_000), f"expected value at line 1 column {CONFIGS_PREFIX + 15 + 100_001}"),
    # A member that is skipped is passed over without the limit.
    (configs_body("null", unknown=nested(100_000)), []),
])
def test_nesting_in_a_get_answer(platform, api, healthy, body, expected):
    platform.set_behaviour(CONFIGS, {"respond": {"body": body}})
    if expected == []:
        assert api.get_integration_configs() == []
        return
    with pytest.raises(RuntimeError) as raised:
        api.get_integration_configs()
    assert str(raised.value) == f"error decoding response body: {expected}\n\nCaused by:\n    {expected}"


def test_very_deep_nesting_in_a_query_page(platform, api, healthy):
    # Object, items and item are open: the 125th array is the 128th level.
    platform.set_behaviour(ASSETS, {"respond": {"body": assets_body(nested(100_000))}})
    with pytest.raises(RuntimeError) as raised:
        api.query_with_string(QUERY)
    assert str(raised.value) == f"recursion limit exceeded at line 1 column {ITEM_PREFIX + 125}"


def test_invalid_utf8_in_a_get_answer(platform, api, healthy):
    start = b'{"orgs":[{"created":"t","id":"o1","mfa_enabled":false,"org_name":"'
    body = start + b'caf\xe9","org_slug":"s"}]}'
    platform.set_behaviour(ORGS, {"respond": {"body_b64": b64(body)}})
    with pytest.raises(RuntimeError) as raised:
        api.user_orgs()
    # The text is checked once it is complete: the position is past its closing quote.
    expected = f"invalid unicode code point at line 1 column {len(start) + 5}"
    assert str(raised.value) == f"error decoding response body: {expected}\n\nCaused by:\n    {expected}"


@pytest.mark.parametrize("content_type", ["application/json", "application/json; charset=utf-8"])
def test_invalid_utf8_in_a_post_answer_is_replaced(platform, api, healthy, content_type):
    body = b'{"items":[{"n\xff":"caf\xe9 \xc3\xa9 \xed\xa0\x80 \xf0\x9f\x98"}],' \
           b'"pagination":{"total":1,"page":0,"per_page":250}}'
    platform.set_behaviour(ASSETS, {"respond": {"body_b64": b64(body), "headers": [["Content-Type", content_type]]}})
    assert api.query_with_string(QUERY) == [{"n\ufffd": "caf\ufffd \u00e9 \ufffd\ufffd\ufffd \ufffd"}]


# --- size and length ----------------------------------------------------------------------------------

HUGE_MB = 200

MEASURE = """
import json, resource, morvex_api
api = morvex_api.MorvexAPI("test")
api.add_org_id("org-f")
start = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = CALL
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"items": len(result), "start_mb": start / 1024, "peak_mb": peak / 1024}))
"""


@pytest.mark.parametrize("call", ["api.user_orgs()", "api.query_with_string('{\"combinator\":\"AND\"}')"])
def test_a_huge_body_in_bounded_memory(platform, workdir, run_python, call):
    """The body is read whole, but held about once: the peak stays well under a few copies of it."""
    platform.set_inventory(ORG, 7)
    platform.set_behaviour("*", {"huge": {"megabytes": HUGE_MB}})
    returncode, out, err = run_python(MEASURE.replace("CALL", call), env=dict(os.environ, NO_COLOR="1"))
    assert returncode == 0, err
    measured = json.loads(out.splitlines()[-1])
    assert measured["items"] == (3 if "user_orgs" in call else 7)
    assert measured["peak_mb"] - measured["start_mb"] < 4 * HUGE_MB + 100, measured


def full_page(page: int) -> str:
    return json.dumps({"items": [{"n": page * 250 + i} for i in range(250)],
                       "pagination": {"total": 10**6, "page": page, "per_page": 250}})


def test_a_query_that_never_ends_is_stopped(platform, api, healthy, monkeypatch):
    monkeypatch.setenv("MORVEX_QUERY_PAGE_LIMIT", "4")
    platform.set_behaviour(ASSETS, {"respond": {"body": full_page(0)}})
    with pytest.raises(RuntimeError) as raised:
        api.query_with_string(QUERY)
    assert str(raised.value) == ("the platform sent 4 full pages (1000 assets) without a last, shorter page; "
                                 "stopped there (MORVEX_QUERY_PAGE_LIMIT raises the limit)")
    assert [r.json()["pagination"]["page"] for r in platform.requests(path=ASSETS)] == [0, 1, 2, 3]
