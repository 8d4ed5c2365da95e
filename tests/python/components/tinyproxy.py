"""tinyproxy with Basic authentication, for loopback clients. Its log records every request line."""
from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from components.log_file import LogFile
from components.process import ComponentProcess
from components.tools import find_tool
from components.workspace import running_as_root

# Started as root, tinyproxy runs as this user; the workspace is its.
TINYPROXY_USER, TINYPROXY_GROUP = "nobody", "nogroup"

CONFIG = """\
Listen 127.0.0.1
Port {port}
Timeout 60
LogFile "{folder}/tinyproxy.log"
LogLevel Info
PidFile "{folder}/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
BasicAuth {user} {password}
{account}
"""


@dataclass
class TinyproxyProxy:
    process: ComponentProcess
    log: LogFile
    user: str
    password: str

    def url(self, password: str | None = None) -> str:
        """The proxy URL with the credentials in it (another password when given)."""
        return f"http://{self.user}:{self.password if password is None else password}@127.0.0.1:{self.process.port}"

    def stop(self) -> None:
        self.process.stop()


def start_tinyproxy(folder: Path, user: str, password: str) -> TinyproxyProxy:
    tinyproxy = find_tool("tinyproxy")
    config = folder / "tinyproxy.conf"
    account = f"User {TINYPROXY_USER}\nGroup {TINYPROXY_GROUP}" if running_as_root() else ""

    def command(port: int) -> list[str]:
        config.write_text(CONFIG.format(port=port, folder=folder, user=user, password=password, account=account))
        return [tinyproxy, "-d", "-c", str(config)]

    process = ComponentProcess("tinyproxy", command, folder / "output.log")
    return TinyproxyProxy(process, LogFile(folder / "tinyproxy.log"), user, password)
