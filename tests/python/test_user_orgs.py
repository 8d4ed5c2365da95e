"""user_orgs: the organisations of the token as a list of plain dicts, all or nothing."""

import json
import os
import urllib.request

import pytest

from conftest import TEST_TOKEN
from golden import typed
from morvex_api import MorvexAPI

PATH = "/v1/admin/org"
KEYS = ["created", "id", "mfa_enabled", "org_name", "org_slug"]


@pytest.fixture
def api(workdir):
    return MorvexAPI("test")


def answer(platform, body, **match):
    text = body if isinstance(body, str) else json.dumps(body, ensure_ascii=False)
    platform.set_behaviour(PATH, {"respond": {"body": text}}, **match)


def org(n, **changes):
    record = {"created": f"2021-0{n}-01T10:00:00Z", "id": f"org-{n}", "mfa_enabled": n % 2 == 1,
              "org_name": f"Org {n}", "org_slug": f"org-{n}"}
    record.update(changes)
    return record


def test_the_organisations_of_the_default_platform(platform, api):
    raw = urllib.request.build_opener(urllib.request.ProxyHandler({})).open(urllib.request.Request(
        platform.url + PATH, headers={"Authorization": "Token t", "X-Morvex-Target-Org": "*"}), timeout=30).read()
    expected = json.loads(raw)["orgs"]
    platform.clear_requests()
    result = api.user_orgs()
    assert type(result) is list and len(result) == len(platform.org_ids()) > 0
    assert [typed(item) for item in result] == [typed(item) for item in expected]
    assert [item["id"] for item in result] == platform.org_ids()


@pytest.mark.parametrize(
    "sent, expected",
    [
        ([], []),
        # members in any order, and unknown ones at both levels
        ({"next": None, "orgs": [{"plan": "gold", "org_slug": "s", "mfa_enabled": False, "id": "i",
                                  "features": [1, {"x": None}], "org_name": "Ñame 🚀", "created": "c"}]},
         [{"created": "c", "id": "i", "mfa_enabled": False, "org_name": "Ñame 🚀", "org_slug": "s"}]),
        # an organisation may arrive as an array of its members in their declared order
        ([["c", "i", True, "n", "s"], org(2)],
         [{"created": "c", "id": "i", "mfa_enabled": True, "org_name": "n", "org_slug": "s"}, org(2)]),
        # texts are kept as received, even when empty or odd
        ([org(1, created="not a time", id="", org_name="a\u0000b\"\\", org_slug="\u2028")],
         [org(1, created="not a time", id="", org_name="a\u0000b\"\\", org_slug="\u2028")]),
    ],
    ids=["empty", "extra-members", "array-form", "texts-as-sent"],
)
def test_result_is_a_list_of_dicts_with_sorted_keys(platform, api, sent, expected):
    answer(platform, sent if isinstance(sent, dict) else {"orgs": sent})
    result = api.user_orgs()
    assert [typed(item) for item in result] == [typed(item) for item in expected]
    assert all(list(item) == KEYS for item in result)


@pytest.mark.parametrize("org_ids", [[], ["O1", "O2"]])
def test_org_ids_do_not_matter(platform, api, org_ids):
    api.add_org_ids(org_ids)
    api.user_orgs()
    [request] = platform.requests()
    assert (request.method, request.path, request.body) == ("GET", PATH, b"")
    assert request.header_values("X-Morvex-Target-Org") == ["*"]
    assert request.header_values("Authorization") == [f"Token {TEST_TOKEN}"]
    assert api.org_ids == org_ids


def at(body: str, fragment: str) -> str:
    """' at line 1 column C', C being where the last fragment ends in the one-line body."""
    return f" at line 1 column {body.rindex(fragment) + len(fragment)}"


