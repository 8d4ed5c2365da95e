"""End-to-end benchmark: morvex_api against pure-Python clients, all talking to one local page server.

    .venv/bin/python benchmarks/e2e/run.py            (or: make bench)

For each data profile (regular: records composed from a few hundred shared pieces; irregular:
every record drawn afresh) it starts the page server (its own process), checks that every client
returns the same items, then times each client's whole asset query (median of --runs, each run in
a fresh process, rounds interleaved so that drift hits every client alike). The same is done on
paced links (the server paces every connection to --pace-mbit), next to a bare transfer of the same
pages at the same pace. The organisation listing is timed once (median over batches of calls,
spread over interleaved rounds in the same way). On loopback it also measures a floor: the time to
rebuild morvex_api's very result objects from marshal (no parsing, collector on) and the bytes those
objects take, which no client building the same objects can beat. Prints a table and writes
benchmarks/results/e2e.json and e2e.png.
"""
import argparse
import contextlib
import json
import os
import pathlib
import selectors
import statistics
import subprocess
import sys
import tempfile
import time

import machine
import report
from child import OURS, RAW
from inventory import PROFILES
from peers import PEERS

HERE = pathlib.Path(__file__).resolve().parent
RESULTS = HERE.parent / "results"
SPEEDUP_TARGET = 2.5
MEMORY_TARGET = 0.7
# On a paced link: the query's wall time against the bare transfer of the same pages.
PACED_TARGET = 1.10
PACED_TARGET_MBIT = 200


@contextlib.contextmanager
def page_server(assets: int, seed: int, profile: str = "regular", pace_mbit: float = 0.0,
                startup_timeout: float = 300.0):
    """The server process, its announcement as a dict, and a clean stop whatever happens."""
    process = subprocess.Popen([sys.executable, str(HERE / "server.py"), "--assets", str(assets), "--seed", str(seed),
                                "--profile", profile, "--pace-mbit", str(pace_mbit)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=HERE)
    try:
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdout, selectors.EVENT_READ)
            if not selector.select(startup_timeout):
                raise RuntimeError(f"the page server did not start within {startup_timeout:.0f} s")
        line = process.stdout.readline()
        if not line:
            raise RuntimeError(f"the page server exited with status {process.wait()}")
        yield json.loads(line)
    finally:
        process.stdin.close()  # the server stops at end of input
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()


def run_child(variant: str, task: str, server: dict, *extra: str, timeout: float = 600.0) -> dict:
    with tempfile.TemporaryDirectory(prefix="morvex-bench-run-") as directory:
        out = pathlib.Path(directory, "figures.json")
        command = [sys.executable, str(HERE / "child.py"), "--variant", variant, "--task", task,
                   "--server", json.dumps(server), "--out", str(out), *extra]
        completed = subprocess.run(command, cwd=HERE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, timeout=timeout)
        if completed.returncode != 0 or not out.exists():
            raise RuntimeError(f"{variant} ({task}) failed with status {completed.returncode}:\n{completed.stdout}")
        return json.loads(out.read_text())


def verify(variants: list[str], server: dict, assets: int) -> dict:
    """Every client must bring back the same items and organisations; this run is also the warm-up."""
    digests = {}
    for variant in variants:
        query = run_child(variant, "query", server, "--verify")
        orgs = run_child(variant, "orgs", server, "--verify", "--batches", "1", "--batch-size", "1")
        if query["items"] != assets:
            raise RuntimeError(f"{variant} returned {query['items']} items instead of {assets}")
        digests[variant] = (query["digest"], orgs["digest"])
        log(f"  {variant}: {query['items']} items, {orgs['orgs']} organisations, digest {query['digest'][:12]}")
    if len(set(digests.values())) != 1:
        raise RuntimeError(f"the clients disagree about the results: {digests}")
    return {"query_digest": digests[variants[0]][0], "orgs_digest": digests[variants[0]][1]}


def measure_queries(variants: list[str], server: dict, runs: int) -> dict:
    samples: dict[str, list[dict]] = {variant: [] for variant in variants}
    for round_number in range(runs):
        for variant in variants:
            figures = run_child(variant, "query", server)
            samples[variant].append(figures)
            log(f"  round {round_number + 1}/{runs} {variant}: {figures['seconds']:.3f} s, "
                f"peak {figures['peak_rss'] / 2**20:.0f} MiB")
    return {variant: summarise_query(runs_of_variant) for variant, runs_of_variant in samples.items()}


def summarise_query(samples: list[dict]) -> dict:
    seconds = [s["seconds"] for s in samples]
    peaks = [s["peak_rss"] for s in samples]
    summary = {"seconds": seconds, "median_seconds": statistics.median(seconds), "min_seconds": min(seconds),
               "peak_rss": peaks, "median_peak_rss": int(statistics.median(peaks)),
               "rss_before": int(statistics.median(s["rss_before"] for s in samples))}
    if "items" in samples[0]:
        summary["items"] = samples[0]["items"]
        summary["items_per_second"] = summary["items"] / summary["median_seconds"]
    if "body_bytes" in samples[0]:
        summary["body_bytes"] = samples[0]["body_bytes"]
        summary["bytes_per_second"] = summary["body_bytes"] / summary["median_seconds"]
    return summary


