"""add_tags: one request per asset, logged before it is sent, first failure stops."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from golden import case_ids, load
from morvex_api import MorvexAPI

PATH = "/v2/tag/asset/unified/device"


@pytest.fixture
def api(workdir):
    return MorvexAPI("test")


def tag_requests(platform):
    return platform.requests(path=PATH)


def test_one_request_per_asset(platform, api):
    assert api.add_tags("O1", ("A1", "A2", "A1"), "env", "prod") is None
    requests = tag_requests(platform)
    assert [r.text for r in requests] == [
        '{"items":[{"id":"%s","name":"env","value":"prod"}]}' % asset for asset in ("A1", "A2", "A1")]
    for r in requests:
        assert r.method == "POST"
        assert [(k.lower(), v) for k, v in r.headers if k.lower() in
                ("x-morvex-target-org", "authorization", "content-type")] == [
            ("x-morvex-target-org", "O1"), ("authorization", "Token tok-test"),
            ("content-type", "application/json")]
    assert api.org_ids == []


@pytest.mark.parametrize("kwargs", [{}, {"tag_value": None}])
def test_no_value_is_sent_as_null(platform, api, kwargs):
    api.add_tags("O1", ["A1"], "env", **kwargs)
    assert tag_requests(platform)[0].text == '{"items":[{"id":"A1","name":"env","value":null}]}'


def test_nothing_is_sent_for_no_assets_or_bad_arguments(platform, api):
    assert api.add_tags("O1", [], "env") is None
    with pytest.raises(TypeError, match="^argument 'asset_ids': "):
        api.add_tags("O1", "A1", "env")
    with pytest.raises(TypeError, match="^argument 'tag_value': 'int' object"):
        api.add_tags("O1", ["A1"], "env", 5)
    with pytest.raises(TypeError, match="^argument 'org_id': "):
        api.add_tags(None, ["A1"], "env")
    assert tag_requests(platform) == []


@pytest.mark.parametrize(
    "body, message",
    [
        ('{"message":"done"}', "missing field `items` at line 1 column 18"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ('{"message":"done","items":[{"org_id":"o","asset_type":"d"}]}',
         "missing field `id` at line 1 column 58"),
    ],
)
def test_an_answer_that_does_not_decode_fails_bare(platform, api, body, message):
    platform.set_behaviour(PATH, {"respond": {"body": body}})
    with pytest.raises(RuntimeError) as raised:
        api.add_tags("O1", ["A1", "A2"], "env")
    assert str(raised.value) == message
    assert len(tag_requests(platform)) == 1


def test_a_failure_in_the_middle(platform, workdir, run_python):
    platform.set_behaviour(PATH, {"respond": {"status": 500}}, nth=2)
    code = """
    import morvex_api
    api = morvex_api.MorvexAPI("test")
    try:
        api.add_tags("O1", ["A1", "A2", "A3"], "env", "prod")
    except RuntimeError as error:
        print("RAISED", error)
    """
    _, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    message = f"HTTP status server error (500 Internal Server Error) for url ({platform.url}{PATH})"
    assert out.splitlines() == [
        ' INFO morvex_api_utils::tag: Adding tag env = Some("prod") to device: A1',
        ' INFO morvex_api_utils::tag: Adding tag env = Some("prod") to device: A2',
        f"ERROR morvex_api: Error adding tags: {message}",
        f"RAISED {message}",
    ], err
    assert [json.loads(r.text)["items"][0]["id"] for r in tag_requests(platform)] == ["A1", "A2"]


TAG_CASES = load("tag_requests.jsonl")


def test_golden_tag_requests(platform, workdir):
    code = """
    import json, sys, morvex_api
    api = morvex_api.MorvexAPI("test")
    for case in json.loads(sys.stdin.readline()):
        api.add_tags("O1", [case["asset_id"]], case["tag_name"], case["tag_value"])
    """
    completed = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                               input=json.dumps(TAG_CASES) + "\n", capture_output=True, text=True,
                               env=dict(os.environ, NO_COLOR="1"), timeout=120)
    lines = completed.stdout.splitlines()
    prefix = " INFO morvex_api_utils::tag: "
    assert lines == [prefix + case["expected"]["log_message"] for case in TAG_CASES], completed.stderr
    assert [r.text for r in tag_requests(platform)] == [case["expected"]["body"] for case in TAG_CASES]
