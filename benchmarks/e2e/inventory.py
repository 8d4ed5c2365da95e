"""The benchmark's data: every answer of the page server, serialised once before it starts listening.

In the regular profile asset records come from the fake platform's generator, so they look like
the platform's (tens of members, nested objects and arrays, integers at the 64-bit edges, floats,
booleans, nulls, non-ASCII text); the irregular profile draws every record afresh (irregular.py).
The same seed always gives the same bytes.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))

from fake_platform.assets import AssetFactory, dumps  # noqa: E402
from fake_platform.organisations import make_organisations  # noqa: E402
from irregular import IrregularAssetFactory  # noqa: E402

PAGE_SIZE = 250
ORG_COUNT = 10
# "regular": records from a few hundred shared pieces; "irregular": every record drawn afresh.
PROFILES = ("regular", "irregular")


def http_response(body: bytes, status: bytes = b"200 OK") -> bytes:
    """A whole HTTP/1.1 response, headers and body in one buffer so that one send() carries it."""
    head = b"HTTP/1.1 %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (status, len(body))
    return head + body


def error_response(status: bytes, message: str) -> bytes:
    return http_response(dumps({"error": message}).encode(), status)


class Inventory:
    """All pages of one organisation's inventory, as ready-to-send responses."""

    def __init__(self, seed: int, asset_count: int, profile: str = "regular"):
        self.asset_count = asset_count
        organisations = make_organisations(seed, ORG_COUNT)
        self.org_id = organisations[0].id
        self.orgs_response = http_response(dumps({"orgs": [org.to_json() for org in organisations]}).encode())
        factory = AssetFactory(seed) if profile == "regular" else IrregularAssetFactory(seed)
        org_key = AssetFactory.key_of(seed, self.org_id)
        org_json = dumps(self.org_id).encode()
        # Pages 0 .. asset_count // PAGE_SIZE; the last one is short (possibly empty) and ends a query.
        self._pages = []
        self.body_bytes = 0
        for page in range(asset_count // PAGE_SIZE + 1):
            start = page * PAGE_SIZE
            stop = min(start + PAGE_SIZE, asset_count)
            items = b",".join([factory.compose(org_json, org_key, i) for i in range(start, stop)])
            response = http_response(self._page_body(items, page))
            self.body_bytes += len(response)
            self._pages.append(response)

    @property
    def page_count(self) -> int:
        return len(self._pages)

    def page_response(self, page: int) -> bytes:
        if page < len(self._pages):
            return self._pages[page]
        return http_response(self._page_body(b"", page))

    def _page_body(self, items: bytes, page: int) -> bytes:
        return b'{"items":[%s],"pagination":{"total":%d,"page":%d,"per_page":%d}}' % (
            items, self.asset_count, page, PAGE_SIZE)
