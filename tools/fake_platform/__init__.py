"""A stand-in for the Morvex platform: its four REST endpoints over a seeded, deterministic data set,
a record of every request, and scripted misbehaviour, all steered through /_control/.

Run it with `python tools/fake_platform --help` (or `python -m fake_platform` with tools/ on the path).
"""
