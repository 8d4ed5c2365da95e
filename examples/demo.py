"""Run the examples against a local fake platform (what `make demo` does).

Starts tools/fake_platform in its own process, writes a profile for it into a
temporary working directory, and runs each example there.
"""

import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "examples"), str(ROOT / "tests" / "python")]

import asset_inventory  # noqa: E402
import integration_configs  # noqa: E402
import list_organisations  # noqa: E402
from platform_control import PlatformProcess  # noqa: E402


def section(title: str) -> None:
    print(f"\n== {title}", flush=True)


def main() -> None:
    with PlatformProcess(assets=3000) as platform, tempfile.TemporaryDirectory() as work:
        Path(work, "config.toml").write_text(
            f'[profiles.demo]\napi_token = "demo-token"\napi_host = "{platform.url}"\n')
        os.chdir(work)
        print(f"fake platform at {platform.url}; profile 'demo' written to {work}/config.toml", flush=True)
        section("organisations")
        list_organisations.main("demo")
        section("integration configurations")
        integration_configs.main("demo")
        section("asset query and tagging")
        asset_inventory.main("demo")
        os.chdir(ROOT)


if __name__ == "__main__":
    main()
