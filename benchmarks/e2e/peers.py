"""Pure-Python clients that do what query_with_string and user_orgs do, for comparison.

Each asset query uses one kept-alive connection and sends the same requests as morvex_api: the
same headers (X-Morvex-Target-Org, Authorization, content-type) and the same body, page by page
until a page holds fewer than 250 items, collecting every item into one list of dicts. Each
organisation listing is a single GET on a fresh connection.
"""
import http.client
import json
import urllib.parse

PAGE_SIZE = 250
ASSET_PATH = "/v3/asset/device"
ORG_PATH = "/v1/admin/org"


def _query_document(query: str) -> dict:
    # The platform spells combinators in lower case.
    document = json.loads(query)
    document["combinator"] = document["combinator"].lower()
    return document


def _page_request(document: dict, page: int, dumps) -> bytes:
    body = dumps({"query": document, "pagination": {"page": page, "per_page": PAGE_SIZE}})
    return body if isinstance(body, bytes) else body.encode()


def _compact_json(value) -> str:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


class RequestsPeer:
    """requests with a Session (one pooled keep-alive connection) and a pluggable JSON decoder."""

    def __init__(self, base_url: str, token: str, org_id: str, loads, dumps):
        import requests

        self._requests = requests
        self._base_url = base_url
        self._token = token
        self._org_id = org_id
        self._loads = loads
        self._dumps = dumps

    def query(self, query: str) -> list:
        document = _query_document(query)
        headers = {"X-Morvex-Target-Org": self._org_id, "Authorization": f"Token {self._token}",
                   "content-type": "application/json"}
        items: list = []
        with self._requests.Session() as session:
            page = 0
            while True:
                response = session.post(self._base_url + ASSET_PATH, headers=headers,
                                        data=_page_request(document, page, self._dumps))
                response.raise_for_status()
                page_items = self._loads(response.content)["items"]
                items.extend(page_items)
                if len(page_items) < PAGE_SIZE:
                    return items
                page += 1

    def user_orgs(self) -> list:
        headers = {"X-Morvex-Target-Org": "*", "Authorization": f"Token {self._token}"}
        response = self._requests.get(self._base_url + ORG_PATH, headers=headers)
        response.raise_for_status()
        return self._loads(response.content)["orgs"]


class HttpClientPeer:
    """The standard library alone: http.client and json."""

    def __init__(self, base_url: str, token: str, org_id: str):
        url = urllib.parse.urlsplit(base_url)
        self._host, self._port = url.hostname, url.port
        self._token = token
        self._org_id = org_id

    def query(self, query: str) -> list:
        document = _query_document(query)
        headers = {"X-Morvex-Target-Org": self._org_id, "Authorization": f"Token {self._token}",
                   "content-type": "application/json"}
        items: list = []
        connection = http.client.HTTPConnection(self._host, self._port)
        try:
            page = 0
            while True:
                connection.request("POST", ASSET_PATH, body=_page_request(document, page, _compact_json),
                                   headers=headers)
                response = connection.getresponse()
                body = response.read()
                if response.status != 200:
                    raise RuntimeError(f"HTTP {response.status}: {body[:200]!r}")
                page_items = json.loads(body)["items"]
                items.extend(page_items)
                if len(page_items) < PAGE_SIZE:
                    return items
                page += 1
        finally:
            connection.close()

    def user_orgs(self) -> list:
        connection = http.client.HTTPConnection(self._host, self._port)
        try:
            connection.request("GET", ORG_PATH, headers={"X-Morvex-Target-Org": "*",
                                                         "Authorization": f"Token {self._token}"})
            response = connection.getresponse()
            body = response.read()
            if response.status != 200:
                raise RuntimeError(f"HTTP {response.status}: {body[:200]!r}")
            return json.loads(body)["orgs"]
        finally:
            connection.close()


def make_peer(name: str, base_url: str, token: str, org_id: str):
    if name == "requests+json":
        return RequestsPeer(base_url, token, org_id, json.loads, _compact_json)
    if name == "requests+orjson":
        import orjson

        return RequestsPeer(base_url, token, org_id, orjson.loads, orjson.dumps)
    if name == "http.client+json":
        return HttpClientPeer(base_url, token, org_id)
    raise ValueError(f"unknown peer {name!r}")


PEERS = ("requests+json", "requests+orjson", "http.client+json")