BAD = [
    ("{}", lambda b: "missing field `orgs`" + at(b, "}")),
    ('{"orgs":[{"created":"c","id":"i","mfa_enabled":null,"org_name":"n","org_slug":"s"}]}',
     lambda b: "invalid type: null, expected a boolean" + at(b, "null")),
    ('{"orgs":[{"created":5,"id":"i","mfa_enabled":true,"org_name":"n","org_slug":"s"}]}',
     lambda b: "invalid type: integer `5`, expected a string" + at(b, "5")),
    ('{"orgs":[{"created":"c","id":"i","mfa_enabled":true,"org_name":"n","org_slug":"s"},'
     '{"created":"c","id":"j","org_name":"n","org_slug":"s"}]}',
     lambda b: "missing field `mfa_enabled`" + at(b, '"s"}')),
    ('{"orgs":[{"created":"c","id":"i","id":"j","mfa_enabled":true,"org_name":"n","org_slug":"s"}]}',
     lambda b: "duplicate field `id`" + at(b, '"id":"i","id"')),
    ('{"orgs":[]} []', lambda b: "trailing characters" + at(b, "} [")),
    ('{"orgs":[["c","i",true,"n"]]}',
     lambda b: "invalid length 4, expected struct Organization with 5 elements" + at(b, '"n"]')),
]


@pytest.mark.parametrize("body, reason", BAD, ids=["no-orgs", "null-flag", "number-text", "second-bad",
                                                    "duplicate", "trailing", "short-array"])
def test_a_body_that_does_not_decode_raises_nothing_partial(platform, api, body, reason):
    answer(platform, body)
    with pytest.raises(RuntimeError) as raised:
        api.user_orgs()
    error = reason(body)
    assert str(raised.value) == f"error decoding response body: {error}\n\nCaused by:\n    {error}"
    assert raised.value.__cause__ is None and len(raised.value.args) == 1


def test_log_lines(platform, workdir, run_python):
    answer(platform, "{}", nth=2)
    platform.set_behaviour(PATH, {"respond": {"status": 403}}, nth=3)
    code = """
    import morvex_api
    api = morvex_api.MorvexAPI("test")
    for _ in range(4):
        try:
            print("RESULT", len(api.user_orgs()))
        except RuntimeError as error:
            print("RAISED", repr(str(error)))
    """
    _, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    decoding = "error decoding response body: missing field `orgs` at line 1 column 2"
    status = f"HTTP status client error (403 Forbidden) for url ({platform.url}{PATH})"
    count = len(platform.org_ids())
    assert out.splitlines() == [
        f"RESULT {count}",
        f"ERROR morvex_api: Error getting org list: {decoding}",
        "RAISED " + repr(f"{decoding}\n\nCaused by:\n    missing field `orgs` at line 1 column 2"),
        f"ERROR morvex_api: Error getting org list: {status}",
        "RAISED " + repr(status),
        f"RESULT {count}",
    ], err


def test_the_token_is_sent_but_never_shown(platform, workdir, write_config, run_python):
    secret = "s3cr3t"
    port = platform.url.rsplit(":", 1)[1]
    write_config(workdir, {
        "plain": {"api_host": platform.url, "api_token": f"tok-{secret}"},
        "newline": {"api_host": platform.url, "api_token": f"tok-{secret}\nmore-{secret}"},
        "userinfo": {"api_host": f"http://user:pw-{secret}@127.0.0.1:{port}", "api_token": f"tok-{secret}"},
        "ftp": {"api_host": f"ftp://user:pw-{secret}@127.0.0.1:{port}", "api_token": f"tok-{secret}"},
        "closed": {"api_host": f"http://user:pw-{secret}@127.0.0.1:1", "api_token": f"tok-{secret}"},
    })
    # Requests 1 to 3 answer well, without an object and 401; 4 to 14 redirect too often; 15 breaks off.
    platform.set_behaviour(PATH, {"redirect_loop": {"status": 302}}, times=11)
    platform.set_behaviour(PATH, {"respond": {"status": 200}}, nth=1)
    answer(platform, "{}", nth=2)
    platform.set_behaviour(PATH, {"respond": {"status": 401}}, nth=3)
    platform.set_behaviour(PATH, {"drop": "mid_body"}, nth=15)
    code = """
    import morvex_api
    for profile, calls in [("plain", 5), ("newline", 1), ("userinfo", 1), ("ftp", 1), ("closed", 1)]:
        api = morvex_api.MorvexAPI(profile)
        for _ in range(calls):
            try:
                print("RESULT", len(api.user_orgs()))
            except RuntimeError as error:
                print("RAISED", repr(str(error)), repr(error.args))
    """
    _, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    assert out.count("RAISED") == 7 and out.count("ERROR") == 7, out + err
    assert secret not in out and secret not in err
    requests = platform.requests()
    assert len(requests) == 16
    assert {r.header("Authorization") for r in requests} == {f"Token tok-{secret}"}
