"""A Python module implemented natively in C++ that talks to the Morvex platform's REST API."""

from collections.abc import Sequence
from typing import Any, final

__all__ = ["MorvexAPI"]

@final
class MorvexAPI:
    """A client for one profile of the configuration file."""

    def __new__(cls, profile_name: str) -> MorvexAPI: ...
    @property
    def org_ids(self) -> list[str]:
        """The target organisation ids, in the order they were added (a copy)."""
    def add_org_ids(self, org_ids: Sequence[str]) -> list[str]:
        """Appends the ids (all or none) and returns the whole list."""
    def add_org_id(self, org_id: str) -> list[str]:
        """Appends one id and returns the whole list."""
    def get_integration_configs(self) -> list[dict[str, Any]]:
        """The integration configurations of every target organisation, in order."""
    def user_orgs(self) -> list[dict[str, Any]]:
        """The organisations the API token can see."""
    def add_tags(self, org_id: str, asset_ids: Sequence[str], tag_name: str, tag_value: str | None = None) -> None:
        """Sets the tag (with an optional value) on each asset, one request per asset."""
    def query_with_string(self, query: str) -> list[dict[str, Any]]:
        """Runs a JSON asset query against the first target organisation; every page's items."""
