"""The golden cases kept with the tests (tests/data/golden)."""

import json
from pathlib import Path

GOLDEN_DIR = Path(__file__).resolve().parents[1] / "data" / "golden"


def load(name: str) -> list[dict]:
    with open(GOLDEN_DIR / name, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def case_ids(cases: list[dict]) -> list[str]:
    return [case["id"] for case in cases]


def typed(value, ordered: bool = True):
    """value in a form that compares types as well as values: 1, 1.0 and True differ, so do 0.0
    and -0.0. The key order of the outermost dict counts when ordered; that of nested dicts never."""
    if isinstance(value, dict):
        items = [(key, typed(item, False)) for key, item in value.items()]
        return (type(value).__name__, items if ordered else sorted(items, key=lambda pair: pair[0]))
    if isinstance(value, list):
        return (type(value).__name__, [typed(item, False) for item in value])
    return (type(value).__name__, repr(value))


def expected_records(texts: list[str]) -> list:
    """The expected records of a case, as Python would get them."""
    return [json.loads(text) for text in texts]
