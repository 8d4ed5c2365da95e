"""The platform's data: organisations, integration configurations, and per-organisation inventories
with the tags that clients add. Pages of the inventory are serialised on first use and cached."""
import threading
from collections import OrderedDict

from .assets import AssetFactory, dumps
from .organisations import continuation_token, make_integration_configs, make_organisations


class PageCache:
    """A byte-bounded LRU map of serialised pages."""

    def __init__(self, max_bytes: int):
        self._max_bytes = max_bytes
        self._pages: OrderedDict[tuple, bytes] = OrderedDict()
        self._bytes = 0

    def get(self, key: tuple) -> bytes | None:
        body = self._pages.get(key)
        if body is not None:
            self._pages.move_to_end(key)
        return body

    def put(self, key: tuple, body: bytes) -> None:
        if len(body) > self._max_bytes:
            return
        self.discard(key)
        self._pages[key] = body
        self._bytes += len(body)
        while self._bytes > self._max_bytes:
            _, old = self._pages.popitem(last=False)
            self._bytes -= len(old)

    def discard(self, key: tuple) -> None:
        old = self._pages.pop(key, None)
        if old is not None:
            self._bytes -= len(old)

    def discard_where(self, predicate) -> None:
        for key in [k for k in self._pages if predicate(k)]:
            self.discard(key)

    def clear(self) -> None:
        self._pages.clear()
        self._bytes = 0


class Dataset:
    """Everything the endpoints answer from. Thread-safe; reset() restores the seeded state."""

    def __init__(self, seed: int, org_count: int, assets_per_org: int, cache_bytes: int):
        self.seed = seed
        self.assets_per_org = assets_per_org
        self.organisations = make_organisations(seed, org_count)
        self._by_id = {org.id: org for org in self.organisations}
        self._configs = {org.id: make_integration_configs(seed, org) for org in self.organisations}
        self._orgs_body = dumps({"orgs": [org.to_json() for org in self.organisations]}).encode()
        self._factory = AssetFactory(seed)
        self._lock = threading.Lock()
        self._cache = PageCache(cache_bytes)
        self._inventory_sizes: dict[str, int] = {}
        self._tags: dict[str, dict[str, dict]] = {}  # org id -> asset id -> {tag name: value}
        self._asset_index: dict[str, dict[str, int]] = {}  # org id -> asset id -> index, built on demand

    def reset(self) -> None:
        with self._lock:
            changed = set(self._inventory_sizes) | set(self._tags)
            self._inventory_sizes.clear()
            self._tags.clear()
            self._asset_index.clear()
            # Untouched organisations keep their cached pages: they are still exact.
            self._cache.discard_where(lambda key: key[0] in changed)

    # Organisations and configurations -----------------------------------------------------------

    def orgs_body(self) -> bytes:
        return self._orgs_body

    def configs_body(self, org_id: str) -> bytes:
        org = self._by_id.get(org_id)
        if org is None:
            return b'{"items":[],"continuation_token":null}'
        return dumps({"items": self._configs[org_id],
                      "continuation_token": continuation_token(self.seed, org)}).encode()

    # Inventory ----------------------------------------------------------------------------------

    def inventory_size(self, org_id: str) -> int:
        with self._lock:
            return self._inventory_size_locked(org_id)

    def _inventory_size_locked(self, org_id: str) -> int:
        if org_id in self._inventory_sizes:
            return self._inventory_sizes[org_id]
        return self.assets_per_org if org_id in self._by_id else 0

    def set_inventory_size(self, org_id: str, count: int) -> None:
        with self._lock:
            self._inventory_sizes[org_id] = count
            self._asset_index.pop(org_id, None)
            self._cache.discard_where(lambda key: key[0] == org_id)

    def asset_ids(self, org_id: str, start: int = 0, stop: int | None = None) -> list[str]:
        key = AssetFactory.key_of(self.seed, org_id)
        stop = self.inventory_size(org_id) if stop is None else min(stop, self.inventory_size(org_id))
        return [AssetFactory.asset_id(key, i) for i in range(start, stop)]

    def page_body(self, org_id: str, page: int, per_page: int) -> bytes:
        """The whole response body for one page; pages past the end have no items."""
        cache_key = (org_id, page, per_page)
        with self._lock:
            cached = self._cache.get(cache_key)
            total = self._inventory_size_locked(org_id)
            tags = {k: dict(v) for k, v in self._tags.get(org_id, {}).items()}
        if cached is not None:
            return cached
        start = min(page * per_page, total)
        stop = min(start + per_page, total)
        org_key = AssetFactory.key_of(self.seed, org_id)
        org_json = dumps(org_id).encode()
        compose = self._factory.compose
        if tags:
            items = [compose(org_json, org_key, i, tags.get(AssetFactory.asset_id(org_key, i)))
                     for i in range(start, stop)]
        else:
            items = [compose(org_json, org_key, i) for i in range(start, stop)]
        body = b"".join((b'{"items":[', b",".join(items),
                         b'],"pagination":{"total":%d,"page":%d,"per_page":%d}}' % (total, page, per_page)))
        with self._lock:
            # A tag added meanwhile must not be hidden by a page built before it.
            if self._tags.get(org_id, {}) == tags and self._inventory_size_locked(org_id) == total:
                self._cache.put(cache_key, body)
        return body

    def add_tag(self, org_id: str, asset_id: str, name: str, value: str | None) -> None:
        """Remembers the tag; it shows on the asset's record in later pages."""
        with self._lock:
            self._tags.setdefault(org_id, {}).setdefault(asset_id, {})[name] = value
            index = self._index_of_locked(org_id, asset_id)
            if index is not None:
                self._cache.discard_where(lambda key: key[0] == org_id and key[1] == index // key[2])

    def _index_of_locked(self, org_id: str, asset_id: str) -> int | None:
        index = self._asset_index.get(org_id)
        if index is None:
            key = AssetFactory.key_of(self.seed, org_id)
            size = self._inventory_size_locked(org_id)
            index = {AssetFactory.asset_id(key, i): i for i in range(size)}
            self._asset_index[org_id] = index
        return index.get(asset_id)

    def describe(self) -> dict:
        with self._lock:
            sizes = {org.id: self._inventory_size_locked(org.id) for org in self.organisations}
            extra = {org_id: n for org_id, n in self._inventory_sizes.items() if org_id not in self._by_id}
        return {
            "seed": self.seed,
            "assets_per_org": self.assets_per_org,
            "orgs": [{"id": org.id, "org_name": org.name, "assets": sizes[org.id],
                      "configs": len(self._configs[org.id])} for org in self.organisations],
            "extra_inventories": extra,
        }
