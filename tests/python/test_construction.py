"""Constructing MorvexAPI: configuration lookup, profiles and the log lines.

The logging facility is installed once per process, so each case runs in a
child interpreter and reads what it printed.
"""

import os
import subprocess
import sys
import textwrap

import pytest

VALID = 'profiles.test = { api_token = "secret-token-123", api_host = "https://h.example" }\n'


def run_child(code, cwd, home, extra_env=None, drop=()):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "MORVEX_BACKTRACE", *drop)}
    env["NO_COLOR"] = "1"
    # Prints and log lines in the order they happen (see conftest.run_python_code).
    env["PYTHONUNBUFFERED"] = "1"
    if home is not None:
        env["HOME"] = str(home)
    env.update(extra_env or {})
    completed = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd, env=env,
                               capture_output=True, text=True, timeout=60)
    return completed


@pytest.fixture
def dirs(tmp_path):
    work = tmp_path / "work"
    home = tmp_path / "home"
    work.mkdir()
    home.mkdir()
    return work, home


SHOW = """
import morvex_api
try:
    c = morvex_api.MorvexAPI({name!r})
    print("OK", c.org_ids)
except Exception as e:
    print("RAISED", type(e).__name__, repr(str(e)))
"""


def construct(work, home, name, **kwargs):
    return run_child(SHOW.format(name=name), work, home, **kwargs)


def test_no_configuration_file_uses_the_built_in_profile(dirs):
    work, home = dirs
    out = construct(work, home, "default").stdout
    assert out == f' WARN morvex_api: Could not find a config file: "{home}/.morvex/config.toml"\nOK []\n'


def test_unknown_profile_logs_twice_and_raises(dirs):
    work, home = dirs
    out = construct(work, home, "prod").stdout.splitlines()
    assert out[1:] == [
        "ERROR morvex_api_utils::config: Profile 'prod' not found",
        "ERROR morvex_api: Profile 'prod' not found",
        "RAISED RuntimeError \"Profile 'prod' not found\"",
    ]


@pytest.mark.parametrize("location", ["work", "home"])
def test_profile_from_a_configuration_file(dirs, location):
    work, home = dirs
    if location == "work":
        (work / "config.toml").write_text(VALID)
    else:
        (home / ".morvex").mkdir()
        (home / ".morvex" / "config.toml").write_text(VALID)
    assert construct(work, home, "test").stdout == "OK []\n"
    default = construct(work, home, "default").stdout
    assert "Profile 'default' not found" in default


def test_working_directory_file_wins_even_when_broken(dirs):
    work, home = dirs
    (home / ".morvex").mkdir()
    (home / ".morvex" / "config.toml").write_text(VALID)
    (work / "config.toml").write_text("profiles = [\n")
    out = construct(work, home, "test").stdout
    assert out.startswith(" WARN morvex_api: Failed to parse the config file: ")
    assert "Profile 'test' not found" in out
    assert construct(work, home, "default").stdout.endswith("OK []\n")


@pytest.mark.parametrize(
    "content, fragment",
    [
        ("", "missing field `profiles`"),
        ("profiles = 3\n", "expected a map"),
        ("[profiles.test]\napi_token = 'x'\n", "missing field `api_host`"),
    ],
)
def test_invalid_file_warns_and_falls_back(dirs, content, fragment):
    work, home = dirs
    (work / "config.toml").write_text(content)
    lines = construct(work, home, "default").stdout.splitlines()
    assert lines[0].startswith(" WARN morvex_api: Failed to parse the config file: ")
    assert fragment in lines[0]
    assert lines[-1] == "OK []"


def test_directory_named_config_toml(dirs):
    work, home = dirs
    (work / "config.toml").mkdir()
    out = construct(work, home, "default").stdout
    assert out == " WARN morvex_api: Failed to parse the config file: Is a directory (os error 21)\nOK []\n"


