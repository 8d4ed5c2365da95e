"""The golden cases shipped beside the repository (../shared/golden)."""

import json
from pathlib import Path

GOLDEN_DIR = Path(__file__).resolve().parents[2].parent / "shared" / "golden"


def load(name: str) -> list[dict]:
    with open(GOLDEN_DIR / name, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def case_ids(cases: list[dict]) -> list[str]:
    return [case["id"] for case in cases]
