"""squid as a forward proxy for loopback clients: CONNECT to any port, plain requests in absolute
form, no caching. Its access log records method, target and status of every transaction."""
from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from components.log_file import LogFile
from components.process import ComponentProcess
from components.tools import find_tool
from components.workspace import running_as_root

# Started as root, squid runs as this user (the Debian package creates it); the workspace is its.
SQUID_USER = "proxy"

CONFIG = """\
http_port 127.0.0.1:{port}
pid_filename {folder}/squid.pid
cache_log {folder}/cache.log
logformat morvex %rm %ru %>Hs
access_log stdio:{folder}/access.log logformat=morvex
buffered_logs off
cache deny all
coredump_dir {folder}
pinger_enable off
shutdown_lifetime 0 seconds
{user}
acl loopback src 127.0.0.1/32
http_access allow loopback
http_access deny all
"""


@dataclass
class SquidProxy:
    process: ComponentProcess
    access_log: LogFile

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.process.port}"

    def stop(self) -> None:
        self.process.stop()


def start_squid(folder: Path) -> SquidProxy:
    squid = find_tool("squid")
    config = folder / "squid.conf"
    user = f"cache_effective_user {SQUID_USER}" if running_as_root() else ""

    def command(port: int) -> list[str]:
        config.write_text(CONFIG.format(port=port, folder=folder, user=user))
        return [squid, "-N", "-f", str(config)]

    process = ComponentProcess("squid", command, folder / "output.log")
    return SquidProxy(process, LogFile(folder / "access.log"))
