"""Show the integration configurations of every organisation the token can see."""

import sys

from morvex_api import MorvexAPI


def main(profile: str) -> None:
    api = MorvexAPI(profile)
    api.add_org_ids([org["id"] for org in api.user_orgs()])
    configs = api.get_integration_configs()
    print(f"{len(configs)} integration configurations in {len(api.org_ids)} organisations")
    for config in configs:
        state = "enabled" if config["enabled"] else "disabled"
        settings = config["config_set"]["settings"] or {}
        filled = sorted(name for name, value in settings.items() if value is not None)
        print(f"  {config['org_id'][:16]}…  {config['platform_id']:<18} {state:<8} "
              f"label={config['label']!r} settings={filled}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "default")
