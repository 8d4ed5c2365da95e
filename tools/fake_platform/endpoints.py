"""The platform's four endpoints as they answer when nothing is scripted."""
import json

from .dataset import Dataset
from .http_wire import Request, Response

ORGS = "/v1/admin/org"
CONFIGS = "/v3/integration-platform/all/integration/all/config"
TAG = "/v2/tag/asset/unified/device"
ASSETS = "/v3/asset/device"
ROUTES = {ORGS: "GET", CONFIGS: "GET", TAG: "POST", ASSETS: "POST"}
MAX_PER_PAGE = 10000
ORG_HEADER = "X-Morvex-Target-Org"


def json_response(status: int, value) -> Response:
    return Response(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))


def error(status: int, message: str) -> Response:
    return json_response(status, {"message": message})


def token_of(request: Request) -> str | None:
    value = request.header("Authorization")
    if value is None:
        return None
    if value == "Token":
        return ""
    return value[len("Token "):] if value.startswith("Token ") else None


def page_of(request: Request) -> int | None:
    """The page number of an asset query body, for matching behaviours; None when there is none."""
    if request.path != ASSETS:
        return None
    try:
        page = json.loads(request.body)["pagination"]["page"]
    except (ValueError, TypeError, KeyError):
        return None
    return page if isinstance(page, int) and not isinstance(page, bool) else None


class Platform:
    def __init__(self, dataset: Dataset, required_token: str | None):
        self.dataset = dataset
        self.required_token = required_token

    def answer(self, request: Request) -> Response:
        expected_method = ROUTES.get(request.path)
        if expected_method is None:
            return error(404, f"no such endpoint: {request.path}")
        if request.method != expected_method:
            response = error(405, f"{request.path} accepts {expected_method} only")
            response.headers.append(("Allow", expected_method))
            return response
        token = token_of(request)
        if token is None or (self.required_token is not None and token != self.required_token):
            response = error(401, "missing or invalid API token")
            response.headers.append(("WWW-Authenticate", "Token"))
            return response
        org = request.header(ORG_HEADER)
        if request.path == ORGS:
            return Response(200, self.dataset.orgs_body())
        if org is None:
            return error(400, f"the header {ORG_HEADER} is required")
        if request.path == CONFIGS:
            return Response(200, self.dataset.configs_body(org))
        if request.path == TAG:
            return self._tag(request, org)
        return self._assets(request, org)

    def _tag(self, request: Request, org: str) -> Response:
        try:
            items = json.loads(request.body)["items"]
            if not isinstance(items, list) or not items:
                raise ValueError
            for item in items:
                if not (isinstance(item.get("id"), str) and isinstance(item.get("name"), str)
                        and (item.get("value") is None or isinstance(item.get("value"), str))):
                    raise ValueError
        except (ValueError, TypeError, KeyError, AttributeError):
            return error(400, 'expected {"items":[{"id":text,"name":text,"value":text or null}, ...]}')
        answered = []
        for item in items:
            self.dataset.add_tag(org, item["id"], item["name"], item.get("value"))
            answered.append({"org_id": org, "asset_type": "device", "id": item["id"],
                             "name_value": [item["name"], item.get("value")]})
        return json_response(200, {"message": f"Tagged {len(answered)} asset(s)", "items": answered})

    def _assets(self, request: Request, org: str) -> Response:
        try:
            body = json.loads(request.body)
            query, pagination = body["query"], body["pagination"]
            page, per_page = pagination["page"], pagination["per_page"]
            if not isinstance(query, dict) or any(
                    isinstance(v, bool) or not isinstance(v, int) for v in (page, per_page)):
                raise ValueError
        except (ValueError, TypeError, KeyError):
            return error(400, 'expected {"query":{...},"pagination":{"page":int,"per_page":int}}')
        if page < 0 or not 1 <= per_page <= MAX_PER_PAGE:
            return error(400, f"page must be >= 0 and per_page from 1 to {MAX_PER_PAGE}")
        return Response(200, self.dataset.page_body(org, page, per_page))
