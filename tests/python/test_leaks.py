"""Repeated calls leave nothing behind: Python blocks, memory, file descriptors and threads stay flat.

Each scenario runs in a fresh interpreter (its log lines stay out of this process, and nothing else
allocates there): it warms up, measures, repeats the call many times and measures again. Per-call
work that is never released grows one of the measures by at least the number of calls, far above
the tolerances below, which only absorb caches and allocator noise.

Under the sanitizers (MORVEX_SANITIZED=1) Python objects come from the sanitizer's allocator, which
keeps freed memory in quarantine: blocks and RSS say nothing there, so only descriptors and threads
are checked, with fewer calls. Leaks of native memory are the sanitizers' and valgrind's job.
"""
from __future__ import annotations

import json
import os
import socket
import textwrap

import pytest

from process_state import bare_interpreter_threads

SANITIZED = os.environ.get("MORVEX_SANITIZED") == "1"

# Growth allowed between the measure after warm-up and the one after the loop.
# Measured on a quiet run: +8 blocks (the harness itself) and 0 to 28 KiB of RSS for every scenario.
BLOCK_TOLERANCE = 100  # Python memory blocks; one object kept per call adds one per call
RSS_TOLERANCE = 256 * 1024  # bytes; 128 bytes of native memory kept per call over 2,000 calls exceed it
CALLS = 2000
WARMUP = 200

QUERY = '{"combinator":"AND","rules":[{"field":"os","operator":"exists"}]}'
QUERY_ORG = "org-leaks"  # gets a three-asset inventory: one short page per query

CHILD = textwrap.dedent("""
    import gc, json, os, sys
    import morvex_api
    from morvex_api import MorvexAPI

    api = MorvexAPI("test")
    api.add_org_ids(ORG_IDS)
    dead = MorvexAPI("dead")
    dead.add_org_id("org-1")
    PAGE = os.sysconf("SC_PAGE_SIZE")

    def org_ids():
        client = MorvexAPI("test")  # released on return, with all it holds
        client.add_org_id("x")
        client.add_org_ids(["y", "z"])
        return client.org_ids

    BAD_CALLS = (lambda: api.add_org_id(1), lambda: api.add_org_ids(["a", 2]), lambda: api.add_org_ids("ab"),
                 lambda: api.add_org_ids(["ok", "bad\\udc80"]), lambda: api.add_tags("o", "A1", "t"),
                 lambda: api.add_tags("o", ["A1"], "t", tag_value=3), lambda: api.query_with_string(b"{}"),
                 lambda: MorvexAPI(None), lambda: api.user_orgs(1), lambda: api.add_org_id(org=1))

    def argument_errors():
        for bad in BAD_CALLS:
            try:
                bad()
            except (TypeError, ValueError):
                pass
            else:
                raise AssertionError("accepted a bad argument")

    def call():
        try:
            CALL
        except EXPECTED:
            pass
        else:
            if EXPECTED:
                raise AssertionError("no exception")

    def measure():
        gc.collect()
        with open("/proc/self/statm") as statm:
            rss = int(statm.read().split()[1]) * PAGE
        return {"blocks": sys.getallocatedblocks(), "rss": rss,
                "fds": sorted(os.listdir("/proc/self/fd")), "threads": len(os.listdir("/proc/self/task"))}

    measure()  # its own first-use allocations are not the calls'
    for _ in range(WARMUP):
        call()
    before = measure()
    for _ in range(CALLS):
        call()
    after = measure()
    with open(REPORT, "w") as out:
        json.dump({"before": before, "after": after}, out)
""")


def closed_port() -> int:
    """A local port where nothing listens (connections are refused at once)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# (id, the call, the exception it raises or None, a platform fault to set up first, calls)
SCENARIOS = [
    # Building a client takes tens of milliseconds (it loads the root certificates): fewer rounds.
    ("construct", "org_ids()", None, None, CALLS // 10),
    ("construct_unknown_profile", 'MorvexAPI("no-such-profile")', "RuntimeError", None, CALLS),
    ("org_ids", "api.org_ids; api.add_org_ids([])", None, None, 5 * CALLS),
    ("argument_errors", "argument_errors()", None, None, CALLS),
    ("user_orgs", "api.user_orgs()", None, None, CALLS),
    ("user_orgs_status_500", "api.user_orgs()", "RuntimeError", ("/v1/admin/org", {"respond": {"status": 500}}), CALLS),
    ("user_orgs_refused", "dead.user_orgs()", "RuntimeError", None, CALLS),
    ("integration_configs", "api.get_integration_configs()", None, None, CALLS),
    ("integration_configs_bad_body", "api.get_integration_configs()", "RuntimeError",
     ("/v3/integration-platform/all/integration/all/config", {"respond": {"body": '{"items": [{"id": 1}]}'}}), CALLS),
    ("add_tags", 'api.add_tags("org-1", ["A1", "A2"], "env", "prod")', None, None, CALLS // 2),
    ("add_tags_status_404", 'api.add_tags("org-1", ["A1"], "env")', "RuntimeError",
     ("/v2/tag/asset/unified/device", {"respond": {"status": 404, "body": "gone"}}), CALLS),
    ("query", f"api.query_with_string({QUERY!r})", None, None, CALLS),
    ("query_bad_document", 'api.query_with_string(\'{"combinator": "XOR"}\')', "RuntimeError", None, CALLS),
    ("query_bad_page", f"api.query_with_string({QUERY!r})", "RuntimeError",
     ("/v3/asset/device", {"respond": {"body": '{"items": [1], "pagination": {}}'}}), CALLS),
]


@pytest.mark.parametrize("name, call, expected, fault, calls", SCENARIOS, ids=[s[0] for s in SCENARIOS])
def test_repeated_calls_stay_flat(platform, workdir, write_config, run_python, tmp_path,
                                  name, call, expected, fault, calls):
    write_config(workdir, {"test": {"api_host": platform.url, "api_token": "tok-test"},
                           "dead": {"api_host": f"http://127.0.0.1:{closed_port()}", "api_token": "tok-dead"}})
    platform.set_inventory(QUERY_ORG, 3)
    if fault:
        platform.set_behaviour(fault[0], fault[1])
    if SANITIZED:
        calls = max(calls // 10, 100)
    report = tmp_path / "report.json"
    code = (CHILD.replace("ORG_IDS", repr([QUERY_ORG]))
            .replace("CALLS", str(calls)).replace("WARMUP", str(min(WARMUP, calls // 4)))
            .replace("EXPECTED", f"({expected},)" if expected else "()")
            .replace("REPORT", repr(str(report))).replace("CALL", call))
    status, out, err = run_python(code, cwd=workdir, timeout=300)
    assert status == 0, err[-3000:]
    measured = json.loads(report.read_text())
    before, after = measured["before"], measured["after"]

    assert after["fds"] == before["fds"]
    assert after["threads"] == before["threads"] == bare_interpreter_threads()
    if not SANITIZED:
        assert after["blocks"] - before["blocks"] <= BLOCK_TOLERANCE, measured
        assert after["rss"] - before["rss"] <= RSS_TOLERANCE, measured
    if expected:
        assert "ERROR" in out  # the failure path was the one taken
