"""Organisations and their integration configurations, generated from the seed."""
import random
from dataclasses import dataclass

from .mixing import stable_hash, timestamp_text, uuid_text

_ORG_NAMES = [
    ("Ålesund Freight AS", "alesund-freight"),
    ("Kestrel Dynamics", "kestrel"),
    ("Café Lumière SARL", "cafe-lumiere"),
    ("北辰製作所", "hokushin"),
    ("Zoë & Søren Design", "zoe-soren"),
    ("Brightwater Clinics", "brightwater"),
    ("Müller-Özdemir GmbH", "mueller-oezdemir"),
    ("Quarry Lane Holdings", "quarry-lane"),
    ("Saúde Norte", "saude-norte"),
    ("Tessaro Labs 🚀", "tessaro-labs"),
]

_PLATFORMS = ["cloud-compute", "directory", "endpoint-agent", "ticketing", "mobile-fleet", "network-scan"]
_SCHEMAS = ["schema.cloud.v2", "schema.directory.v1", "schema.agent.v3", "schema.ticketing.v1"]
_LABELS = ["Production estate", "Lab – Zürich", "東京オフィス", "Legacy import", "Staging 🧪", "EU tenants"]
_REGIONS = ["eu-central", "us-east", "ap-northeast", "sa-east"]


@dataclass(frozen=True)
class Organisation:
    id: str
    name: str
    slug: str
    created: str
    mfa_enabled: bool
    index: int

    def to_json(self) -> dict:
        return {"created": self.created, "id": self.id, "mfa_enabled": self.mfa_enabled,
                "org_name": self.name, "org_slug": self.slug}


def make_organisations(seed: int, count: int) -> list["Organisation"]:
    orgs = []
    for i in range(count):
        h1, h2 = stable_hash(seed, "org", i), stable_hash(seed, "org2", i)
        name, slug = _ORG_NAMES[i % len(_ORG_NAMES)]
        if i >= len(_ORG_NAMES):
            name, slug = f"{name} {i // len(_ORG_NAMES) + 1}", f"{slug}-{i // len(_ORG_NAMES) + 1}"
        orgs.append(Organisation(id=f"org-{uuid_text(h1, h2)}", name=name, slug=slug,
                                 created=timestamp_text(h1, 2016, 6), mfa_enabled=bool(h2 & 1), index=i))
    return orgs


def make_integration_configs(seed: int, org: Organisation) -> list[dict]:
    """Two to five configurations; labels and settings are sometimes null or partly filled."""
    rnd = random.Random(stable_hash(seed, "configs", org.id))
    configs = []
    for n in range(rnd.randint(2, 5)):
        settings = _settings(rnd) if n % 3 != 1 else None
        config = {
            "org_id": org.id,
            "id": uuid_text(rnd.getrandbits(64), rnd.getrandbits(64)),
            "platform_id": rnd.choice(_PLATFORMS),
            "integration_id": uuid_text(rnd.getrandbits(64), rnd.getrandbits(64)),
            "access_config_id": uuid_text(rnd.getrandbits(64), rnd.getrandbits(64)),
            "config_set": {"schema_id": rnd.choice(_SCHEMAS), "settings": settings},
            "label": rnd.choice(_LABELS) if n % 2 == 0 else None,
            "enabled": rnd.random() < 0.7,
            "created_timestamp": timestamp_text(rnd.getrandbits(64), 2020, 2),
            "last_updated_timestamp": timestamp_text(rnd.getrandbits(64), 2022, 3),
        }
        if n == 2:
            # The platform adds members that clients do not know about.
            config["health"] = {"status": "degraded", "last_error": None, "retries": 3}
        configs.append(config)
    return configs


def _settings(rnd: random.Random) -> dict:
    candidates = {
        "project_id": f"proj-{rnd.getrandbits(24):06x}",
        "include_autoscaling_groups": rnd.random() < 0.5,
        "site_code": rnd.choice(["ZRH-01", "NRT-2", "GRU-A", "ÅES-7"]),
        "database": rnd.choice(["inventory", "cmdb_prod", "資産"]),
        "client_id": f"client-{rnd.getrandbits(32):08x}",
        "oauth_region": rnd.choice(_REGIONS),
    }
    kept = {k: v for k, v in candidates.items() if rnd.random() < 0.6}
    if rnd.random() < 0.3:
        kept["poll_interval_s"] = 900  # unknown to clients
    return kept


def continuation_token(seed: int, org: Organisation):
    """Some organisations answer with a token, others with null."""
    h = stable_hash(seed, "token", org.id)
    return None if h % 2 else f"ct-{h:016x}"
