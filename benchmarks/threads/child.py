"""One measurement in a fresh process: THREADS threads, each with its own MorvexAPI object, each
making CALLS calls of one kind (query_with_string or user_orgs) against the page server; all start
together. Writes {"wall_s", "cpu_s", "calls", "gil_enabled", "python"} as JSON to --out.

Run by run.py with the interpreter being measured; the working directory holds the profile.
"""
import argparse
import json
import pathlib
import sys
import threading
import time

import morvex_api

QUERY = '{"combinator":"AND","rules":[]}'


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--task", choices=("query", "orgs"), required=True)
    parser.add_argument("--threads", type=int, required=True)
    parser.add_argument("--calls", type=int, required=True)
    parser.add_argument("--org", required=True)
    parser.add_argument("--expect", type=int, default=0,
                        help="items each call must return (default: as many as the first call)")
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()

    clients = []
    for _ in range(args.threads):
        api = morvex_api.MorvexAPI("bench")
        api.add_org_id(args.org)
        clients.append(api)
    call = ((lambda api: api.query_with_string(QUERY)) if args.task == "query" else (lambda api: api.user_orgs()))
    expect = args.expect or len(call(clients[0]))
    for api in clients:  # warm: connections, caches of the allocator
        if len(call(api)) != expect:
            raise SystemExit(f"a warming call returned other than {expect} items")

    start = threading.Barrier(args.threads + 1)
    failures = []

    def work(api):
        start.wait()
        try:
            for _ in range(args.calls):
                if len(call(api)) != expect:
                    raise AssertionError("short result")
        except BaseException as error:  # noqa: BLE001 - reported below
            failures.append(repr(error))

    threads = [threading.Thread(target=work, args=(api,)) for api in clients]
    for thread in threads:
        thread.start()
    cpu0 = time.process_time()
    start.wait()
    wall0 = time.perf_counter()
    for thread in threads:
        thread.join()
    wall = time.perf_counter() - wall0
    cpu = time.process_time() - cpu0
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    args.out.write_text(json.dumps({
        "wall_s": wall, "cpu_s": cpu, "calls": args.threads * args.calls,
        "gil_enabled": getattr(sys, "_is_gil_enabled", lambda: True)(),
        "python": sys.version.split()[0] + ("t" if not getattr(sys, "_is_gil_enabled", lambda: True)() else ""),
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
