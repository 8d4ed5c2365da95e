"""Entry point for `python tools/fake_platform` and `python -m fake_platform`."""
import pathlib
import sys

if not __package__:
    # Started as a directory: make the package importable by its name.
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

from fake_platform.cli import main  # noqa: E402

raise SystemExit(main())
