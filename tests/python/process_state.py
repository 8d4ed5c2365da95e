"""What a call must leave as it found it: this process's threads and open descriptors."""
import functools
import os
import subprocess
import sys


def process_counts() -> tuple[int, list[str]]:
    """Threads of this process and its open descriptors (the listing's own one is the same each time)."""
    return len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))


@functools.cache
def bare_interpreter_threads() -> int:
    """Threads of a new interpreter that has imported nothing: 1, or more where the machine adds
    its own to every process (an emulator's helper thread)."""
    code = "import os; print(len(os.listdir('/proc/self/task')))"
    return int(subprocess.run([sys.executable, "-I", "-c", code], capture_output=True, text=True, check=True,
                              timeout=60).stdout)
