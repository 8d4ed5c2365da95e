"""HTTPS: the platform's certificate is checked against the built-in roots, plus the file that
MORVEX_CA_BUNDLE names; a bad MORVEX_CA_BUNDLE fails construction instead of being ignored."""
from __future__ import annotations

import os
import shutil
import socket
import subprocess
from pathlib import Path

import pytest

from morvex_api import MorvexAPI

ORGS = "/v1/admin/org"
ASSETS = "/v3/asset/device"
QUERY = '{"combinator":"AND","rules":[]}'
TOKEN = "tok-test"


@pytest.fixture
def tls_workdir(https_platform, workdir, write_config, monkeypatch):
    """The working directory with the profile "test" pointing at the HTTPS platform."""
    write_config(workdir, {"test": {"api_host": https_platform.url, "api_token": TOKEN}})
    monkeypatch.delenv("MORVEX_CA_BUNDLE", raising=False)
    return workdir


def other_certificate(folder: Path) -> Path:
    """A self-signed certificate for the same names that the platform does not hold the key of."""
    openssl = shutil.which("openssl")
    if openssl is None:
        pytest.skip("the openssl command is needed")
    cert = folder / "other.pem"
    subprocess.run([openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(folder / "other.key"), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    return cert


def failure(call) -> str:
    with pytest.raises(RuntimeError) as raised:
        call()
    text = str(raised.value)
    assert TOKEN not in text
    return text


def sending_error(url: str, cause: str) -> str:
    return f"error sending request for url ({url}): {cause}\n\nCaused by:\n    {cause}"


@pytest.mark.parametrize("bundle", ["unset", "empty", "another certificate"])
def test_a_self_signed_platform_is_refused(https_platform, tls_workdir, monkeypatch, bundle):
    if bundle == "empty":
        monkeypatch.setenv("MORVEX_CA_BUNDLE", "")
    elif bundle == "another certificate":
        monkeypatch.setenv("MORVEX_CA_BUNDLE", str(other_certificate(tls_workdir)))
    api = MorvexAPI("test")
    api.add_org_id("org-s")
    cause = "SSL certificate problem: self-signed certificate"
    assert failure(api.user_orgs) == sending_error(https_platform.url + ORGS, cause)
    assert failure(lambda: api.query_with_string(QUERY)) == sending_error(https_platform.url + ASSETS, cause)
    # The handshake failed before any request went out.
    assert https_platform.requests() == []


def bundle_with_the_certificate(folder: Path, cert: str, layout: str) -> Path:
    pem = Path(cert).read_text()
    texts = {
        "alone": pem,
        "among other text and certificates": "roots for the test\n" + other_certificate(folder).read_text()
                                             + "\n# the platform\n" + pem + "\ntrailing words\n",
    }
    path = folder / "bundle.pem"
    path.write_text(texts[layout])
    return path


@pytest.mark.parametrize("layout", ["alone", "among other text and certificates"])
def test_the_bundle_makes_the_platform_trusted(https_platform, tls_workdir, monkeypatch, layout):
    monkeypatch.setenv("MORVEX_CA_BUNDLE", str(bundle_with_the_certificate(tls_workdir, https_platform.cert, layout)))
    api = MorvexAPI("test")
    api.add_org_id("org-s")
    https_platform.set_inventory("org-s", 600)
    assert [org["id"] for org in api.user_orgs()] == https_platform.org_ids()
    assert len(api.query_with_string(QUERY)) == 600
    requests = https_platform.requests()
    assert all(r.tls for r in requests)
    # One handshake per call: the three pages of the query share one connection, the calls do not.
    assert [r.connection for r in requests].count(requests[1].connection) == 3
    assert requests[0].connection != requests[1].connection
    assert requests[0].header("Authorization") == f"Token {TOKEN}"


def test_the_bundle_is_read_at_construction(https_platform, tls_workdir, monkeypatch):
    bundle = tls_workdir / "bundle.pem"
    bundle.write_text(Path(https_platform.cert).read_text())
    monkeypatch.setenv("MORVEX_CA_BUNDLE", str(bundle))
    trusting = MorvexAPI("test")
    bundle.unlink()
    monkeypatch.delenv("MORVEX_CA_BUNDLE")
    assert len(trusting.user_orgs()) == 3
    failure(MorvexAPI("test").user_orgs)


def test_the_name_in_the_url_must_match_the_certificate(https_platform, tls_workdir, write_config, monkeypatch):
    name = socket.gethostname()
    try:
        if name == "localhost" or socket.gethostbyname(name) != "127.0.0.1":
            pytest.skip("no host name other than localhost resolves to 127.0.0.1 here")
    except OSError:
        pytest.skip("the host name does not resolve")
    url = https_platform.url.replace("127.0.0.1", name)
    write_config(tls_workdir, {"test": {"api_host": url, "api_token": TOKEN}})
    monkeypatch.setenv("MORVEX_CA_BUNDLE", https_platform.cert)
    api = MorvexAPI("test")
    assert failure(api.user_orgs) == sending_error(
        url + ORGS, f"SSL: no alternative certificate subject name matches target host name '{name}'")
    assert https_platform.requests() == []


def unreadable(reason: str) -> str:
    return f"cannot read MORVEX_CA_BUNDLE file {{path}}: {reason}\n\nCaused by:\n    {reason}"


NO_CERTIFICATE = "MORVEX_CA_BUNDLE file {path} holds no PEM certificate"

BAD_BUNDLES = {
    "missing": (lambda folder: folder / "missing.pem", unreadable("No such file or directory (os error 2)")),
    "directory": (lambda folder: folder, unreadable("Is a directory (os error 21)")),
    "empty": (lambda folder: write(folder / "empty.pem", ""), NO_CERTIFICATE),
    "words": (lambda folder: write(folder / "words.pem", "not a certificate\n"), NO_CERTIFICATE),
    "key only": (lambda folder: write(folder / "key.pem", "-----BEGIN PRIVATE KEY-----\n"
                                      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49\n-----END PRIVATE KEY-----\n"), NO_CERTIFICATE),
    "damaged certificate": (lambda folder: write(folder / "damaged.pem", "-----BEGIN CERTIFICATE-----\n"
                                                 "not base64 at all\n-----END CERTIFICATE-----\n"), NO_CERTIFICATE),
    # Construction neither waits for a writer nor reads without end.
    "fifo": (lambda folder: fifo(folder / "roots.fifo"), unreadable("not a regular file")),
    "device": (lambda folder: Path("/dev/zero"), unreadable("not a regular file")),
    "too large": (lambda folder: sparse(folder / "huge.pem", 65 * 1024 * 1024), unreadable("larger than 64 MiB")),
}


@pytest.mark.parametrize("bundle", BAD_BUNDLES)
def test_a_bad_bundle_fails_construction(tls_workdir, monkeypatch, bundle):
    make, message = BAD_BUNDLES[bundle]
    path = make(tls_workdir)
    monkeypatch.setenv("MORVEX_CA_BUNDLE", str(path))
    with pytest.raises(RuntimeError) as raised:
        MorvexAPI("test")
    assert str(raised.value) == message.format(path=path)


def test_an_unreadable_bundle_fails_construction(tls_workdir, monkeypatch):
    if os.geteuid() == 0:
        pytest.skip("permissions do not stop root")
    path = write(tls_workdir / "locked.pem", "x")
    path.chmod(0)
    monkeypatch.setenv("MORVEX_CA_BUNDLE", str(path))
    with pytest.raises(RuntimeError, match=r"^cannot read MORVEX_CA_BUNDLE file .*Permission denied \(os error 13\)"):
        MorvexAPI("test")


def write(path: Path, text: str) -> Path:
    path.write_text(text)
    return path


def fifo(path: Path) -> Path:
    os.mkfifo(path)
    return path


def sparse(path: Path, size: int) -> Path:
    with path.open("wb") as file:
        file.truncate(size)
    return path
