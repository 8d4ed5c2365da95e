"""A throw-away self-signed certificate for 127.0.0.1 and localhost, made with the openssl command."""
import pathlib
import shutil
import ssl
import subprocess


class CertificateError(RuntimeError):
    pass


def make_self_signed(folder: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path]:
    openssl = shutil.which("openssl")
    if openssl is None:
        raise CertificateError("the openssl command is needed for --tls (Debian package openssl)")
    cert, key = folder / "cert.pem", folder / "key.pem"
    command = [openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-days", "7", "-subj", "/CN=127.0.0.1",
               "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
               "-keyout", str(key), "-out", str(cert)]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise CertificateError(f"openssl failed: {result.stderr.strip()}")
    key.chmod(0o600)
    return cert, key


def server_context(cert: pathlib.Path, key: pathlib.Path) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(cert, key)
    except (OSError, ssl.SSLError) as problem:
        raise CertificateError(f"cannot load certificate {cert} / key {key}: {problem}") from None
    return context
