"""Pull a whole asset inventory with a JSON query, then tag a few devices."""

import json
import sys
import time
from collections import Counter

from morvex_api import MorvexAPI

QUERY = {
    "combinator": "AND",
    "rules": [
        {"entity_type": "asset", "field": "os.family", "operator": "exists"},
    ],
}


def main(profile: str) -> None:
    api = MorvexAPI(profile)
    org = api.user_orgs()[0]
    api.add_org_id(org["id"])

    started = time.perf_counter()
    assets = api.query_with_string(json.dumps(QUERY))
    elapsed = time.perf_counter() - started
    print(f"{len(assets)} assets of {org['org_name']} in {elapsed:.2f} s "
          f"({len(assets) / elapsed if elapsed else 0:,.0f} assets/s)")
    kinds = Counter(str(asset.get("asset_type")) for asset in assets)
    print("by type:", ", ".join(f"{kind} {count}" for kind, count in kinds.most_common()))

    to_tag = [str(asset["id"]) for asset in assets[:3]]
    api.add_tags(org["id"], to_tag, "reviewed", "2026-12")
    print(f"tagged {len(to_tag)} assets with reviewed=2026-12")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "default")
