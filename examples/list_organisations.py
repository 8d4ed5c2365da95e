"""List the organisations that the profile's API token can see."""

import sys

from morvex_api import MorvexAPI


def main(profile: str) -> None:
    api = MorvexAPI(profile)
    for org in api.user_orgs():
        mfa = "MFA" if org["mfa_enabled"] else "no MFA"
        print(f"{org['id']}  {org['org_slug']:<24} {org['org_name']} ({mfa})")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "default")
