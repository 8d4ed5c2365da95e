"""The runtime behind each call: its connections, what it leaves behind, failing to build it, and
signals that arrive while a call waits on the platform."""
from __future__ import annotations

import json
import os
import signal
import socket
import subprocess
import sys
import textwrap
import time

import pytest

from morvex_api import MorvexAPI
from process_state import process_counts

ORG = "org-rt"
QUERY = '{"combinator":"AND","rules":[]}'
ASSETS = "/v3/asset/device"
ORGS = "/v1/admin/org"
CONFIGS = "/v3/integration-platform/all/integration/all/config"
TAGS = "/v2/tag/asset/unified/device"


def loopback_name() -> str | None:
    """A host name other than "localhost" that the system resolves to 127.0.0.1: with it curl has to
    ask its resolver thread (it answers "localhost" and literal addresses by itself)."""
    name = socket.gethostname()
    try:
        return name if name != "localhost" and socket.gethostbyname(name) == "127.0.0.1" else None
    except OSError:
        return None


@pytest.fixture(params=["address", "name"])
def api(request, platform, workdir, write_config):
    """A client of the platform, reached by address or by a host name that needs the resolver."""
    host = platform.url
    if request.param == "name":
        name = loopback_name()
        if name is None:
            pytest.skip("no host name other than localhost resolves to 127.0.0.1 here")
        host = host.replace("127.0.0.1", name)
    write_config(workdir, {"test": {"api_host": host, "api_token": "tok-test"}})
    client = MorvexAPI("test")
    client.add_org_ids([ORG, "org-rt-2", "org-rt-3"])
    return client


# --- connections: shared by the requests of one call, never by two calls ---------------------------

CALLS = {
    "user_orgs": (lambda api: api.user_orgs(), ORGS),
    "query": (lambda api: api.query_with_string(QUERY), ASSETS),
    "get_integration_configs": (lambda api: api.get_integration_configs(), CONFIGS),
    "add_tags": (lambda api: api.add_tags(ORG, ["A1", "A2", "A3"], "env", "prod"), TAGS),
}


@pytest.mark.parametrize("call, requests_per_call, connections_per_call", [
    ("user_orgs", 1, 1),
    ("query", 4, 1),                    # 760 assets: pages of 250, 250, 250, 10
    ("add_tags", 3, 1),                 # one request per asset, one operation
    ("get_integration_configs", 3, 3),  # one operation, and so one runtime, per organisation
])
def test_connections_live_as_long_as_one_runtime(platform, api, call, requests_per_call, connections_per_call):
    platform.set_inventory(ORG, 760)
    run, path = CALLS[call]
    run(api)
    run(api)
    connections = [r.connection for r in platform.requests(path=path)]
    assert len(connections) == 2 * requests_per_call
    first, second = connections[:requests_per_call], connections[requests_per_call:]
    assert len(set(first)) == len(set(second)) == connections_per_call
    assert not set(first) & set(second)


# --- nothing is left behind, whether the call succeeds or fails -------------------------------------

OUTCOMES = {
    "success": None,
    "status 500": {"respond": {"status": 500}},
    "dropped before the answer": {"drop": "before_response", "reset": True},
    "cut mid body": {"drop": "mid_body"},
    "undecodable body": {"respond": {"body": "{"}},
}


@pytest.mark.parametrize("outcome", OUTCOMES)
@pytest.mark.parametrize("call", CALLS)
def test_threads_and_descriptors_are_the_same_after_a_call(platform, api, call, outcome):
    platform.set_inventory(ORG, 300)
    run, _ = CALLS[call]
    before = process_counts()
    if OUTCOMES[outcome] is None:
        run(api)
    else:
        # The last request fails, after the call has made and used a connection.
        platform.set_behaviour("*", OUTCOMES[outcome], nth=1 if call == "user_orgs" else 2)
        with pytest.raises(RuntimeError):
            run(api)
    assert process_counts() == before


def test_a_refused_connection_leaves_nothing_behind(workdir, write_config):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    write_config(workdir, {"test": {"api_host": f"http://127.0.0.1:{port}", "api_token": "t"}})
    api = MorvexAPI("test")
    api.add_org_id(ORG)
    before = process_counts()
    for run, _ in CALLS.values():
        with pytest.raises(RuntimeError, match="Connection refused"):
            run(api)
    assert process_counts() == before


# --- the runtime cannot be built ----------------------------------------------------------------------

EXHAUSTED = """
import json, os, resource, morvex_api

api = morvex_api.MorvexAPI("test")
api.add_org_id("org-rt")
calls = {
    "user_orgs": api.user_orgs,
    "get_integration_configs": api.get_integration_configs,
    "add_tags": lambda: api.add_tags("org-rt", ["A1"], "env", None),
    "query": lambda: api.query_with_string('{"combinator":"AND"}'),
}

def counts():
    return len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))

def exhaust(leave_free):
    held = []
    try:
        while True:
            held.append(os.open("/dev/null", os.O_RDONLY))
    except OSError as error:
        assert error.errno == 24
    for fd in held[:leave_free]:
        os.close(fd)
    return held[leave_free:]

before = counts()
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard))
report = {}
for leave_free in LEAVE_FREE:
    held = exhaust(leave_free)
    for name, call in calls.items():
        print(f"--- {leave_free} {name}", flush=True)
        try:
            call()
            outcome = ["returned"]
        except Exception as error:
            outcome = [type(error).__name__, list(error.args)]
        report[f"{leave_free} {name}"] = outcome
    for fd in held:
        os.close(fd)
    report[f"{leave_free} counts unchanged"] = counts() == before
report["afterwards"] = len(api.user_orgs())
report["counts unchanged"] = counts() == before
print("REPORT " + json.dumps(report), flush=True)
"""


