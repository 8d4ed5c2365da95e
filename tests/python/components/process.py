"""One server or proxy program running in its own process group on a loopback port."""
from __future__ import annotations

import os
import signal
import socket
import subprocess
import time
from pathlib import Path
from typing import Callable

# What the sanitizer run preloads into the test interpreter must not reach the programs it starts.
INHERITED_NOT = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC", "PYTHONPATH", "PYTHONHOME",
                 "MORVEX_CA_BUNDLE", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "REQUEST_METHOD")


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port: int) -> bool:
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def child_environment(**extra: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if k.upper() not in INHERITED_NOT}
    env.update(extra)
    return env


class ComponentProcess:
    """Starts `command(port)` on a free port (again on another port if it loses a race for it) and
    waits until `ready(port)` (by default: the port accepts connections). Its output goes to
    `output`. stop() ends the whole process group and checks that nothing of it is left."""

    def __init__(self, name: str, command: Callable[[int], list[str]], output: Path, *,
                 env: dict[str, str] | None = None, cwd: Path | None = None,
                 ready: Callable[[int], bool] = listening, start_timeout: float = 60.0, attempts: int = 3):
        self.name = name
        self.output = output
        self._process: subprocess.Popen | None = None
        for _ in range(attempts):
            self.port = free_port()
            with output.open("ab") as sink:
                self._process = subprocess.Popen(command(self.port), stdin=subprocess.DEVNULL, stdout=sink,
                                                 stderr=subprocess.STDOUT, cwd=cwd,
                                                 env=child_environment() if env is None else env,
                                                 start_new_session=True)
            if self._wait_until_ready(ready, start_timeout):
                return
            self.stop()
        raise RuntimeError(f"{name} did not start; its output:\n{self.output_text()[-4000:]}")

    def _wait_until_ready(self, ready: Callable[[int], bool], timeout: float) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                return False
            if ready(self.port):
                return True
            time.sleep(0.05)
        return False

    def output_text(self) -> str:
        try:
            return self.output.read_text(errors="replace")
        except OSError:
            return ""

    def stop(self, timeout: float = 10.0) -> None:
        if self._process is None:
            return
        group = self._process.pid
        self._signal_group(group, signal.SIGTERM)
        try:
            self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._signal_group(group, signal.SIGKILL)
            self._process.wait()
        deadline = time.monotonic() + timeout
        while self._group_alive(group):
            if time.monotonic() > deadline:
                self._signal_group(group, signal.SIGKILL)
                time.sleep(0.2)
                if self._group_alive(group):
                    raise RuntimeError(f"processes of {self.name} (group {group}) are still running")
                break
            time.sleep(0.05)
        self._process = None

    @staticmethod
    def _signal_group(group: int, signum: int) -> None:
        try:
            os.killpg(group, signum)
        except ProcessLookupError:
            pass

    @staticmethod
    def _group_alive(group: int) -> bool:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return False
        return True
