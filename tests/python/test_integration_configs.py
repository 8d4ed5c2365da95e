"""get_integration_configs: one request per organisation id, all or nothing."""

import json
import os

import pytest

from morvex_api import MorvexAPI

PATH = "/v3/integration-platform/all/integration/all/config"


def config(org, n, **extra):
    record = {"org_id": org, "id": f"{org}-c{n}", "platform_id": "p", "integration_id": "i",
              "access_config_id": "a", "config_set": {"schema_id": "s"}, "enabled": n % 2 == 0,
              "created_timestamp": "t0", "last_updated_timestamp": "t1"}
    record.update(extra)
    return record


def answer(platform, org, configs, **extra):
    body = {"items": configs, **extra}
    platform.set_behaviour(PATH, {"respond": {"body": json.dumps(body)}}, org=org)


@pytest.fixture
def api(workdir):
    return MorvexAPI("test")


def test_no_org_ids_means_no_request(platform, api):
    assert api.get_integration_configs() == []
    assert platform.requests() == []


def test_configurations_of_every_org_in_order_duplicates_again(platform, api):
    answer(platform, "A", [config("A", 1), config("A", 2)], continuation_token={"next": 2})
    answer(platform, "B", [config("B", 1)], continuation_token=None)
    api.add_org_ids(["A", "B", "A"])
    result = api.get_integration_configs()
    assert [c["id"] for c in result] == ["A-c1", "A-c2", "B-c1", "A-c1", "A-c2"]
    requests = platform.requests(path=PATH)
    assert [r.header("X-Morvex-Target-Org") for r in requests] == ["A", "B", "A"]
    assert len({r.connection for r in requests}) == 3  # a runtime, and its connections, per organisation


def test_every_member_is_written_null_where_absent(platform, api):
    answer(platform, "A", [config("A", 1, label=None, config_set={"schema_id": "s", "settings": {}}),
                           config("A", 2, config_set={"schema_id": "s", "settings": None})])
    api.add_org_id("A")
    first, second = api.get_integration_configs()
    assert list(first) == ["access_config_id", "config_set", "created_timestamp", "enabled", "id",
                           "integration_id", "label", "last_updated_timestamp", "org_id", "platform_id"]
    assert first["label"] is None and first["enabled"] is False
    assert first["config_set"] == {"schema_id": "s", "settings": {
        "project_id": None, "include_autoscaling_groups": None, "site_code": None, "database": None,
        "client_id": None, "oauth_region": None}}
    assert second["config_set"] == {"schema_id": "s", "settings": None}


@pytest.mark.parametrize(
    "bad, message",
    [
        ({"config_set": None}, "invalid type: null, expected struct ConfigSet"),
        ({"enabled": "yes"}, 'invalid type: string "yes", expected a boolean'),
        ({"config_set": {"schema_id": "s", "settings": {"include_autoscaling_groups": "true"}}},
         'invalid type: string "true", expected a boolean'),
    ],
)
def test_a_bad_record_fails_the_whole_call(platform, api, bad, message):
    answer(platform, "A", [config("A", 1)])
    answer(platform, "B", [config("B", 1, **bad)])
    api.add_org_ids(["A", "B"])
    with pytest.raises(RuntimeError) as raised:
        api.get_integration_configs()
    text = str(raised.value)
    assert text.startswith(f"error decoding response body: {message} at line 1 column ")
    assert "\n\nCaused by:\n    " + message in text


def test_a_failure_in_the_middle_stops_everything(platform, workdir, run_python):
    answer(platform, "A", [config("A", 1)])
    platform.set_behaviour(PATH, {"respond": {"status": 404}}, org="B")
    code = """
    import morvex_api
    api = morvex_api.MorvexAPI("test")
    api.add_org_ids(["A", "B", "C"])
    try:
        api.get_integration_configs()
    except RuntimeError as error:
        print("RAISED", repr(str(error)))
    """
    _, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    message = f"HTTP status client error (404 Not Found) for url ({platform.url}{PATH})"
    assert out.splitlines() == [f"ERROR morvex_api: Error getting configs for org B: {message}",
                                f"RAISED {message!r}"], err
    assert [r.header("X-Morvex-Target-Org") for r in platform.requests(path=PATH)] == ["A", "B"]