def run_child_report(run_python, code: str, env: dict | None = None) -> tuple[dict, str]:
    returncode, out, err = run_python(code, env=env, timeout=60)
    assert returncode == 0, err
    [line] = [line for line in out.splitlines() if line.startswith("REPORT ")]
    return json.loads(line[len("REPORT "):]), out


def quiet_env() -> dict:
    return dict(os.environ, NO_COLOR="1")


def test_a_runtime_that_cannot_be_built(platform, workdir, run_python):
    report, out = run_child_report(run_python, EXHAUSTED.replace("LEAVE_FREE", "[0]"), quiet_env())
    too_many = "Too many open files (os error 24)"
    assert report == {
        "0 user_orgs": ["RuntimeError", [too_many]],
        "0 get_integration_configs": ["RuntimeError", [too_many]],
        "0 add_tags": ["RuntimeError", [too_many]],
        # The query builds its runtime itself and raises the operating system's error.
        "0 query": ["OSError", [too_many]],
        "0 counts unchanged": True,
        "afterwards": 3,
        "counts unchanged": True,
    }
    logged = out.split("--- 0 ")[1:]
    assert logged == [
        f"user_orgs\nERROR morvex_api::common: Runtime creation failed: {too_many}\n"
        f"ERROR morvex_api: Error getting org list: {too_many}\n",
        f"get_integration_configs\nERROR morvex_api::common: Runtime creation failed: {too_many}\n"
        f"ERROR morvex_api: Error getting configs for org org-rt: {too_many}\n",
        f"add_tags\nERROR morvex_api::common: Runtime creation failed: {too_many}\n"
        f"ERROR morvex_api: Error adding tags: {too_many}\n",
        f"query\nERROR morvex_api: Runtime creation failed: {too_many}\n"
        f"REPORT {json.dumps(report)}\n",
    ]
    # Nothing was sent while the runtime could not be built; only the last call reached the platform.
    assert [r.route for r in platform.requests()] == [ORGS]


def test_descriptors_running_out_part_way_through_a_call(platform, workdir, write_config, run_python):
    """With a few descriptors left the runtime is built but a later step (resolver, socket) is
    refused: the call fails cleanly or succeeds, and gives every descriptor back."""
    name = loopback_name() or "localhost"
    write_config(workdir, {"test": {"api_host": platform.url.replace("127.0.0.1", name), "api_token": "t"}})
    report, _ = run_child_report(run_python, EXHAUSTED.replace("LEAVE_FREE", "range(1, 12)"), quiet_env())
    assert report.pop("afterwards") == 3
    assert report.pop("counts unchanged")
    for key, value in report.items():
        if key.endswith("counts unchanged"):
            assert value is True, key
        else:
            assert value == ["returned"] or value[0] == "RuntimeError", (key, value)
    assert report["11 user_orgs"] == ["returned"]


# --- signals while a call waits on the platform ------------------------------------------------------

CHILD = """
import json, os, signal, sys, time, morvex_api

def counts():
    return len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))

api = morvex_api.MorvexAPI("test")
api.add_org_ids(["org-rt", "org-rt-2"])
handled = []
SETUP
calls = {
    "user_orgs": api.user_orgs,
    "query": lambda: api.query_with_string('{"combinator":"AND"}'),
    "get_integration_configs": api.get_integration_configs,
    "add_tags": lambda: api.add_tags("org-rt", ["A1", "A2"], "env", None),
}
before = counts()
print("calling", flush=True)
start = time.monotonic()
try:
    outcome = ["returned", repr(calls[sys.argv[1]]())[:40]]
except BaseException as error:
    outcome = [type(error).__name__, str(error)]
returned_at = time.monotonic()
after_call = counts()
orgs = len(api.user_orgs())
print("REPORT " + json.dumps({
    "outcome": outcome,
    "seconds": returned_at - start,
    "handled": len(handled),
    "counts after the call": after_call == before,
    "next call": orgs,
    "counts after the next call": counts() == before,
}), flush=True)
"""

RAISING_HANDLER = """
def handler(signum, frame):
    raise LookupError("raised by the handler")
signal.signal(signal.SIGUSR1, handler)
"""
# Runs while the call waits, and ends the wait: the platform closes the hanging request on a reset.
RELEASING_HANDLER = """
import urllib.request
def handler(signum, frame):
    reset = urllib.request.Request(PLATFORM + "/_control/reset", data=b"{}", method="POST")
    urllib.request.urlopen(reset, timeout=10).read()
    handled.append(time.monotonic())
signal.signal(signal.SIGUSR1, handler)
"""


