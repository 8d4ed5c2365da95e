"""Calls side by side: 1, 2 and 4 threads, each running query_with_string (a whole inventory) or
user_orgs over and over, on each interpreter given (free-threaded 3.13t against 3.13 with the GIL).

    python benchmarks/threads/run.py --python 3.13t=/path/python --python 3.13=/path/python
    (or: make bench-threads)

Each interpreter must have morvex_api installed. The page server of benchmarks/e2e (its own
process, every answer prepared before it listens, one thread multiplexing every connection) serves
them; serving a prepared page costs it little next to turning the page into objects. Every figure
is the median of --rounds measurements, each in a fresh process, with interpreters, thread counts
and tasks interleaved so that drift on a shared machine hits all of them alike. Per figure: wall
time, the client's CPU time and how many cores that kept busy, the server's CPU time over the same
child (warming calls included: if it nears the wall time, the server held the clients up), calls
per second and the gain over one thread. Prints a table and writes benchmarks/results/threads.json.
"""
import argparse
import importlib.util
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
E2E = HERE.parent / "e2e"
RESULTS = HERE.parent / "results"
sys.path.insert(0, str(E2E))

import machine  # noqa: E402


def _e2e_module(name: str):
    spec = importlib.util.spec_from_file_location(f"e2e_{name}", E2E / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


page_server = _e2e_module("run").page_server

TASKS = {"query": "query_with_string", "orgs": "user_orgs"}
TICKS = os.sysconf("SC_CLK_TCK")


def server_pid() -> int:
    """The page server: this process's child running server.py."""
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            cmdline = (entry / "cmdline").read_bytes()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == os.getpid() and b"server.py" in cmdline:
            return int(entry.name)
    raise RuntimeError("the page server's process was not found")


def cpu_seconds(pid: int) -> float:
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def measure(python: str, task: str, threads: int, calls: int, server: dict, expect: int, work: pathlib.Path,
            server_process: int) -> dict:
    out = work / "figures.json"
    out.unlink(missing_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHON_GIL", "NO_COLOR")}
    env.update(HOME=str(work), NO_COLOR="1")
    server_cpu = cpu_seconds(server_process)
    completed = subprocess.run([python, str(HERE / "child.py"), "--task", task, "--threads", str(threads),
                                "--calls", str(calls), "--org", server["org_id"], "--expect", str(expect),
                                "--out", str(out)],
                               cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=900)
    if completed.returncode != 0 or not out.exists():
        raise RuntimeError(f"{python} {task} x{threads} failed ({completed.returncode}):\n"
                           f"{completed.stdout}{completed.stderr}")
    figures = json.loads(out.read_text())
    # The whole child, its warming calls included: whether the server could have held the clients up.
    figures["server_cpu_s"] = cpu_seconds(server_process) - server_cpu
    return figures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--python", action="append", required=True, metavar="NAME=PATH",
                        help="an interpreter to measure, e.g. 3.13t=/path/to/python3.13t (repeatable)")
    parser.add_argument("--threads", default="1,2,4", help="thread counts (default %(default)s)")
    parser.add_argument("--assets", type=int, default=3000, help="assets in the inventory (default %(default)s)")
    parser.add_argument("--query-calls", type=int, default=4, help="queries per thread (default %(default)s)")
    parser.add_argument("--orgs-calls", type=int, default=300, help="user_orgs calls per thread (default %(default)s)")
    parser.add_argument("--rounds", type=int, default=5, help="measurements per figure (default %(default)s)")
    parser.add_argument("--results", type=pathlib.Path, default=RESULTS / "threads.json")
    args = parser.parse_args()
    # Absolute, but not resolved: a venv's python is a link that must stay the venv's.
    interpreters = {name: os.path.abspath(path) for name, path in (item.split("=", 1) for item in args.python)}
    thread_counts = [int(n) for n in args.threads.split(",")]
    calls = {"query": args.query_calls, "orgs": args.orgs_calls}

    samples: dict = {}
    with page_server(args.assets, seed=1) as server, tempfile.TemporaryDirectory(prefix="morvex-threads-") as tmp:
        work = pathlib.Path(tmp)
        (work / "config.toml").write_text(
            f'[profiles.bench]\napi_host = "{server["url"]}"\napi_token = "{server["token"]}"\n', encoding="utf-8")
        expect = {"query": args.assets, "orgs": 0}
        server_process = server_pid()
        versions = {}
        for rnd in range(args.rounds):
            order = [(name, task, n) for name in interpreters for task in TASKS for n in thread_counts]
            shift = rnd % len(order)
            for name, task, n in order[shift:] + order[:shift]:
                figures = measure(interpreters[name], task, n, calls[task], server, expect[task], work, server_process)
                versions[name] = figures["python"]
                samples.setdefault((name, task, n), []).append(figures)
            print(f"round {rnd + 1}/{args.rounds} done", file=sys.stderr, flush=True)

    rows = []
    for (name, task, n), runs in samples.items():
        wall = statistics.median(r["wall_s"] for r in runs)
        cpu = statistics.median(r["cpu_s"] for r in runs)
        server_cpu = statistics.median(r["server_cpu_s"] for r in runs)
        total = runs[0]["calls"]
        rows.append({"python": name, "version": versions[name], "gil_enabled": runs[0]["gil_enabled"],
                     "method": TASKS[task], "threads": n, "calls": total, "wall_s": round(wall, 4),
                     "cpu_s": round(cpu, 4), "cores_busy": round(cpu / wall, 2),
                     "server_cpu_s": round(server_cpu, 3), "calls_per_s": round(total / wall, 2),
                     "walls_s": [round(r["wall_s"], 4) for r in runs]})
    for row in rows:  # throughput against one thread on the same interpreter
        one = next(r for r in rows if (r["python"], r["method"], r["threads"]) == (row["python"], row["method"], 1))
        row["speedup_vs_1_thread"] = round(row["calls_per_s"] / one["calls_per_s"], 2)
    rows.sort(key=lambda r: (r["method"], r["python"], r["threads"]))

    print(f"{'method':<18} {'python':<8} {'threads':>7} {'calls':>6} {'wall s':>8} {'cpu s':>7} {'cores':>6} "
          f"{'server s':>8} {'calls/s':>9} {'x 1 thr':>7}")
    for r in rows:
        print(f"{r['method']:<18} {r['python']:<8} {r['threads']:>7} {r['calls']:>6} {r['wall_s']:>8.3f} "
              f"{r['cpu_s']:>7.3f} {r['cores_busy']:>6.2f} {r['server_cpu_s']:>8.3f} {r['calls_per_s']:>9.1f} "
              f"{r['speedup_vs_1_thread']:>7.2f}")
    args.results.parent.mkdir(parents=True, exist_ok=True)
    args.results.write_text(json.dumps({
        "machine": machine.describe(), "load_average": machine.load_average(), "assets": args.assets, "rounds": args.rounds,
        "calls_per_thread": {TASKS[k]: v for k, v in calls.items()}, "results": rows}, indent=2) + "\n")
    print(f"wrote {args.results}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
