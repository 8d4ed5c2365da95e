"""Calls from many threads at once: each on its own object, several on one shared object, appends to
org_ids while other threads read it, and log lines written side by side.

On free-threaded builds these calls truly run in parallel; with the GIL they take turns, and the
same checks still prove that nothing is lost, mixed up or deadlocked.
"""
import collections
import os
import sys
import sysconfig
import threading

import pytest

from morvex_api import MorvexAPI

ORG = "org-threads"
QUERY = '{"combinator":"AND","rules":[{"field":"os","operator":"exists"}]}'
ASSETS = 600  # three pages
THREADS = 16
DEADLINE = 180.0  # seconds for a whole group of threads; far more than it takes

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def run_together(targets, deadline=DEADLINE):
    """Starts one thread per callable, all released at once; returns the exceptions they raised.
    A thread still running at the deadline fails the test (a deadlock or a lost wake-up)."""
    start = threading.Barrier(len(targets))
    errors = []

    def body(target):
        try:
            start.wait(timeout=30)
            target()
        except BaseException as error:  # noqa: BLE001 - every failure is reported
            errors.append(error)

    threads = [threading.Thread(target=body, args=(target,), daemon=True) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=deadline)
    assert not any(thread.is_alive() for thread in threads), "threads still running at the deadline"
    return errors


@pytest.fixture
def reference(platform, workdir):
    """What one call of each kind returns when nothing else runs: (user_orgs, query items)."""
    platform.set_inventory(ORG, ASSETS)
    api = MorvexAPI("test")
    api.add_org_id(ORG)
    items = api.query_with_string(QUERY)
    assert len(items) == ASSETS
    if FREE_THREADED:
        assert not sys._is_gil_enabled()  # the import left the GIL off
    return api.user_orgs(), items


def test_import_leaves_the_gil_as_the_build_has_it(run_python):
    code = """
    import sys, sysconfig, warnings
    warnings.simplefilter("error")
    import morvex_api
    print(bool(sysconfig.get_config_var("Py_GIL_DISABLED")), getattr(sys, "_is_gil_enabled", lambda: True)())
    """
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    status, out, err = run_python(code, env=env)
    assert status == 0, err
    assert out == ("True False\n" if FREE_THREADED else "False True\n")


def test_threads_each_with_an_object_of_their_own(reference):
    orgs, items = reference

    def calls():
        api = MorvexAPI("test")
        api.add_org_id(ORG)
        for _ in range(3):
            assert api.user_orgs() == orgs
            assert api.query_with_string(QUERY) == items

    assert run_together([calls] * THREADS) == []


def test_threads_sharing_one_object(reference):
    orgs, items = reference
    api = MorvexAPI("test")
    api.add_org_id(ORG)

    def calls(turn):
        def run():
            for i in range(4):
                if (turn + i) % 2:
                    assert api.user_orgs() == orgs
                else:
                    assert api.query_with_string(QUERY) == items
                assert api.org_ids == [ORG]
        return run

    assert run_together([calls(turn) for turn in range(THREADS)]) == []


def test_appends_while_other_threads_read(reference):
    _, items = reference
    api = MorvexAPI("test")
    api.add_org_id(ORG)
    appenders, per_appender = 8, 60
    appended = threading.Event()
    finished = []
    finished_lock = threading.Lock()
    seen = []  # lists read by the readers and returned by the appends

    def append(number):
        def run():
            ids = [f"a{number}-{k}" for k in range(per_appender)]
            try:
                for k in range(0, per_appender, 2):
                    if number % 2:
                        after = api.add_org_ids(ids[k:k + 2])
                        assert after[-2:] == ids[k:k + 2]  # both at once, the list as they left it
                    else:
                        seen.append(api.add_org_id(ids[k]))
                        after = api.add_org_id(ids[k + 1])
                        assert after[-1] == ids[k + 1]
                    seen.append(after)
            finally:  # a failed appender must not keep the readers going
                with finished_lock:
                    finished.append(number)
                    if len(finished) == appenders:
                        appended.set()
        return run

    def read():
        rounds = 0
        while not appended.is_set() and rounds < 200:
            seen.append(api.org_ids)
            assert api.query_with_string(QUERY) == items  # the first id stays the one queried
            rounds += 1

    assert run_together([append(n) for n in range(appenders)] + [read] * 8) == []
    final = api.org_ids
    assert final[0] == ORG and len(final) == 1 + appenders * per_appender
    assert sorted(final[1:]) == sorted(f"a{n}-{k}" for n in range(appenders) for k in range(per_appender))
    for n in range(appenders):  # each thread's ids in the order it appended them
        own = [i for i in final if i.startswith(f"a{n}-")]
        assert own == [f"a{n}-{k}" for k in range(per_appender)]
    for snapshot in seen:  # every list read whole: a prefix of the final one, never torn
        assert snapshot == final[:len(snapshot)]


class SlowSequence:
    """A sequence whose first item waits until the test lets it go: the append stays open meanwhile."""

    def __init__(self):
        self.inside = threading.Event()
        self.release = threading.Event()

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError(index)
        self.inside.set()
        assert self.release.wait(timeout=30)
        return "slow"


def test_another_thread_is_not_taken_for_re_entry(workdir):
    api = MorvexAPI("test")
    sequence = SlowSequence()
    results = []
    appending = threading.Thread(target=lambda: results.append(api.add_org_ids(sequence)), daemon=True)
    appending.start()
    try:
        assert sequence.inside.wait(timeout=30)
        if FREE_THREADED:
            # A call on another thread runs alongside: nothing is refused, nothing waits.
            assert api.add_org_id("other") == ["other"]
            assert api.org_ids == ["other"]
        else:
            # With the GIL the open append is still this object's one user.
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                api.add_org_id("other")
            with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
                api.org_ids
    finally:
        sequence.release.set()
        appending.join(timeout=30)
    assert not appending.is_alive()
    assert results == ([["other", "slow"]] if FREE_THREADED else [["slow"]])


def test_re_entry_on_the_same_thread_is_still_refused(workdir):
    api = MorvexAPI("test")

    class Appending:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            if index == 0:
                api.add_org_id("inner")
            raise IndexError(index)

    def refused():
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            api.add_org_ids(Appending())

    # Several threads at once, each refused only for its own re-entry.
    assert run_together([refused] * THREADS) == []
    assert api.org_ids == []


def test_log_lines_from_many_threads_stay_whole(workdir, run_python):
    code = f"""
    import threading
    import morvex_api

    def construct(number):
        for k in range(20):
            try:
                morvex_api.MorvexAPI(f"missing-{{number}}-{{k}}-" + "é" * 300)
            except RuntimeError:
                pass

    threads = [threading.Thread(target=construct, args=(n,)) for n in range({THREADS})]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    """
    status, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    assert status == 0, err
    expected = collections.Counter()
    for number in range(THREADS):
        for k in range(20):
            name = f"missing-{number}-{k}-" + "é" * 300
            expected[f"ERROR morvex_api_utils::config: Profile '{name}' not found"] += 1
            expected[f"ERROR morvex_api: Profile '{name}' not found"] += 1
    assert collections.Counter(out.splitlines()) == expected
