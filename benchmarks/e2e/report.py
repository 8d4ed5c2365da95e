"""The benchmark's table (Markdown) and chart (PNG)."""
from child import OURS, RAW

MIB = 2**20


def _label(variant: str) -> str:
    return "raw socket (server ceiling)" if variant == RAW else variant


def table(results: dict) -> str:
    query, latency = results["query"], results["latency"]
    settings = results["settings"]
    lines = [
        f"Asset query: {settings['assets']:,} assets in pages of {settings['page_size']}, median of "
        f"{settings['runs']} runs; user_orgs: median over {settings['batches']} batches of {settings['batch_size']} calls"
        f" in {settings.get('latency_rounds', 1)} interleaved rounds.",
        "",
        "| client | query wall time | items/s | peak RSS | time vs fastest peer | peak RSS vs fastest peer | user_orgs per call |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for variant, summary in query.items():
        if "items_per_second" in summary:
            rate = f"{summary['items_per_second']:,.0f}"
        else:
            rate = f"{summary['bytes_per_second'] / 1e6:,.0f} MB/s"
        time_ratio = summary.get("time_vs_fastest_peer")
        memory_ratio = summary.get("memory_vs_fastest_peer")
        per_call = latency.get(variant, {}).get("median_seconds")
        lines.append(
            f"| {_label(variant)} | {summary['median_seconds']:.2f} s | {rate} | "
            f"{summary['median_peak_rss'] / MIB:,.0f} MiB | "
            f"{f'{time_ratio:.2f}×' if time_ratio is not None and variant != RAW else '–'} | "
            f"{f'{memory_ratio:.2f}×' if memory_ratio is not None and variant != RAW else '–'} | "
            f"{f'{per_call * 1e6:,.0f} µs' if per_call is not None else '–'} |")
    comparison = results["comparison"]
    if "speedup" in comparison:
        lines += ["", f"morvex_api against the fastest peer ({comparison['fastest_peer']}): "
                      f"{comparison['speedup']:.2f}× faster (target ≥ 2.5×: {_verdict(comparison['speed_target_met'])}), "
                      f"peak RSS {comparison['memory_ratio']:.2f}× (target ≤ 1: {_verdict(comparison['memory_target_met'])})."]
    if "latency_ratio" in comparison:
        lines.append(f"user_orgs against the fastest peer ({comparison['fastest_latency_peer']}): "
                     f"{comparison['latency_ratio']:.2f}× its time per call "
                     f"(target < 1: {_verdict(comparison['latency_target_met'])}).")
    m = results["machine"]
    lines.append(f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB, Linux {m['kernel']}, "
                 f"Python {m['python']}; load average before/after: "
                 f"{results['load_before'][0]:.2f}/{results['load_after'][0]:.2f}.")
    return "\n".join(lines)


def _verdict(met: bool) -> str:
    return "met" if met else "MISSED"


def write_chart(results: dict, path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    query, latency = results["query"], results["latency"]
    variants = [v for v in query if v != RAW]
    colour = {v: ("#d9480f" if v == OURS else "#4c6ef5") for v in variants}
    colour[RAW] = "#adb5bd"

    figure, axes = plt.subplots(1, 3, figsize=(15, 4.2), constrained_layout=True)
    panels = [
        (axes[0], [*variants, RAW], lambda v: query[v]["median_seconds"], "seconds",
         f"Asset query, {results['settings']['assets']:,} assets (lower is better)", "{:.2f} s"),
        (axes[1], variants, lambda v: query[v]["median_peak_rss"] / MIB, "MiB",
         "Peak resident memory (lower is better)", "{:,.0f} MiB"),
        (axes[2], [v for v in [*variants, RAW] if v in latency], lambda v: latency[v]["median_seconds"] * 1e6,
         "µs per call", "user_orgs, one call (lower is better)", "{:,.0f} µs"),
    ]
    for axis, names, value_of, unit, title, fmt in panels:
        values = [value_of(v) for v in names]
        labels = [_label(v) for v in names]
        bars = axis.barh(labels, values, color=[colour[v] for v in names])
        axis.invert_yaxis()
        axis.set_title(title, fontsize=10)
        axis.set_xlabel(unit)
        axis.bar_label(bars, labels=[fmt.format(x) for x in values], padding=3, fontsize=8)
        axis.set_xlim(0, max(values) * 1.3)
        axis.grid(axis="x", alpha=0.3)
    m = results["machine"]
    figure.suptitle(f"morvex_api vs pure-Python clients — {m['cores']} cores, {m['cpu']}, Python {m['python']}",
                    fontsize=11)
    figure.savefig(path, dpi=110)
    plt.close(figure)
