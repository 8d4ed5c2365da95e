"""Where the programs the components need are, and what a missing one means.

Outside CI a missing program skips the tests that need it, with the reason. With
MORVEX_REQUIRE_COMPONENTS=1 (set by the Makefile) it fails them instead, so that a broken install
is never hidden behind a skip.
"""
from __future__ import annotations

import os
import shutil
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[3]
# Debian puts the servers in sbin, which a normal user's PATH may lack.
SYSTEM_DIRECTORIES = ("/usr/sbin", "/sbin", "/usr/bin", "/bin")
MITMDUMP_VARIABLE = "MORVEX_MITMDUMP"


def _locate(name: str) -> str | None:
    if name == "mitmdump":
        configured = os.environ.get(MITMDUMP_VARIABLE)
        if configured:
            return configured if os.access(configured, os.X_OK) else None
        local = REPO_ROOT / ".venv-mitmproxy" / "bin" / "mitmdump"
        if os.access(local, os.X_OK):
            return str(local)
    found = shutil.which(name)
    if found is None:
        found = shutil.which(name, path=os.pathsep.join(SYSTEM_DIRECTORIES))
    return found


def find_tool(name: str) -> str:
    """The path of a program, or a skip (a failure when the components are required)."""
    path = _locate(name)
    if path is not None:
        return path
    hint = f" (set {MITMDUMP_VARIABLE} or run make test)" if name == "mitmdump" else " (make test installs it)"
    reason = f"{name} is not installed{hint}"
    if os.environ.get("MORVEX_REQUIRE_COMPONENTS") == "1":
        pytest.fail(reason + ", and MORVEX_REQUIRE_COMPONENTS=1 requires it", pytrace=False)
    pytest.skip(reason)
