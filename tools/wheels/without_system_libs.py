#!/usr/bin/env python3
"""Runs the four platform methods from an installed wheel with the system's libcurl, and every
library it loads beyond the C runtime, made unavailable: a wheel that still needs any of them
cannot be imported.

The libraries are hidden only from the client: it runs in a private mount namespace where
/dev/null is bound over each of them. The fake platform (Python, whose TLS needs the system
libssl) runs outside it. As root this takes `unshare -m`; otherwise `unshare -r -m` (a user
namespace) where the kernel allows it.

Usage: python3.X tools/wheels/without_system_libs.py [--expect-failure] WHEEL
With --expect-failure the check must fail (the wheel as built, before repair): it proves that the
libraries really are out of reach.
"""
from __future__ import annotations

import argparse
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import venv

SOURCE_TREE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_TREE / "tests" / "python"))

from platform_control import PlatformProcess  # noqa: E402

# Named by soname; each is hidden with everything it loads beyond the C runtime.
HIDDEN_ROOTS = ("libcurl.so.4", "libssl.so.3", "libcrypto.so.3", "libnghttp2.so.14")
# What every Linux system has (the manylinux baseline); the interpreter needs these too.
BASELINE = re.compile(r"^(linux-vdso|ld-linux|libc|libm|libdl|librt|libpthread|libresolv|libutil|libgcc_s|"
                      r"libstdc\+\+|libz)\.so")

CLIENT = r"""
import json, os, sys
hidden = json.loads(os.environ.pop("MORVEX_HIDDEN_LIBRARIES"))
visible = [path for path in hidden if os.stat(path).st_size != 0]
if visible:
    sys.exit(f"still visible: {visible}")
from morvex_api import MorvexAPI
plain = MorvexAPI("plain")
orgs = plain.user_orgs()
org = orgs[0]["id"]
plain.add_org_ids([org])
configs = plain.get_integration_configs()
plain.add_tags(org, ["asset-a", "asset-b"], "checked", "yes")
assets = plain.query_with_string('{"combinator": "AND", "rules": []}')
tls_orgs = MorvexAPI("tls").user_orgs()
with open("/proc/self/maps", encoding="utf-8") as maps:
    loaded = sorted({line.split()[-1] for line in maps if ".so" in line and "/" in line})
print(json.dumps({"orgs": [o["id"] for o in orgs], "configs": len(configs), "assets": len(assets),
                  "tls_orgs": len(tls_orgs), "loaded": loaded}))
"""


def library_path(soname: str) -> str | None:
    """Where the dynamic loader finds soname for this interpreter's word size."""
    listing = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    wide = sys.maxsize > 2**32
    for line in listing.splitlines():
        entry, _, path = line.strip().partition(" => ")
        name, _, flags = entry.partition(" ")
        if name == soname and ("64" in flags) == wide:
            return path.strip()
    return None


def dependencies(path: str) -> dict[str, str]:
    """soname -> resolved path of everything `path` loads, itself included."""
    found = {pathlib.Path(path).name: path}
    output = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    for line in output.splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match:
            found[match.group(1)] = match.group(2)
    return found


def libraries_to_hide() -> list[str]:
    hidden: set[str] = set()
    for soname in HIDDEN_ROOTS:
        path = library_path(soname)
        if path is None:
            raise SystemExit(f"{soname} not found by ldconfig")
        for name, where in dependencies(path).items():
            if not BASELINE.match(name):
                hidden.add(os.path.realpath(where))
    return sorted(hidden)


def namespace_command() -> list[str]:
    return ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]


def run_check(wheel: pathlib.Path, work: pathlib.Path) -> tuple[bool, str]:
    venv.EnvBuilder(with_pip=True).create(work / "venv")
    python = str(work / "venv" / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", str(wheel)], check=True)
    hidden = libraries_to_hide()
    with PlatformProcess(orgs=2, assets=600) as plain, PlatformProcess(tls=True, orgs=1, assets=10) as tls:
        (work / "config.toml").write_text(
            f'[profiles.plain]\napi_token = "tok"\napi_host = "{plain.url}"\n'
            f'[profiles.tls]\napi_token = "tok"\napi_host = "{tls.url}"\n', encoding="utf-8")
        dataset = plain.control.dataset()
        mounts = " && ".join(f"mount --bind /dev/null {shlex.quote(path)}" for path in hidden)
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "LD_PRELOAD")}
        env.update(MORVEX_HIDDEN_LIBRARIES=json.dumps(hidden), MORVEX_CA_BUNDLE=str(tls.cert), HOME=str(work),
                   NO_COLOR="1")
        result = subprocess.run(namespace_command() + ["sh", "-c", f'{mounts} && exec "$@"', "sh", python, "-I",
                                                       "-c", CLIENT],
                                cwd=work, env=env, capture_output=True, text=True, timeout=300)
        tagged = len(plain.control.requests(path="/v2/tag/asset/unified/device"))
    report = f"hidden: {' '.join(pathlib.Path(path).name for path in hidden)}\nexit status {result.returncode}\n"
    if result.returncode != 0:
        return False, report + result.stdout + result.stderr
    *log, last = result.stdout.rstrip("\n").splitlines()
    summary = json.loads(last)
    report += "".join(f"{line}\n" for line in log) + result.stderr
    bundled = [path for path in summary["loaded"] if ".libs/" in path]
    report += (f"{len(summary['orgs'])} organisations, {summary['configs']} configurations, 2 assets tagged, "
               f"{summary['assets']} assets queried, HTTPS: {summary['tls_orgs']} organisation; "
               f"{len(bundled)} libraries loaded from the wheel\n")
    first = dataset["orgs"][0]
    problems = []
    if summary["orgs"] != [org["id"] for org in dataset["orgs"]]:
        problems.append("user_orgs does not list the platform's organisations")
    if summary["configs"] != first["configs"]:
        problems.append("get_integration_configs does not return the organisation's configurations")
    if summary["assets"] != first["assets"]:
        problems.append(f"query_with_string returned {summary['assets']} of {first['assets']} assets")
    if tagged != 2:
        problems.append(f"add_tags sent {tagged} requests instead of 2")
    if summary["tls_orgs"] != 1:
        problems.append("user_orgs over HTTPS failed")
    system = [path for path in summary["loaded"] if os.path.realpath(path) in hidden]
    if system:
        problems.append(f"system libraries loaded: {system}")
    return not problems, report + "".join(f"{problem}\n" for problem in problems)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--expect-failure", action="store_true",
                        help="succeed only if the check fails (the wheel before repair)")
    parser.add_argument("wheel", type=pathlib.Path)
    args = parser.parse_args()
    if not args.wheel.is_file():
        print(f"no wheel at {args.wheel} (run make wheels first)", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="morvex-isolated.") as folder:
        passed, report = run_check(args.wheel.resolve(), pathlib.Path(folder))
    print(report, end="")
    if args.expect_failure:
        # It must fail for the right reason: a hidden library that could not be loaded.
        unloadable = not passed and ("file too short" in report or "cannot open shared object" in report)
        print("failed as it must: the hidden libraries are out of reach" if unloadable
              else "the check did not fail on a hidden library: it proves nothing")
        return 0 if unloadable else 1
    print(f"{args.wheel.name}: the four methods work without the system's libraries" if passed
          else f"{args.wheel.name} needs the system's libraries")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
