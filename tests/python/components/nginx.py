"""nginx as a TLS front to the fake platform: one port with TLS 1.2 and HTTP/1.1 only, another with
TLS 1.3 and HTTP/2 offered through ALPN. Its access log records the protocols of every request."""
from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from components.certificates import LocalAuthority
from components.log_file import LogFile
from components.process import ComponentProcess, free_port, listening
from components.tools import find_tool

# method, target, status, TLS version, HTTP version, port
LOG_FORMAT = "'$request_method $request_uri $status $ssl_protocol $server_protocol $server_port'"

CONFIG = """\
# One process, no privilege change: runs the same as root or as a normal user.
master_process off;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log info;
events {{ worker_connections 64; }}
http {{
    log_format morvex {log_format};
    access_log {folder}/access.log morvex;
    client_body_temp_path {folder}/client_body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    proxy_buffering off;
    proxy_http_version 1.1;
    server {{
        listen 127.0.0.1:{tls12_port} ssl;
        ssl_protocols TLSv1.2;
        location / {{ proxy_pass {upstream}; }}
    }}
    server {{
        listen 127.0.0.1:{tls13_port} ssl http2;
        ssl_protocols TLSv1.3;
        location / {{ proxy_pass {upstream}; }}
    }}
}}
"""


@dataclass
class NginxFront:
    process: ComponentProcess
    tls12_port: int  # TLS 1.2, HTTP/1.1
    tls13_port: int  # TLS 1.3, HTTP/2 by ALPN
    access_log: LogFile

    def stop(self) -> None:
        self.process.stop()


def start_nginx(folder: Path, authority: LocalAuthority, upstream: str) -> NginxFront:
    nginx = find_tool("nginx")
    config = folder / "nginx.conf"
    ports: dict[str, int] = {}

    def command(tls12_port: int) -> list[str]:
        # The second port is picked here; a lost race for it makes nginx exit and start again.
        ports["tls12"], ports["tls13"] = tls12_port, free_port()
        config.write_text(CONFIG.format(folder=folder, log_format=LOG_FORMAT, cert=authority.server_cert,
                                        key=authority.server_key, upstream=upstream,
                                        tls12_port=ports["tls12"], tls13_port=ports["tls13"]))
        return [nginx, "-p", str(folder), "-c", str(config), "-e", str(folder / "error.log")]

    # Both ports: nginx listens on the first before it finds the second taken.
    process = ComponentProcess("nginx", command, folder / "output.log",
                               ready=lambda port: listening(port) and listening(ports["tls13"]))
    return NginxFront(process, ports["tls12"], ports["tls13"], LogFile(folder / "access.log"))
