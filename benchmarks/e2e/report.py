"""The benchmark's table (Markdown) and chart (PNG)."""
from child import OURS, RAW

MIB = 2**20


def _label(variant: str) -> str:
    return "raw socket (bare transfer)" if variant == RAW else variant


def _ratio(value) -> str:
    return f"{value:.2f}×" if value is not None else "–"


def _verdict(met: bool) -> str:
    return "met" if met else "MISSED"


def scenario_table(scenario: dict, latency: dict | None) -> list[str]:
    query = scenario["query"]
    paced = bool(scenario["pace_mbit"])
    header = "| client | query wall time | items/s | peak RSS | time vs fastest peer | peak RSS vs fastest peer |"
    rule = "|---|---:|---:|---:|---:|---:|"
    if paced:
        header, rule = header + " time vs bare transfer |", rule + "---:|"
    if latency:
        header, rule = header + " user_orgs per call |", rule + "---:|"
    lines = [f"**{scenario['name']}**: {scenario['assets']:,} assets, "
             f"{scenario['server']['response_bytes'] / 1e6:,.1f} MB of responses", "", header, rule]
    for variant, summary in query.items():
        if "items_per_second" in summary:
            rate = f"{summary['items_per_second']:,.0f}"
        else:
            rate = f"{summary['bytes_per_second'] / 1e6:,.0f} MB/s"
        ours = variant != RAW
        row = (f"| {_label(variant)} | {summary['median_seconds']:.2f} s | {rate} | "
               f"{summary['median_peak_rss'] / MIB:,.0f} MiB | "
               f"{_ratio(summary.get('time_vs_fastest_peer')) if ours else '–'} | "
               f"{_ratio(summary.get('memory_vs_fastest_peer')) if ours else '–'} |")
        if paced:
            row += f" {_ratio(summary.get('time_vs_bare_transfer'))} |"
        if latency:
            per_call = latency.get(variant, {}).get("median_seconds")
            row += f" {f'{per_call * 1e6:,.0f} µs' if per_call is not None else '–'} |"
        lines.append(row)
    comparison = scenario["comparison"]
    if "speedup" in comparison:
        line = (f"morvex_api against the fastest peer ({comparison['fastest_peer']}): "
                f"{comparison['speedup']:.2f}× faster, peak RSS {comparison['memory_ratio']:.2f}×")
        if "speed_target_met" in comparison:
            line += (f" (targets ≥ 2.5×: {_verdict(comparison['speed_target_met'])}, "
                     f"≤ 0.7×: {_verdict(comparison['memory_target_met'])})")
        lines += ["", line + "."]
    if "floor" in scenario:
        lines += ([] if "speedup" in comparison else [""]) + [_floor_line(scenario["floor"], comparison)]
    if "paced_target_met" in comparison:
        lines.append(f"morvex_api took {query[OURS]['time_vs_bare_transfer']:.2f}× the bare transfer "
                     f"(target ≤ 1.10×: {_verdict(comparison['paced_target_met'])}).")
    return lines


def _floor_line(floor: dict, comparison: dict) -> str:
    seconds, mib = floor["median_rebuild_seconds"], floor["object_bytes"] / MIB
    line = (f"Floor: rebuilding the same result objects from marshal (no parsing, collector on) takes "
            f"{seconds:.2f} s")
    if "best_possible_speedup" in comparison:
        line += f", at best {comparison['best_possible_speedup']:.2f}× faster than {comparison['fastest_peer']}"
    line += f"; those objects alone take {mib:,.0f} MiB"
    if "object_memory_ratio" in comparison:
        line += f", {comparison['object_memory_ratio']:.2f}× its peak RSS"
    return line + "."


