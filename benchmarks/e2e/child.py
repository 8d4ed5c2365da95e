"""One measurement of one client in a process of its own; writes its figures as JSON to --out.

Run by run.py. The garbage collector stays on, as in any real program. The floor task measures what
morvex_api's result costs with no transfer or parsing at all: the bytes of its objects, and the
time to rebuild the very same objects from marshal.
"""
import argparse
import collections
import gc
import hashlib
import json
import marshal
import os
import pathlib
import resource
import statistics
import sys
import tempfile
import time

from peers import PEERS, make_peer
from raw_client import RawSocketClient

QUERY = '{"combinator":"AND","rules":[]}'
OURS = "morvex_api"
RAW = "raw socket"


class MorvexClient:
    """morvex_api with a profile pointing at the benchmark server, in a working directory of its own."""

    def __init__(self, base_url: str, token: str, org_id: str):
        self._directory = tempfile.TemporaryDirectory(prefix="morvex-bench-")
        pathlib.Path(self._directory.name, "config.toml").write_text(
            f'[profiles.bench]\napi_token = "{token}"\napi_host = "{base_url}"\n')
        os.chdir(self._directory.name)
        from morvex_api import MorvexAPI

        self._api = MorvexAPI("bench")
        self._api.add_org_id(org_id)

    def query(self, query: str) -> list:
        return self._api.query_with_string(query)

    def user_orgs(self) -> list:
        return self._api.user_orgs()


def make_client(variant: str, server: dict):
    if variant == OURS:
        return MorvexClient(server["url"], server["token"], server["org_id"])
    if variant == RAW:
        return RawSocketClient(server["url"], server["token"], server["org_id"], server["pages"])
    if variant in PEERS:
        return make_peer(variant, server["url"], server["token"], server["org_id"])
    raise SystemExit(f"unknown variant {variant!r}")


def peak_rss_bytes() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def current_rss_bytes() -> int:
    for line in pathlib.Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


def digest(items: list) -> str:
    """Same items, same digest, whatever the key order of the dicts."""
    text = json.dumps(items, sort_keys=True, ensure_ascii=False, separators=(",", ":"))
    return hashlib.blake2b(text.encode(), digest_size=16).hexdigest()


def measure_query(client, verify: bool) -> dict:
    rss_before = current_rss_bytes()
    start = time.perf_counter()
    result = client.query(QUERY)
    # The young collection that follows any call is timed too: a client that hands its objects to
    # the collector only at the end must not leave that pass out of its figure.
    gc.collect(0)
    seconds = time.perf_counter() - start
    figures = {"seconds": seconds, "peak_rss": peak_rss_bytes(), "rss_before": rss_before}
    if isinstance(result, int):
        figures["body_bytes"] = result
    else:
        figures["items"] = len(result)
        if verify:
            figures["digest"] = digest(result)
    return figures


def measure_orgs(client, batches: int, batch_size: int, verify: bool) -> dict:
    for _ in range(10):  # warm-up: imports, first connections, caches
        result = client.user_orgs()
    per_call = []
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(batch_size):
            client.user_orgs()
        per_call.append((time.perf_counter() - start) / batch_size)
    figures = {"per_call_seconds": per_call, "median_seconds": statistics.median(per_call),
               "batches": batches, "batch_size": batch_size}
    if verify and not isinstance(result, int):
        figures["orgs"] = len(result)
        figures["digest"] = digest(result)
    return figures


def object_census(root) -> tuple[int, dict[str, int]]:
    """sys.getsizeof summed over every distinct object reachable from root, and their counts by type."""
    seen: set[int] = set()
    counts: collections.Counter[str] = collections.Counter()
    total = 0
    stack = [root]
    while stack:
        obj = stack.pop()
        if id(obj) in seen:
            continue
        seen.add(id(obj))
        total += sys.getsizeof(obj)
        counts[type(obj).__name__] += 1
        if isinstance(obj, dict):
            stack.extend(obj.keys())
            stack.extend(obj.values())
        elif isinstance(obj, list):
            stack.extend(obj)
    return total, dict(counts)


def measure_floor(client, rebuilds: int = 3) -> dict:
    """What the result costs as Python objects alone: their bytes, and the time to rebuild them from
    marshal (no text to parse), timed like a query, the young collection after it included."""
    result = client.query(QUERY)
    object_bytes, object_counts = object_census(result)
    data = marshal.dumps(result)
    if marshal.loads(data) != result:
        raise SystemExit("marshal did not rebuild an equal result")
    items = len(result)
    del result
    gc.collect()
    # Before 3.12 the collector runs inside allocations, pass after pass over a growing heap, and
    # the query makes it wait to the end of the call; the rebuild does the same, or it would be no
    # floor. From 3.12 on it waits by itself.
    wait_for_the_end = sys.version_info < (3, 12) and gc.isenabled()
    seconds = []
    for _ in range(rebuilds):
        start = time.perf_counter()
        if wait_for_the_end:
            gc.disable()
        rebuilt = marshal.loads(data)
        if wait_for_the_end:
            gc.enable()
        gc.collect(0)
        seconds.append(time.perf_counter() - start)
        del rebuilt
        gc.collect()
    return {"rebuild_seconds": seconds, "median_rebuild_seconds": statistics.median(seconds),
            "object_bytes": object_bytes, "object_counts": object_counts, "marshal_bytes": len(data),
            "items": items}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--variant", required=True)
    parser.add_argument("--task", choices=("query", "orgs", "floor"), required=True)
    parser.add_argument("--server", required=True, help="the server's announcement line (JSON)")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--batches", type=int, default=15)
    parser.add_argument("--batch-size", type=int, default=100)
    parser.add_argument("--verify", action="store_true", help="also report a digest of the result")
    args = parser.parse_args()
    out = args.out.resolve()
    if args.task == "floor" and args.variant != OURS:
        parser.error(f"--task floor measures {OURS} only")

    client = make_client(args.variant, json.loads(args.server))
    if args.task == "query":
        figures = measure_query(client, args.verify)
    elif args.task == "floor":
        figures = measure_floor(client)
    else:
        figures = measure_orgs(client, args.batches, args.batch_size, args.verify)
    figures["variant"] = args.variant
    out.write_text(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
