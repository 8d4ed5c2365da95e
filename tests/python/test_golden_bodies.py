"""The golden response bodies and number literals, served by the platform and read through the
four methods: exact error texts with the client's layers, and exactly typed results."""

import base64
import json

import pytest

from conftest import PROXY_VARIABLES, TEST_TOKEN, write_config_file
from golden import case_ids, expected_records, load, typed
from morvex_api import MorvexAPI

ORG = "org-golden"
QUERY = '{"combinator":"AND"}'
GET_PATHS = {"OrganizationResults": "/v1/admin/org",
             "IntegrationConfigResponse": "/v3/integration-platform/all/integration/all/config"}
POST_PATHS = {"TagResponse": "/v2/tag/asset/unified/device", "UnifiedAssets": "/v3/asset/device"}

GET_CASES = load("get_bodies.jsonl")
POST_CASES = load("post_bodies.jsonl")
NUMBER_CASES = load("numbers.jsonl")


@pytest.fixture(scope="module")
def api(platform_server, tmp_path_factory):
    """One client for every case of the module: construction is not what is tested here."""
    directory = tmp_path_factory.mktemp("golden")
    write_config_file(directory, {"golden": {"api_host": platform_server.url, "api_token": TEST_TOKEN}})
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(directory)
        patch.setenv("HOME", str(directory))
        for name in PROXY_VARIABLES:
            patch.delenv(name, raising=False)
            patch.delenv(name.lower(), raising=False)
        client = MorvexAPI("golden")
    client.add_org_id(ORG)
    return client


def serve(platform, path: str, case: dict) -> None:
    """Makes the case's body, as raw bytes, the answer to every request for path."""
    raw = bytes.fromhex(case["input_hex"]) if "input_hex" in case else case["input"].encode("utf-8")
    platform.set_behaviour(path, {"respond": {"status": 200, "body_b64": base64.b64encode(raw).decode("ascii")}})


def call(api, record: str):
    if record == "OrganizationResults":
        return api.user_orgs()
    if record == "IntegrationConfigResponse":
        return api.get_integration_configs()
    if record == "TagResponse":
        return api.add_tags(ORG, ["A1"], "env", "prod")
    return api.query_with_string(QUERY)


def assert_records(result, texts: list[str]) -> None:
    assert type(result) is list
    assert [typed(item) for item in result] == [typed(item) for item in expected_records(texts)]


@pytest.mark.parametrize("case", GET_CASES, ids=case_ids(GET_CASES))
def test_get_bodies(platform, api, case):
    serve(platform, GET_PATHS[case["record"]], case)
    expected = case["expected"]
    if expected["ok"]:
        assert_records(call(api, case["record"]), expected["records"])
    else:
        with pytest.raises(RuntimeError) as raised:
            call(api, case["record"])
        error = expected["error"]
        assert str(raised.value) == f"error decoding response body: {error}\n\nCaused by:\n    {error}"
    assert len(platform.requests()) == 1


@pytest.mark.parametrize("case", POST_CASES, ids=case_ids(POST_CASES))
def test_post_bodies(platform, api, case):
    serve(platform, POST_PATHS[case["record"]], case)
    expected = case["expected"]
    if not expected["ok"]:
        with pytest.raises(RuntimeError) as raised:
            call(api, case["record"])
        assert str(raised.value) == expected["error"]  # no layer of its own for a POST
    elif case["record"] == "TagResponse":
        assert call(api, case["record"]) is None
    else:
        assert_records(call(api, case["record"]), expected["records"])
    assert len(platform.requests()) == 1


@pytest.mark.parametrize("case", NUMBER_CASES, ids=case_ids(NUMBER_CASES))
def test_numbers(platform, api, case):
    serve(platform, POST_PATHS["UnifiedAssets"], case)
    expected = case["expected"]
    if expected["ok"]:
        [item] = api.query_with_string(QUERY)
        assert list(item) == ["v"]
        assert repr(item["v"]) == expected["python"]
        assert type(item["v"]) is (int if expected["repr"] in ("u64", "i64") else float)
    else:
        with pytest.raises(RuntimeError) as raised:
            api.query_with_string(QUERY)
        assert str(raised.value) == expected["error"]


# --- conversion of result items beyond the golden cases -------------------------------------------


def page(items_text: str) -> str:
    return '{"items":[' + items_text + '],"pagination":{"total":1,"page":0,"per_page":250}}'


def nested_lists(depth: int) -> list:
    value: list = []
    for _ in range(depth - 1):
        value = [value]
    return value


@pytest.mark.parametrize(
    "item, expected",
    [
        ('{"b":1,"a":2,"B":3,"\u00e9":4,"z":5,"_":6,"":7}', {"": 7, "B": 3, "_": 6, "a": 2, "b": 1, "z": 5, "é": 4}),
        ('{"k":1,"j":0,"k":"two"}', {"j": 0, "k": "two"}),
        ('{"u":18446744073709551615,"i":-9223372036854775808,"m":9223372036854775807,"f":18446744073709551616,'
         '"one":1.0,"e":1e3,"z":-0,"zf":-0.0,"t":true}',
         {"e": 1000.0, "f": 18446744073709551616.0, "i": -9223372036854775808, "m": 9223372036854775807,
          "one": 1.0, "t": True, "u": 18446744073709551615, "z": -0.0, "zf": -0.0}),
        ('{"o":{},"a":[],"n":[null,true,false,"x",[{"q":{"r":[1,{"s":null}]},"p":2}]]}',
         {"a": [], "n": [None, True, False, "x", [{"p": 2, "q": {"r": [1, {"s": None}]}}]], "o": {}}),
        ('{"t":"\\u00e9\\ud83d\\ude80 \u65e5\u672c \\u0000\\"\\\\/\\b\\f\\n\\r\\t"}',
         {"t": "é🚀 日本 \x00\"\\/\b\f\n\r\t"}),
        ('{"v":' + "[" * 124 + "]" * 124 + "}", {"v": nested_lists(124)}),
    ],
    ids=["key-order", "repeated-key", "numbers", "containers", "text", "deepest"],
)
def test_items_become_plain_python_values(platform, api, item, expected):
    platform.set_behaviour(POST_PATHS["UnifiedAssets"], {"respond": {"body": page(item)}})
    [result] = api.query_with_string(QUERY)
    assert typed(result) == typed(expected)


def test_one_level_too_deep_is_refused(platform, api):
    item = '{"v":' + "[" * 125 + "]" * 125 + "}"  # the 125th array is the 128th level open
    platform.set_behaviour(POST_PATHS["UnifiedAssets"], {"respond": {"body": page(item)}})
    with pytest.raises(RuntimeError) as raised:
        api.query_with_string(QUERY)
    column = len(page(item).split("]", 1)[0])
    assert str(raised.value) == f"recursion limit exceeded at line 1 column {column}"


def test_many_distinct_keys_across_items(platform, api):
    items = [{f"k{n}-{i}": n * 100 + i for i in range(60)} | {"shared": n} for n in range(200)]
    platform.set_behaviour(POST_PATHS["UnifiedAssets"], {"respond": {"body": page(
        ",".join(json.dumps(item) for item in items))}})
    result = api.query_with_string(QUERY)
    assert [typed(item) for item in result] == [typed(dict(sorted(item.items()))) for item in items]