def table(results: dict) -> str:
    settings = results["settings"]
    lines = [f"Asset query in pages of {settings['page_size']}, median of {settings['runs']} interleaved runs; "
             f"user_orgs: median over {settings['batches']} batches of {settings['batch_size']} calls"
             f" in {settings.get('latency_rounds', 1)} interleaved rounds.", ""]
    for scenario in results["scenarios"]:
        lines += scenario_table(scenario, results["latency"] if scenario["name"] == "regular" else None)
        lines.append("")
    comparison = results["latency_comparison"]
    if "latency_ratio" in comparison:
        lines.append(f"user_orgs against the fastest peer ({comparison['fastest_latency_peer']}): "
                     f"{comparison['latency_ratio']:.2f}× its time per call "
                     f"(target < 1: {_verdict(comparison['latency_target_met'])}).")
    m = results["machine"]
    lines.append(f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB, Linux {m['kernel']}, "
                 f"Python {m['python']}; load average before/after: "
                 f"{results['load_before'][0]:.2f}/{results['load_after'][0]:.2f}.")
    return "\n".join(lines)


def _colour(variant: str) -> str:
    return "#d9480f" if variant == OURS else "#adb5bd" if variant == RAW else "#4c6ef5"


def _bars(axis, names: list, values: list, unit: str, title: str, fmt: str) -> None:
    bars = axis.barh([_label(v) for v in names], values, color=[_colour(v) for v in names])
    axis.invert_yaxis()
    axis.set_title(title, fontsize=9)
    axis.set_xlabel(unit, fontsize=8)
    axis.tick_params(labelsize=8)
    axis.bar_label(bars, labels=[fmt.format(x) for x in values], padding=3, fontsize=7)
    axis.set_xlim(0, max(values) * 1.3)
    axis.grid(axis="x", alpha=0.3)


def _mark_floor(axis, value: float, label: str) -> None:
    """A dashed line at the floor, told apart under the axis rather than in a box over the bars."""
    axis.axvline(value, color=_colour(OURS), linestyle="--", linewidth=1)
    axis.set_xlim(0, max(axis.get_xlim()[1], value * 1.3))
    axis.set_xlabel(f"{axis.get_xlabel()}; dashed: {label}", fontsize=8)


def write_chart(results: dict, path) -> None:
    """One row per scenario: wall time (the bare transfer beside the clients) and peak memory; on loopback
    a dashed line marks the floor (rebuilding morvex_api's result objects from marshal, and their bytes)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    scenarios = results["scenarios"]
    figure, axes = plt.subplots(len(scenarios), 3, figsize=(17, 2.6 * len(scenarios) + 0.6),
                                constrained_layout=True, squeeze=False)
    for row in axes[1:]:
        row[2].axis("off")
    latency = results["latency"]
    latency_clients = [v for v in latency if v != RAW] + ([RAW] if RAW in latency else [])
    _bars(axes[0][2], latency_clients, [latency[v]["median_seconds"] * 1e6 for v in latency_clients], "µs per call",
          "user_orgs, one call (lower is better)", "{:,.0f} µs")
    for row, scenario in zip(axes, scenarios):
        query = scenario["query"]
        clients = [v for v in query if v != RAW]
        title = f"{scenario['name']}, {scenario['assets']:,} assets"
        panels = [
            (row[0], [*clients, RAW], lambda v: query[v]["median_seconds"], "seconds",
             f"{title}: query wall time (lower is better)", "{:.2f} s"),
            (row[1], clients, lambda v: query[v]["median_peak_rss"] / MIB, "MiB",
             f"{title}: peak resident memory", "{:,.0f} MiB"),
        ]
        for axis, names, value_of, unit, panel_title, fmt in panels:
            _bars(axis, names, [value_of(v) for v in names], unit, panel_title, fmt)
        if "floor" in scenario:
            floor = scenario["floor"]
            _mark_floor(row[0], floor["median_rebuild_seconds"],
                        f"rebuilding the same objects from marshal, {floor['median_rebuild_seconds']:.2f} s")
            _mark_floor(row[1], floor["object_bytes"] / MIB,
                        f"the result's objects alone, {floor['object_bytes'] / MIB:,.0f} MiB")
    m = results["machine"]
    figure.suptitle(f"morvex_api vs pure-Python clients — {m['cores']} cores, {m['cpu']}, Python {m['python']}",
                    fontsize=11)
    figure.savefig(path, dpi=100)
    plt.close(figure)