@pytest.mark.parametrize(
    "content",
    [
        'profiles.test = { api_token = "secret-token-123", api_host = 5 }\n',
        'profiles.test = { api_token = "secret-token-123" api_host = "x" }\n',
        'profiles.test = "secret-token-123"\n',
        'profiles.test = ["secret-token-123"]\n',
        'profiles.test = { api_token = "secret-token-123\\q", api_host = "x" }\n',
        'profiles = { test = { api_token = secret-token-123 } }\n',
    ],
)
def test_the_token_never_reaches_the_log(dirs, content):
    work, home = dirs
    (work / "config.toml").write_text(content)
    completed = construct(work, home, "test")
    assert "Failed to parse the config file" in completed.stdout
    assert "secret-token" not in completed.stdout + completed.stderr


def test_invalid_utf8_in_the_file(dirs):
    work, home = dirs
    (work / "config.toml").write_bytes(b'profiles.test = { api_token = "\xff", api_host = "h" }\n')
    out = construct(work, home, "default").stdout
    assert "Failed to parse the config file: stream did not contain valid UTF-8" in out


def test_ansi_styling_unless_no_color(dirs):
    work, home = dirs
    styled = construct(work, home, "nope", extra_env={"NO_COLOR": ""}).stdout.splitlines()
    assert styled[0] == ("\x1b[33m WARN\x1b[0m \x1b[2mmorvex_api:\x1b[0m Could not find a config file: "
                         f'"{home}/.morvex/config.toml"')
    assert styled[1] == "\x1b[31mERROR\x1b[0m \x1b[2mmorvex_api_utils::config:\x1b[0m Profile 'nope' not found"


def test_later_constructions_behave_like_the_first(dirs):
    work, home = dirs
    code = """
    import morvex_api
    for name in ["missing", "default", "missing", "default"]:
        try:
            morvex_api.MorvexAPI(name)
            print("OK", name)
        except RuntimeError as e:
            print("RAISED", e)
    """
    out = run_child(code, work, home).stdout.splitlines()
    warn = f' WARN morvex_api: Could not find a config file: "{home}/.morvex/config.toml"'
    failed = ["ERROR morvex_api_utils::config: Profile 'missing' not found",
              "ERROR morvex_api: Profile 'missing' not found", "RAISED Profile 'missing' not found"]
    assert out == [warn, *failed, warn, "OK default", warn, *failed, warn, "OK default"]


def test_argument_errors_log_nothing(dirs):
    work, home = dirs
    code = """
    import morvex_api
    for args in [("a", "b"), ("bad\\udc80",), (7,)]:
        try:
            morvex_api.MorvexAPI(*args)
        except Exception as e:
            print(type(e).__name__)
    """
    assert run_child(code, work, home).stdout == "TypeError\nUnicodeEncodeError\nTypeError\n"


def test_empty_home_falls_back_to_the_password_database(dirs):
    work, _ = dirs
    import pwd
    expected_home = pwd.getpwuid(os.getuid()).pw_dir
    out = construct(work, "", "default").stdout
    assert out.startswith(f' WARN morvex_api: Could not find a config file: "{expected_home}/.morvex/config.toml"')


@pytest.mark.skipif(os.getuid() != 0, reason="needs to switch to a user without a password entry")
def test_no_home_directory_at_all(dirs):
    work, _ = dirs
    os.chmod(work, 0o777)
    # Imported before the switch: the user without an entry may not be able to reach the folder
    # that holds the module (a checkout inside a private directory).
    code = """
    import os
    import morvex_api
    os.setgid(54321); os.setuid(54321)
    try:
        morvex_api.MorvexAPI("default")
    except Exception as e:
        print(type(e).__name__, e)
    """
    completed = run_child(code, work, None, drop=("HOME",))
    assert completed.stdout == "RuntimeError Could not find home directory\n", completed.stderr


def test_second_interpreter_cannot_import(dirs):
    work, home = dirs
    code = """
    import _testcapi, morvex_api
    print(_testcapi.run_in_subinterp("import morvex_api"))
    """
    completed = run_child(code, work, home)
    assert completed.stdout.strip() == "-1"
    assert "ImportError" in completed.stderr
