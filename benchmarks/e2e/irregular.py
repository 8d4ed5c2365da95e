"""Irregular device records: what a real inventory gives that the regular profile does not.

Every record draws its own values instead of picking pre-serialised pieces: free-form tag maps
whose key sets and key orders vary per record, unique addresses, MACs, host names and timestamps,
service lists of varying length whose members are present or not, and mostly unique numbers.
A record is a function of (seed, organisation key, index) only, like the regular profile's.
"""
import json
import random

from fake_platform.mixing import MASK64, splitmix64, timestamp_text, uuid_text

_TAG_KEYS = ["env", "team", "owner", "cost-center", "pci", "région", "tier", "patch-window", "app", "stack",
             "backup", "dr-site", "data-class", "sla", "project", "service", "zone", "rack-row", "os-family",
             "maintainer", "budget", "lifecycle", "compliance", "monitoring", "経路", "ünit"]
_WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliett",
          "kilo", "lima", "mike", "nordlys", "ødegaard", "café", "東京", "zürich", "são-paulo", "reykjavík"]
_SERVICE_NAMES = ["sshd", "nginx", "postgres", "redis", "kubelet", "node-exporter", "chronyd", "smbd",
                  "mysqld", "dockerd", "cron", "rsyslogd", "haproxy", "vault", "consul", "etcd"]
_STATES = ["running", "stopped", "degraded", "starting"]
_DOMAINS = ["corp.example", "lab.example", "ops.example.net", "bücher.example", "例え.example"]
_OS = ["Lindenix Server 5.15", "Corvo OS 13.0", "Halvard Server 2022", "QuillBSD 13.2", "Firmware Ærø 2.0.7"]


def _dumps(value) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class IrregularAssetFactory:
    def __init__(self, seed: int):
        self._seed = seed

    def compose(self, org_id_json: bytes, org_key: int, index: int) -> bytes:
        h = splitmix64((org_key + index) & MASK64)
        g = splitmix64(h ^ 0x5DEECE66D)
        rnd = random.Random(h ^ self._seed)
        bits = rnd.getrandbits
        word = rnd.choice
        host = f"{word(_WORDS)}-{bits(32):08x}"
        record = {
            "id": uuid_text(h, g), "asset_type": "device", "org_id": json.loads(org_id_json),
            "hostname": host, "fqdn": f"{host}.{word(_DOMAINS)}",
            "os": word(_OS), "first_seen": timestamp_text(bits(64)), "last_seen": timestamp_text(bits(64)),
            "risk_score": round(rnd.uniform(0, 100), 3), "memory_bytes": bits(40),
            "interfaces": [self._interface(rnd) for _ in range(rnd.randint(1, 4))],
            "services": [self._service(rnd) for _ in range(rnd.randint(0, 12))],
            "tags": self._tags(rnd),
            "counters": {key: bits(rnd.choice((16, 32, 48, 62))) for key in
                         rnd.sample(["uptime_seconds", "bytes_in", "bytes_out", "packets", "errors", "drops",
                                     "clock_skew_ms", "reboots"], rnd.randint(2, 8))},
            "sensor_readings": [round(rnd.gauss(40, 15), rnd.randint(1, 6)) for _ in range(rnd.randint(0, 8))],
            "last_scan": None if rnd.random() < 0.1 else timestamp_text(bits(64)),
            "notes": None if rnd.random() < 0.5 else f"{word(_WORDS)} {bits(20)} — {word(_WORDS)} ✓",
        }
        if rnd.random() < 0.4:
            record["cloud"] = {"provider": word(["nimbus", "stratus", "cirrus"]), "instance_id": f"i-{bits(48):012x}",
                               "region": f"{word(['eu', 'us', 'ap'])}-{rnd.randint(1, 9)}"}
        if rnd.random() < 0.3:
            record["owner"] = {"email": f"user{bits(24)}@corp.example", "employee_no": bits(24)}
        return _dumps(record).encode()

    @staticmethod
    def _interface(rnd) -> dict:
        bits = rnd.getrandbits
        mac = bits(48)
        interface = {"name": f"{rnd.choice(['eth', 'wlan', 'en', 'bond'])}{rnd.randint(0, 9)}",
                     "mac": ":".join(f"{(mac >> s) & 0xFF:02x}" for s in range(0, 48, 8)),
                     "ipv4": [f"10.{bits(8)}.{bits(8)}.{1 + bits(8) % 254}" for _ in range(rnd.randint(0, 2))],
                     "mtu": rnd.choice([1500, 9000, 1400 + bits(7)])}
        if rnd.random() < 0.6:
            interface["ipv6"] = [f"fd{bits(8):02x}::{bits(16):x}:{bits(16):x}:{bits(16):x}"]
        if rnd.random() < 0.5:
            interface["speed_mbps"] = rnd.choice([100, 1000, 2500, 10000, 25000])
        return interface

    @staticmethod
    def _service(rnd) -> dict:
        service = {"name": rnd.choice(_SERVICE_NAMES), "port": 1 + rnd.getrandbits(16) % 65535}
        for key, make in (("pid", lambda: rnd.getrandbits(22)), ("state", lambda: rnd.choice(_STATES)),
                          ("started", lambda: timestamp_text(rnd.getrandbits(64))),
                          ("version", lambda: f"{rnd.randint(0, 20)}.{rnd.randint(0, 99)}.{rnd.randint(0, 999)}"),
                          ("cpu_percent", lambda: round(rnd.random() * 100, 2)), ("tls", lambda: rnd.random() < 0.5)):
            if rnd.random() < 0.6:
                service[key] = make()
        return service

    @staticmethod
    def _tags(rnd) -> dict:
        keys = rnd.sample(_TAG_KEYS, rnd.randint(0, 9))
        return {key: (None if rnd.random() < 0.1 else f"{rnd.choice(_WORDS)}-{rnd.getrandbits(12)}") for key in keys}
