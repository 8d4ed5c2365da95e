"""A private directory for one component's configuration, pid file and logs."""
from __future__ import annotations

import os
import pwd
import shutil
import tempfile
from pathlib import Path


def running_as_root() -> bool:
    return os.geteuid() == 0


def make_workspace(name: str, owner: str | None = None) -> Path:
    """A fresh directory that a program which drops root privileges to `owner` can still write to.
    pytest's own temporary directories are private to the user who runs the tests."""
    folder = Path(tempfile.mkdtemp(prefix=f"morvex-{name}-"))
    folder.chmod(0o755)
    if owner is not None and running_as_root():
        account = pwd.getpwnam(owner)
        os.chown(folder, account.pw_uid, account.pw_gid)
    return folder


def remove_workspace(folder: Path) -> None:
    shutil.rmtree(folder, ignore_errors=True)
