"""What a call must leave as it found it: this process's threads and open descriptors."""
import os


def process_counts() -> tuple[int, list[str]]:
    """Threads of this process and its open descriptors (the listing's own one is the same each time)."""
    return len(os.listdir("/proc/self/task")), sorted(os.listdir("/proc/self/fd"))