def measure_floor(server: dict, runs: int) -> dict:
    """The rebuild time and object bytes of morvex_api's result, each run in a fresh process."""
    samples = []
    for round_number in range(runs):
        figures = run_child(OURS, "floor", server)
        samples.append(figures)
        log(f"  floor {round_number + 1}/{runs}: rebuilt in {figures['median_rebuild_seconds']:.3f} s, "
            f"objects {figures['object_bytes'] / 2**20:.0f} MiB")
    rebuild_seconds = [s["median_rebuild_seconds"] for s in samples]
    return {"rebuild_seconds": rebuild_seconds, "median_rebuild_seconds": statistics.median(rebuild_seconds),
            "object_bytes": int(statistics.median(s["object_bytes"] for s in samples)),
            "object_counts": samples[0]["object_counts"], "marshal_bytes": samples[0]["marshal_bytes"]}


def measure_latency(variants: list[str], server: dict, batches: int, batch_size: int, rounds: int) -> dict:
    """Batches of calls in interleaved rounds, each round in a fresh process per client and in a rotated
    order, so that drift (the machine, the server's state after the queries) hits every client alike."""
    per_call: dict[str, list[float]] = {variant: [] for variant in variants}
    for round_number in range(rounds):
        round_batches = batches // rounds + (1 if round_number < batches % rounds else 0)
        order = variants[round_number % len(variants):] + variants[:round_number % len(variants)]
        for variant in order:
            figures = run_child(variant, "orgs", server, "--batches", str(round_batches),
                                "--batch-size", str(batch_size))
            per_call[variant].extend(figures["per_call_seconds"])
    latency = {}
    for variant in variants:
        median = statistics.median(per_call[variant])
        latency[variant] = {"per_call_seconds": per_call[variant], "median_seconds": median,
                            "batches": batches, "batch_size": batch_size, "rounds": rounds}
        log(f"  {variant}: {median * 1e6:.0f} µs per call")
    return latency


def compare(query: dict, floor: dict | None = None) -> dict:
    """Ratios against the fastest peer (the floor's too) and the bare transfer, and whether the loopback
    targets are met."""
    fastest = min((p for p in PEERS if p in query), key=lambda peer: query[peer]["median_seconds"], default=None)
    comparison = {"fastest_peer": fastest}
    if fastest and OURS in query:
        ours, peer = query[OURS], query[fastest]
        comparison["speedup"] = peer["median_seconds"] / ours["median_seconds"]
        comparison["memory_ratio"] = ours["median_peak_rss"] / peer["median_peak_rss"]
        for variant, summary in query.items():
            summary["time_vs_fastest_peer"] = summary["median_seconds"] / peer["median_seconds"]
            summary["memory_vs_fastest_peer"] = summary["median_peak_rss"] / peer["median_peak_rss"]
    if fastest and floor:
        peer = query[fastest]
        comparison["best_possible_speedup"] = peer["median_seconds"] / floor["median_rebuild_seconds"]
        comparison["object_memory_ratio"] = floor["object_bytes"] / peer["median_peak_rss"]
    if RAW in query:
        for variant, summary in query.items():
            summary["time_vs_bare_transfer"] = summary["median_seconds"] / query[RAW]["median_seconds"]
    return comparison


def judge(scenario: dict) -> None:
    """The targets that apply: speed and memory on loopback, the transfer ratio on the paced link."""
    comparison, query = scenario["comparison"], scenario["query"]
    if not scenario["pace_mbit"] and "speedup" in comparison:
        comparison["speed_target_met"] = comparison["speedup"] >= SPEEDUP_TARGET
        comparison["memory_target_met"] = comparison["memory_ratio"] <= MEMORY_TARGET
    if scenario["pace_mbit"] == PACED_TARGET_MBIT and OURS in query and RAW in query:
        comparison["paced_target_met"] = query[OURS]["time_vs_bare_transfer"] <= PACED_TARGET


def compare_latency(latency: dict) -> dict:
    comparison = {}
    fastest_latency = min((p for p in PEERS if p in latency), key=lambda p: latency[p]["median_seconds"], default=None)
    comparison["fastest_latency_peer"] = fastest_latency
    if fastest_latency and OURS in latency:
        comparison["latency_ratio"] = latency[OURS]["median_seconds"] / latency[fastest_latency]["median_seconds"]
        comparison["latency_target_met"] = comparison["latency_ratio"] < 1.0
    return comparison