def start_child(call: str, setup: str = "") -> subprocess.Popen:
    code = textwrap.dedent(CHILD).replace("SETUP", textwrap.dedent(setup))
    return subprocess.Popen([sys.executable, "-c", code, call], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=quiet_env())


def wait_for_request(platform, path: str, count: int = 1, timeout: float = 30) -> None:
    deadline = time.monotonic() + timeout
    while len(platform.requests(path=path)) < count:
        assert time.monotonic() < deadline, "the child never reached the platform"
        time.sleep(0.05)


def finish(child: subprocess.Popen) -> tuple[dict, str]:
    try:
        out, err = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail(f"the call was not interrupted\n{out}\n{err}")
    assert child.returncode == 0, err
    [line] = [line for line in out.splitlines() if line.startswith("REPORT ")]
    return json.loads(line[len("REPORT "):]), out


# call, path, action, match, requests on the path up to the stalled one
STALLS = {
    "hang": ("user_orgs", ORGS, {"hang": True}, {}, 1),
    "drip body": ("user_orgs", ORGS, {"drip": {"bytes_per_second": 1}}, {}, 1),
    "drip head": ("user_orgs", ORGS, {"drip": {"bytes_per_second": 1, "include_headers": True}}, {}, 1),
    "hang on page 1": ("query", ASSETS, {"hang": True}, {"page": 1}, 2),
    "hang on the second org": ("get_integration_configs", CONFIGS, {"hang": True}, {"org": "org-rt-2"}, 2),
    "hang on the second asset": ("add_tags", TAGS, {"hang": True}, {"nth": 2}, 2),
}

SIGNALS = {
    "SIGINT": (signal.SIGINT, "", ["KeyboardInterrupt", ""]),
    "raising handler": (signal.SIGUSR1, RAISING_HANDLER, ["LookupError", "raised by the handler"]),
}


@pytest.mark.parametrize("sent", SIGNALS)
@pytest.mark.parametrize("stall", STALLS)
def test_a_signal_ends_a_call_that_waits(platform, workdir, stall, sent):
    call, path, action, match, requests = STALLS[stall]
    signum, setup, expected = SIGNALS[sent]
    platform.set_inventory(ORG, 600)
    platform.set_behaviour(path, action, times=1, **match)
    child = start_child(call, setup)
    wait_for_request(platform, path, requests)
    time.sleep(0.5)
    child.send_signal(signum)
    report, out = finish(child)
    assert report["outcome"] == expected
    assert report["seconds"] < 10  # generous: the wake-up is every 100 ms
    assert report["counts after the call"] and report["counts after the next call"]
    assert report["next call"] == 3
    assert "ERROR" not in out  # an interrupted call is not a failed one


def test_a_handler_that_returns_lets_the_call_go_on(platform, workdir):
    platform.set_behaviour(ORGS, {"hang": True}, times=1)
    child = start_child("user_orgs", RELEASING_HANDLER.replace("PLATFORM", repr(platform.url)))
    wait_for_request(platform, ORGS)
    child.send_signal(signal.SIGUSR1)
    report, _ = finish(child)
    # The call went on waiting after the handler, and saw the platform close the connection.
    assert report["outcome"] == ["RuntimeError", f"error sending request for url ({platform.url}{ORGS}): "
                                 "Empty reply from server\n\nCaused by:\n    Empty reply from server"]
    assert report["handled"] == 1
    assert report["counts after the call"]



SILENT_PEER_CHILD = """
import json, os, time, morvex_api
api = morvex_api.MorvexAPI("test")
before = len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))
print("calling", flush=True)
try:
    api.user_orgs()
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt"
after = len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))
print("REPORT " + json.dumps({"outcome": outcome, "counts after the call": after == before}), flush=True)
"""


@pytest.mark.parametrize("scheme", ["http", "https"])
def test_ctrl_c_while_a_peer_says_nothing(workdir, write_config, scheme):
    """A peer that takes the connection and never speaks (the kernel accepts it into the backlog):
    the call waits for the answer, or in the TLS handshake, until Ctrl-C."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        host = f"{scheme}://127.0.0.1:{listener.getsockname()[1]}"
        write_config(workdir, {"test": {"api_host": host, "api_token": "t"}})
        child = subprocess.Popen([sys.executable, "-c", SILENT_PEER_CHILD], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=quiet_env())
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        report, _ = finish(child)
    assert report == {"outcome": "KeyboardInterrupt", "counts after the call": True}


def test_waiting_costs_no_processor_time(platform, workdir, run_python):
    """The wait sleeps in the kernel between wake-ups; a loop that spun would use the whole wait."""
    platform.set_behaviour(ORGS, {"delay": 1.5})
    code = """
    import resource, morvex_api
    api = morvex_api.MorvexAPI("test")
    before = resource.getrusage(resource.RUSAGE_SELF)
    api.user_orgs()
    after = resource.getrusage(resource.RUSAGE_SELF)
    print(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    """
    returncode, out, err = run_python(code, env=quiet_env())
    assert returncode == 0, err
    assert float(out.splitlines()[-1]) < 0.5
