"""A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost signed by
it, made with the openssl command."""
from __future__ import annotations

import subprocess
from dataclasses import dataclass
from pathlib import Path

from components.tools import find_tool

SUBJECT_NAMES = "subjectAltName=IP:127.0.0.1,DNS:localhost"


@dataclass(frozen=True)
class LocalAuthority:
    ca_cert: Path  # the root to trust
    server_cert: Path  # for 127.0.0.1 and localhost, signed by the root
    server_key: Path


def _openssl(*arguments: str) -> None:
    result = subprocess.run([find_tool("openssl"), *arguments], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {arguments[0]} failed: {result.stderr.strip()}")


def make_local_authority(folder: Path) -> LocalAuthority:
    ca_cert, ca_key = folder / "test-ca.pem", folder / "test-ca.key"
    request, server_cert, server_key = folder / "server.csr", folder / "server.pem", folder / "server.key"
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *curve, "-days", "2", "-subj", "/CN=morvex test root",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-keyout", str(ca_key), "-out", str(ca_cert))
    _openssl("req", "-new", *curve, "-subj", "/CN=127.0.0.1", "-keyout", str(server_key), "-out", str(request))
    extensions = folder / "server.ext"
    extensions.write_text(f"{SUBJECT_NAMES}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", str(request), "-CA", str(ca_cert), "-CAkey", str(ca_key), "-CAcreateserial",
             "-days", "2", "-extfile", str(extensions), "-out", str(server_cert))
    return LocalAuthority(ca_cert, server_cert, server_key)