def run_scenario(name: str, profile: str, assets: int, pace_mbit: float, args) -> dict:
    log(f"{name}: starting the page server with {assets} assets ({profile} profile"
        f"{f', paced to {pace_mbit:g} Mbit/s' if pace_mbit else ''}) ...")
    scenario = {"name": name, "profile": profile, "assets": assets, "pace_mbit": pace_mbit}
    with page_server(assets, args.seed, profile, pace_mbit) as server:
        scenario["server"] = {"pages": server["pages"], "response_bytes": server["bytes"]}
        log(f"  {server['pages']} pages, {server['bytes'] / 1e6:.1f} MB of responses at {server['url']}")
        log("  checking that every client returns the same results ...")
        scenario["verified"] = verify(args.variants, server, assets)
        log("  timing the asset query ...")
        scenario["query"] = measure_queries([*args.variants, RAW], server, args.runs)
        if not pace_mbit and OURS in args.variants:
            log("  measuring the floor: rebuilding morvex_api's result objects ...")
            scenario["floor"] = measure_floor(server, args.runs)
        if name == "regular":
            log("  timing user_orgs ...")
            scenario["latency"] = measure_latency([*args.variants, RAW], server, args.batches, args.batch_size,
                                                  args.latency_rounds)
    scenario["comparison"] = compare(scenario["query"], scenario.get("floor"))
    judge(scenario)
    return scenario


def log(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--assets", type=int, default=100_000, help="assets in the inventory (default %(default)s)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each client's query (default %(default)s)")
    parser.add_argument("--batches", type=int, default=21, help="batches of organisation listings (default %(default)s)")
    parser.add_argument("--batch-size", type=int, default=100, help="calls per batch (default %(default)s)")
    parser.add_argument("--latency-rounds", type=int, default=3,
                        help="interleaved rounds the batches are spread over (default %(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the data (default %(default)s)")
    parser.add_argument("--variants", nargs="+", default=[OURS, *PEERS], choices=[OURS, *PEERS],
                        help="clients to measure (default: all)")
    parser.add_argument("--results", type=pathlib.Path, default=RESULTS,
                        help="folder for e2e.json and e2e.png (default benchmarks/results)")
    parser.add_argument("--profiles", nargs="+", default=list(PROFILES), choices=PROFILES,
                        help="data profiles timed over loopback (default: all)")
    parser.add_argument("--pace-mbit", nargs="*", type=float, default=[200.0, 1000.0],
                        help="link rates of the paced runs, in Mbit/s (default: 200 1000; none: no paced runs)")
    parser.add_argument("--paced-assets", type=int, default=25_000,
                        help="assets in the paced runs (default %(default)s)")
    parser.add_argument("--paced-profiles", nargs="+", default=list(PROFILES), choices=PROFILES,
                        help="data profiles of the paced runs (default: all)")
    parser.add_argument("--check", action="store_true", help="exit with status 1 if a target is missed")
    args = parser.parse_args()
    if min(args.assets, args.runs, args.batches, args.batch_size, args.latency_rounds) < 1:
        parser.error("--assets, --runs, --batches, --batch-size and --latency-rounds must be positive")
    args.latency_rounds = min(args.latency_rounds, args.batches)  # every round times at least one batch

    if args.paced_assets < 1 or any(rate <= 0 for rate in args.pace_mbit):
        parser.error("--paced-assets and --pace-mbit must be positive")
    if "regular" not in args.profiles:
        parser.error("--profiles must include regular (user_orgs is timed with it)")

    started = time.time()
    results = {"machine": machine.describe(), "load_before": machine.load_average(),
               "settings": {"assets": args.assets, "page_size": 250, "runs": args.runs, "batches": args.batches,
                            "batch_size": args.batch_size, "latency_rounds": args.latency_rounds, "seed": args.seed,
                            "gc": "on", "paced_assets": args.paced_assets},
               "scenarios": []}
    for profile in args.profiles:
        results["scenarios"].append(run_scenario(profile, profile, args.assets, 0.0, args))
    for rate in args.pace_mbit:
        for profile in args.paced_profiles:
            results["scenarios"].append(run_scenario(f"{profile}, {rate:g} Mbit/s", profile, args.paced_assets,
                                                     rate, args))
    regular = next(scenario for scenario in results["scenarios"] if scenario["name"] == "regular")
    results["latency"] = regular.pop("latency")
    results["latency_comparison"] = compare_latency(results["latency"])
    results["load_after"] = machine.load_average()
    results["duration_seconds"] = round(time.time() - started, 1)

    args.results.mkdir(parents=True, exist_ok=True)
    (args.results / "e2e.json").write_text(json.dumps(results, indent=2, ensure_ascii=False) + "\n")
    report.write_chart(results, args.results / "e2e.png")
    print(report.table(results))
    log(f"wrote {args.results / 'e2e.json'} and {args.results / 'e2e.png'}")
    verdicts = [results["latency_comparison"]] + [scenario["comparison"] for scenario in results["scenarios"]]
    missed = [name for verdict in verdicts for name, met in verdict.items() if name.endswith("_met") and met is False]
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
