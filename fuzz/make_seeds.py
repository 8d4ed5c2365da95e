#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: the inputs of the golden cases, the string literals
of the C++ tests that feed the same readers, and the committed regression inputs (fuzz/regressions/
<target>/). One file per distinct input, named by its hash; the output folder is rebuilt each time."""
from __future__ import annotations

import argparse
import hashlib
import json
import re
import shutil
from pathlib import Path

TARGETS = ("json_value", "get_body", "post_body", "query", "config", "url")

# A run of adjacent C++ string literals (plain or raw), which the compiler joins into one.
_LITERAL = r'(?:R"(?P<delim{n}>[^(\s]*)\((?P<raw{n}>.*?)\)(?P=delim{n})"|"(?P<plain{n}>(?:[^"\\\n]|\\.)*)")'
_ONE_LITERAL = re.compile(_LITERAL.format(n=""), re.S)
_LITERAL_RUN = re.compile(r"(?:%s\s*)+" % _LITERAL.format(n="_"), re.S)
_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{1,2}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|.)", re.S)
_SIMPLE = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?",
           "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}


def _unescape(body: str) -> bytes:
    out = bytearray()
    last = 0
    for match in _ESCAPE.finditer(body):
        out += body[last:match.start()].encode("utf-8")
        code = match.group(1)
        if code[0] == "x":
            out.append(int(code[1:], 16))
        elif code[0] in "uU":
            out += chr(int(code[1:], 16)).encode("utf-8", "surrogatepass")
        elif code[0] in "01234567" and code != "0":
            out.append(int(code, 8) & 0xFF)
        else:
            out += _SIMPLE.get(code, code.encode("utf-8"))
        last = match.end()
    out += body[last:].encode("utf-8")
    return bytes(out)


def cpp_literals(path: Path) -> list[bytes]:
    """Each run of adjacent string literals of a C++ source, joined and unescaped."""
    source = path.read_text(encoding="utf-8")
    source = re.sub(r"^\s*//.*$", "", source, flags=re.M)  # comments hold no inputs
    found = []
    for run in _LITERAL_RUN.finditer(source):
        pieces = []
        for literal in _ONE_LITERAL.finditer(run.group(0)):
            raw = literal.group("raw")
            pieces.append(raw.encode("utf-8") if raw is not None else _unescape(literal.group("plain")))
        found.append(b"".join(pieces))
    return found


def golden_cases(golden: Path, name: str):
    path = golden / name
    if not path.exists():
        return
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip():
            yield json.loads(line)


def case_input(case: dict) -> bytes | None:
    if "input_hex" in case:
        return bytes.fromhex(case["input_hex"])
    if isinstance(case.get("input"), str):
        return case["input"].encode("utf-8")
    return None


def collect(golden: Path, tests: Path, regressions: Path) -> dict[str, set[bytes]]:
    seeds: dict[str, set[bytes]] = {target: set() for target in TARGETS}

    def add(target: str, data: bytes | None) -> None:
        if data is not None:
            seeds[target].add(data)
            if target in ("get_body", "post_body", "query"):
                seeds["json_value"].add(data)

    for case in golden_cases(golden, "query_docs.jsonl"):
        add("query", case_input(case))
    for case in golden_cases(golden, "get_bodies.jsonl"):
        add("get_body", case_input(case))
    for case in golden_cases(golden, "post_bodies.jsonl"):
        add("post_body", case_input(case))
    for case in golden_cases(golden, "numbers.jsonl"):
        add("post_body", case_input(case))
        if isinstance(case.get("query_input"), str):
            add("query", case["query_input"].encode("utf-8"))
    for case in golden_cases(golden, "tag_requests.jsonl"):
        body = case.get("expected", {}).get("body")
        if isinstance(body, str):
            seeds["json_value"].add(body.encode("utf-8"))

    cpp = tests / "cpp"
    for source in sorted((cpp / "json").glob("*_test.cpp")):
        for literal in cpp_literals(source):
            if literal.strip():
                seeds["json_value"].add(literal)
    config_test = cpp / "config" / "config_test.cpp"
    if config_test.exists():
        for literal in cpp_literals(config_test):
            if b"=" in literal or b"[" in literal:
                seeds["config"].add(literal)
    url_test = cpp / "url" / "url_test.cpp"
    if url_test.exists():
        for literal in cpp_literals(url_test):
            if b":" in literal or b"/" in literal:
                seeds["url"].add(literal)
        # A base and a reference, as the target splits them.
        seeds["url"].add(b"http://a/b/c/d;p?q\0../g")
        seeds["url"].add(b"file:///C:/a/b\0//host/x")
    # The canary the config target looks for, in every place a token can sit.
    canary = "Zq9XvK7wQj"
    for document in (
        f'[profiles.prod]\napi_token = "{canary}"\napi_host = "https://api.example.test"\n',
        f'[profiles.prod]\napi_token = {canary}\n',
        f'[profiles.prod]\napi_token = "{canary}\n',
        f'[profiles]\nprod = ["{canary}", 5]\n',
        f'[profiles]\nprod = ["{canary}"]\n',
        f'profiles = {{ prod = {{ api_token = "{canary}", api_host = 1 }} }}\n',
        f"[profiles.prod]\napi_token = '''{canary}'''\napi_host = 2024-01-01\n",
        f'[profiles."{canary}"]\napi_token = 1\n',
    ):
        seeds["config"].add(document.encode("utf-8"))

    for target in TARGETS:
        folder = regressions / target
        if folder.is_dir():
            for path in sorted(folder.iterdir()):
                if path.is_file():
                    seeds[target].add(path.read_bytes())
    return seeds


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--golden", type=Path, required=True)
    parser.add_argument("--tests", type=Path, required=True)
    parser.add_argument("--regressions", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    seeds = collect(args.golden, args.tests, args.regressions)
    for target, inputs in seeds.items():
        folder = args.out / target
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
        for data in inputs:
            (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
        print(f"{target}: {len(inputs)} seeds")
        if not inputs:
            print(f"no seeds for {target}")
            return 1
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
