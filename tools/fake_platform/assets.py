"""Realistic device records (2-4 KB of JSON each), composed quickly from pre-serialised pieces.

A record is a function of (seed, organisation key, index) only, so any page can be rebuilt on
demand and the same seed always gives the same bytes. Shared pieces (software lists, owners, ...)
are drawn once per seed and serialised once; per-device members are formatted directly.
"""
import json
import random

from .mixing import MASK64, splitmix64, stable_hash, timestamp_text, uuid_text


def dumps(value) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


_OS = [
    ("lindenix", "Lindenix Server", "5.15"), ("lindenix", "Lindenix Desktop", "6.1"),
    ("corvo", "Corvo OS", "12.4"), ("corvo", "Corvo OS", "13.0"), ("halvard", "Halvard Workstation", "22H2"),
    ("halvard", "Halvard Server", "2022"), ("quill", "QuillBSD", "13.2"), ("embedded", "Firmware Ærø", "2.0.7"),
]
_VENDORS = ["Tessaro Labs", "Nordlys Systems", "Kaizen 電子", "Baía Computing", "Ødegaard Industri", "Pinecrest"]
_SOFTWARE = ["Quillpad", "Bramble Browser", "Lattice Office", "Harbor VPN", "Cobalt Shell", "Mosaic Viewer",
             "Fjord Sync", "Tanuki Chat 🦝", "Ledger Pro", "Orchid Mail", "Saffron IDE", "Glacier Backup",
             "Résumé Builder", "数据助手", "Pulse Agent", "Ember DB"]
_SEVERITIES = ["low", "medium", "high", "critical"]
_PEOPLE = ["Zoë Ångström", "Bjørn Ødegård", "Chloé Lefèvre", "Jürgen Weiß", "佐藤 花子", "Łukasz Żółć",
           "Siobhán Ó Briain", "Nguyễn Thị Lan", "Ana Conceição", "Ravi Iyer", "Ifeoma Okonkwo", "Emma Stone-Hall"]
_DEPARTMENTS = ["Finance", "R&D", "Opérations", "営業部", "Security", "Facilities"]
_PLACES = [("Zürich", "CH", 47.3769, 8.5417), ("東京", "JP", 35.6762, 139.6503), ("São Paulo", "BR", -23.5505, -46.6333),
           ("Reykjavík", "IS", 64.1466, -21.9426), ("Kraków", "PL", 50.0647, 19.945), ("Nairobi", "KE", -1.2921, 36.8219),
           ("Montréal", "CA", 45.5019, -73.5674), ("Wellington", "NZ", -41.2865, 174.7762)]
_NOTES = [None, None, "Replaced battery 2023 — see ticket #4411", "Shared kiosk; do not reimage ⚠️",
          "Line one\nline two\twith a tab", 'Owner says "temporary", path C:\\Temp\\stage',
          "Prüfung ausstehend; naïve façade test", "設置場所: 3階 サーバールーム", "🔥🔥 hot spare 🔥🔥", ""]
_TAG_NAMES = ["env", "team", "owner", "cost-center", "pci", "région", "tier", "patch-window"]
_TAG_VALUES = ["prod", "staging", "dev", "blue", "€-budget", "東", None, "weekly", "ünïcode"]
_FRAMEWORKS = ["baseline-2024", "internal-hardening", "vendor-guide", "prüfkatalog"]
_PORTS = [22, 25, 53, 80, 123, 135, 139, 443, 445, 3306, 3389, 5432, 5900, 6443, 8080, 8443, 9100]
_DOMAINS = ["corp.example", "lab.example", "ops.example.net", "bücher.example", "例え.example"]
_HOST_PREFIXES = ["wks", "srv", "db", "edge", "kiosk", "build", "café", "ストア", "node"]


