"""A log file that a component appends to: the lines written after a mark."""
from __future__ import annotations

import time
from pathlib import Path


class LogFile:
    def __init__(self, path: Path):
        self.path = path

    def mark(self) -> int:
        try:
            return self.path.stat().st_size
        except FileNotFoundError:
            return 0

    def lines_since(self, mark: int) -> list[str]:
        try:
            with self.path.open("rb") as file:
                file.seek(mark)
                text = file.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return []
        return text.splitlines()

    def wait_for_lines(self, mark: int, count: int, keep: callable = lambda line: True,
                       timeout: float = 10.0, settle: float = 0.3) -> list[str]:
        """The kept lines after mark once there are at least count of them (or the timeout has
        passed), after a short wait for any that would come late."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len([line for line in self.lines_since(mark) if keep(line)]) >= count:
                break
            time.sleep(0.05)
        time.sleep(settle)
        return [line for line in self.lines_since(mark) if keep(line)]
