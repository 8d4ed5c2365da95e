"""mitmproxy as a TLS-inspecting proxy: it makes its own root in its configuration directory and
checks the platform's certificate against the given root. Its output lists every request."""
from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from components.log_file import LogFile
from components.process import ComponentProcess, child_environment
from components.tools import find_tool


@dataclass
class MitmProxy:
    process: ComponentProcess
    ca_cert: Path  # the root it signs the certificates it shows with
    output: LogFile

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.process.port}"

    def stop(self) -> None:
        self.process.stop()


def start_mitmproxy(folder: Path, upstream_ca: Path) -> MitmProxy:
    mitmdump = find_tool("mitmdump")
    confdir = folder / "conf"
    confdir.mkdir()

    def command(port: int) -> list[str]:
        return [mitmdump, "--listen-host", "127.0.0.1", "--listen-port", str(port),
                "--set", f"confdir={confdir}", "--set", f"ssl_verify_upstream_trusted_ca={upstream_ca}",
                "--set", "flow_detail=1"]

    # Its flow lines cut URLs at the terminal's width.
    env = child_environment(PYTHONUNBUFFERED="1", HOME=str(folder), COLUMNS="4096")
    process = ComponentProcess("mitmproxy", command, folder / "output.log", env=env)
    return MitmProxy(process, confdir / "mitmproxy-ca-cert.pem", LogFile(folder / "output.log"))