class AssetFactory:
    """Builds device records for any organisation key and index."""

    def __init__(self, seed: int):
        rnd = random.Random(seed)
        self._os = [dumps(self._os_record(rnd, *os)).encode() for os in _OS]
        self._hardware = [self._hardware_record(rnd).encode() for _ in range(17)]
        self._software = [dumps(self._software_list(rnd)).encode() for _ in range(127)]
        self._vulnerabilities = [dumps(self._vulnerability_list(rnd)).encode() for _ in range(89)]
        self._owners = [dumps(self._owner(rnd)).encode() for _ in range(41)]
        self._locations = [dumps(self._location(rnd)).encode() for _ in range(23)]
        self._compliance = [dumps(self._compliance(rnd)).encode() for _ in range(31)]
        self._custom_fields = [dumps(self._custom_fields(rnd)).encode() for _ in range(29)]
        self._tag_lists = [self._tag_list(rnd) for _ in range(37)]
        self._tag_lists_json = [dumps(tags).encode() for tags in self._tag_lists]
        self._ports = [dumps(sorted(rnd.sample(_PORTS, rnd.randint(0, 6)))).encode() for _ in range(43)]
        self._notes = [dumps(n).encode() for n in _NOTES] + [json.dumps("Escaped: café 🚀 \u2028 end").encode()]
        # Pieces that go inside JSON strings are stored escaped, without their quotes.
        self._hosts = [dumps(p)[1:-1].encode() for p in _HOST_PREFIXES]
        self._hosts_upper = [dumps(p.upper())[1:-1].encode() for p in _HOST_PREFIXES]
        self._domains = [dumps(d)[1:-1].encode() for d in _DOMAINS]
        self._times = [timestamp_text(rnd.getrandbits(64), 2019, 6).encode() for _ in range(1021)]
        self._interface_lists = [self._interfaces(splitmix64(rnd.getrandbits(64)), n).encode() for n in range(211)]

    @staticmethod
    def key_of(seed: int, org_id: str) -> int:
        return stable_hash(seed, "assets", org_id)

    @staticmethod
    def asset_id(org_key: int, index: int) -> str:
        h = splitmix64((org_key + index) & MASK64)
        return uuid_text(h, splitmix64(h ^ 0x5DEECE66D))

    def compose(self, org_id_json: bytes, org_key: int, index: int, extra_tags: dict | None = None) -> bytes:
        """The record as compact UTF-8 JSON; org_id_json is the organisation id already serialised.

        Built from bytes throughout: joining text that holds emoji would widen every piece to
        four bytes per character first.
        """
        h = splitmix64((org_key + index) & MASK64)
        g = splitmix64(h ^ 0x5DEECE66D)
        k = splitmix64(g)
        times = self._times
        number = b"-%05d" % index
        host = self._hosts[h % 9] + number
        domain = self._domains[(h >> 8) % 5]
        tags = self._tag_lists_json[(h >> 12) % 37]
        if extra_tags:
            tags = dumps(_merge_tags(self._tag_lists[(h >> 12) % 37], extra_tags)).encode()
        agent = b"null" if k % 7 == 0 else b'{"version":"%d.%d.%d","healthy":%s,"last_checkin":"%s"}' % (
            k % 5, (k >> 3) % 20, (k >> 8) % 300, _bool(k >> 13), times[(k >> 2) % 1021])
        cloud = b"null" if g % 3 else (
            b'{"provider":"nimbus","region":"eu-%d","instance_id":"i-%012x","tags":{"Name":"%s","autoscale":%s}}'
            % ((g >> 5) % 4, g & 0xFFFFFFFFFFFF, host, _bool(g >> 9)))
        last_scan = b"null" if h % 11 == 0 else b'"' + times[k % 1021] + b'"'
        balance = -9223372036854775808 if index % 97 == 13 else -(k % 10**12)
        return b"".join((
            b'{"id":"', uuid_text(h, g).encode(), b'","asset_type":"device","org_id":', org_id_json,
            b',"hostname":"', host, b'","fqdn":"', host, b".", domain,
            b'","display_name":"', self._hosts_upper[h % 9], number, b" (", domain, b')","os":', self._os[h % 8],
            b',"hardware":{', self._hardware[(g >> 4) % 17],
            b',"serial":"SN%010d","memory_bytes":%d},' % (g % 10**10, 1 << (30 + k % 7)),
            b'"first_seen":"%s","last_seen":"%s","last_scan":%s,' % (times[h % 1021], times[g % 1021], last_scan),
            b'"managed":%s,"is_virtual":%s,"agent":%s,' % (_bool(h >> 3), _bool(g >> 17), agent),
            b'"risk_score":%a,"criticality":%d,"exposure":"%s",' % (
                (h % 100000) / 1000, 1 + g % 5, b"internet-facing" if k % 4 == 0 else b"internal"),
            b'"interfaces":', self._interface_lists[(k >> 24) % 211], b',"open_ports":', self._ports[(k >> 3) % 43],
            b',"software":', self._software[(h >> 20) % 127],
            b',"vulnerabilities":', self._vulnerabilities[(g >> 20) % 89],
            b',"tags":', tags, b',"owner":', self._owners[(k >> 20) % 41],
            b',"location":', self._locations[(h >> 30) % 23], b',"compliance":', self._compliance[(g >> 30) % 31],
            b',"counters":{"uptime_seconds":%d,"bytes_in":%d,"inventory_hash":%d,"clock_skew_ms":%d,'
            b'"balance":%d,"epoch_ns":%d},' % (k % 40000000, (1 << 60) | h, h, -(g % 90000), balance,
                                             1_700_000_000_000_000_000 + (k % 10**17)),
            b'"sensor_readings":[%a,%a,%a,%s,%a],' % ((h % 10000) / 100, -((g % 5000) / 7), (k % 9) * 1e-7,
                                                      b"1.5e300" if index % 50 == 7 else b"0.0", (k % 1000) / 8),
            b'"notes":', self._notes[(k >> 40) % len(self._notes)],
            b',"custom_fields":', self._custom_fields[(k >> 30) % 29], b',"cloud":', cloud, b"}",
        ))

    @staticmethod
    def _interfaces(h: int, n_seed: int) -> str:
        parts = []
        for n in range(1 + n_seed % 3):
            x = splitmix64(h + n)
            mac = ":".join(f"{(x >> s) & 0xFF:02x}" for s in range(0, 48, 8))
            ipv6 = f'["fe80::{x & 0xFFFF:x}:{(x >> 16) & 0xFFFF:x}"]' if x % 3 else "[]"
            parts.append(
                f'{{"name":"{("eth", "wlan", "en")[n]}{n}","mac":"{mac}",'
                f'"ipv4":["10.{(x >> 48) & 0xFF}.{(x >> 56) & 0xFF}.{1 + (x >> 40) % 254}"],"ipv6":{ipv6},'
                f'"mtu":{1500 if x % 5 else 9000},"up":{_bool(x >> 7).decode()},"speed_mbps":{(100, 1000, 10000)[x % 3]},'
                f'"dhcp":{_bool(x >> 11).decode()},"gateway":{"null" if x % 4 == 0 else chr(34) + "10.0.0.1" + chr(34)}}}')
        return "[" + ",".join(parts) + "]"

    @staticmethod
    def _os_record(rnd, family, name, version) -> dict:
        return {"family": family, "name": name, "version": version, "build": rnd.randint(1000, 99999),
                "kernel": f"{rnd.randint(3, 6)}.{rnd.randint(0, 19)}.{rnd.randint(0, 200)}", "eol": rnd.random() < 0.2}

    @staticmethod
    def _hardware_record(rnd) -> str:
        cores = rnd.choice([2, 4, 8, 16, 32, 64])
        body = dumps({
            "vendor": rnd.choice(_VENDORS), "model": f"Model {rnd.choice('ABCXZ')}{rnd.randint(100, 999)}",
            "cpu": {"model": f"{rnd.choice(['Vireo', 'Talon', 'Krait'])} {rnd.randint(3, 9)}-{rnd.randint(1000, 9999)}",
                    "cores": cores, "threads": cores * rnd.choice([1, 2]), "ghz": round(rnd.uniform(1.2, 4.8), 2)},
            "disks": [{"mount": m, "size_bytes": rnd.randint(1, 4000) * 10**9, "free_ratio": round(rnd.random(), 4),
                       "encrypted": rnd.random() < 0.6} for m in rnd.sample(["/", "/var", "/data", "C:", "D:"], 2)],
        })
        return body[1:-1]  # members only; the caller appends per-device members

    @staticmethod
    def _software_list(rnd) -> list:
        return [{"name": name, "version": f"{rnd.randint(0, 30)}.{rnd.randint(0, 20)}.{rnd.randint(0, 999)}",
                 "vendor": rnd.choice(_VENDORS), "installed": timestamp_text(rnd.getrandbits(64), 2020, 4),
                 "size_bytes": rnd.randint(10**5, 5 * 10**9), "signed": rnd.random() < 0.8}
                for name in rnd.sample(_SOFTWARE, rnd.randint(2, 6))]

    @staticmethod
    def _vulnerability_list(rnd) -> list:
        return [{"id": f"MVX-{rnd.randint(2015, 2025)}-{rnd.randint(1, 99999):05d}",
                 "cvss": round(rnd.uniform(0.1, 10.0), 1), "severity": rnd.choice(_SEVERITIES),
                 "exploitable": rnd.random() < 0.3, "first_detected": timestamp_text(rnd.getrandbits(64), 2022, 3),
                 "patched": rnd.random() < 0.4, "references": [f"https://advisories.example/{rnd.getrandbits(32):08x}"]}
                for _ in range(rnd.randint(0, 3))]

    @staticmethod
    def _owner(rnd) -> dict:
        name = rnd.choice(_PEOPLE)
        return {"name": name, "email": f"user{rnd.randint(1, 9999)}@corp.example",
                "department": rnd.choice(_DEPARTMENTS), "employee_no": rnd.randint(1, 10**6),
                "manager": None if rnd.random() < 0.3 else rnd.choice(_PEOPLE)}

    @staticmethod
    def _location(rnd) -> dict:
        city, country, lat, lon = rnd.choice(_PLACES)
        return {"site": f"{city} {rnd.choice(['HQ', 'DC-1', 'Annex', 'Lab'])}", "city": city, "country": country,
                "lat": lat, "lon": lon, "floor": rnd.choice([None, -1, 0, 3, 12]), "rack": rnd.choice([None, "R12", "機架7"])}

    @staticmethod
    def _compliance(rnd) -> dict:
        passed = rnd.randint(10, 80)
        return {"score": round(rnd.random(), 3), "checks_passed": passed, "checks_failed": rnd.randint(0, 20),
                "frameworks": rnd.sample(_FRAMEWORKS, rnd.randint(1, 3)), "exceptions": [],
                "last_evaluated": timestamp_text(rnd.getrandbits(64), 2024, 1)}

    @staticmethod
    def _custom_fields(rnd) -> dict:
        return {"cost_center": rnd.choice(["CC-100", "CC-2ß", None]), "warranty_end": rnd.choice([None, "2026-05-31"]),
                "asset_tag": f"AT-{rnd.randint(0, 10**6):06d}", "nested": {"level": 1, "deeper": {"level": 2, "list": [1, [2, [3]]]}},
                "empty_object": {}, "empty_list": []}

    @staticmethod
    def _tag_list(rnd) -> list:
        return [{"name": n, "value": rnd.choice(_TAG_VALUES)} for n in rnd.sample(_TAG_NAMES, rnd.randint(0, 4))]


def _bool(x: int) -> bytes:
    return b"true" if x & 1 else b"false"


def _merge_tags(base: list, extra: dict) -> list:
    merged = {t["name"]: t["value"] for t in base}
    merged.update(extra)
    return [{"name": n, "value": v} for n, v in merged.items()]
