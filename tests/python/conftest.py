"""Shared fixtures: the fake platform in its own process, a working directory with a profile for it,
and a way to run Python code in a fresh interpreter (for anything process-wide, such as log lines).

The platform must run in another process: the module holds the interpreter lock during a call, so a
server thread inside the test process could never answer.
"""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from platform_control import PlatformControl, PlatformProcess

TEST_TOKEN = "tok-test"
PROXY_VARIABLES = ("HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "REQUEST_METHOD")


@pytest.fixture(scope="session")
def platform_server():
    """The plain-HTTP fake platform, started once per session (seed 1, default sizes)."""
    with PlatformProcess(seed=1) as server:
        yield server


@pytest.fixture(scope="session")
def https_platform_server():
    """The same platform over HTTPS with a self-signed certificate (server.cert is its path)."""
    with PlatformProcess(seed=1, tls=True) as server:
        yield server


@pytest.fixture
def platform(platform_server) -> PlatformControl:
    """Control of the HTTP platform, reset before the test: .url, .requests(), .set_behaviour(), ..."""
    platform_server.control.reset()
    return platform_server.control


@pytest.fixture
def https_platform(https_platform_server) -> PlatformControl:
    """Control of the HTTPS platform, reset before the test; .cert is the certificate's path."""
    https_platform_server.control.reset()
    return https_platform_server.control


def write_config_file(directory: Path, profiles: dict[str, dict[str, str]]) -> Path:
    """Writes directory/config.toml with the given profiles ({name: {"api_host": ..., "api_token": ...}})."""
    lines = []
    for name, values in profiles.items():
        lines.append(f"[profiles.{_toml_string(name)}]")
        lines += [f"{key} = {_toml_string(value)}" for key, value in values.items()]
        lines.append("")
    path = directory / "config.toml"
    path.write_text("\n".join(lines), encoding="utf-8")
    return path


def _toml_string(text: str) -> str:
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + "".join(c if ord(c) >= 0x20 and c != "\x7f" else f"\\u{ord(c):04x}" for c in escaped) + '"'


@pytest.fixture
def workdir(platform, tmp_path, monkeypatch) -> Path:
    """A fresh working directory holding config.toml with the profile "test" (the platform's url,
    token "tok-test"); it is the current directory, HOME is an empty directory beside it and the
    proxy variables are unset. Everything is restored after the test. Yields the directory."""
    work, home = tmp_path / "work", tmp_path / "home"
    work.mkdir()
    home.mkdir()
    write_config_file(work, {"test": {"api_host": platform.url, "api_token": TEST_TOKEN}})
    monkeypatch.setenv("HOME", str(home))
    for name in PROXY_VARIABLES:
        monkeypatch.delenv(name, raising=False)
        monkeypatch.delenv(name.lower(), raising=False)
    monkeypatch.chdir(work)
    return work


def run_python_code(code: str, *, cwd: str | os.PathLike | None = None, env: dict[str, str] | None = None,
                    timeout: float = 120) -> tuple[int, str, str]:
    """Runs code (dedented) in a new interpreter; returns (returncode, stdout, stderr).
    env defaults to the current environment, cwd to the current directory. The child's prints are
    unbuffered, so that they and the module's log lines (written straight to the descriptor) reach
    stdout in the order they happen, whatever the caller's environment says."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd,
                            env=dict(os.environ if env is None else env, PYTHONUNBUFFERED="1"),
                            capture_output=True, text=True, encoding="utf-8", errors="replace",
                            timeout=timeout)
    return result.returncode, result.stdout, result.stderr


@pytest.fixture
def write_config():
    """write_config(directory, {profile: {"api_host": ..., "api_token": ...}}) -> path of config.toml."""
    return write_config_file


@pytest.fixture
def run_python():
    """run_python(code, cwd=None, env=None, timeout=120) -> (returncode, stdout, stderr)."""
    return run_python_code
