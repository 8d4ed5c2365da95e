"""Every relative link and image in README.md and docs/*.md leads somewhere: a file of the tree, and
for "#anchor" a heading of that file (anchors made as the usual Markdown renderers make them).

The installed-package runs copy only tests/ and tools/: there the documents are absent and the
module is skipped. In a source tree (pyproject.toml beside tests/) a missing README.md fails.
"""
from __future__ import annotations

import re
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
if not (ROOT / "pyproject.toml").is_file():
    pytest.skip("the documents are not beside the tests (installed-package run)", allow_module_level=True)

FENCE = re.compile(r"^\s{0,3}(```|~~~)")
INLINE_CODE = re.compile(r"(`+)(?:(?!\1).)+?\1")
# [text](target "title") and ![alt](target); the text may hold one level of brackets.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^()\s<>]*(?:\([^()\s]*\)[^()\s<>]*)*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
HTML_ATTRIBUTE = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*\"([^\"]*)\"", re.IGNORECASE)
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


@dataclass(frozen=True)
class Link:
    document: Path
    line: int
    target: str


def prose_lines(text: str) -> list[tuple[int, str]]:
    """The lines outside fenced code blocks, numbered from 1."""
    lines = []
    fence: str | None = None
    for number, line in enumerate(text.splitlines(), start=1):
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)
            continue
        if fence is not None:
            if line.strip().startswith(fence):
                fence = None
            continue
        lines.append((number, line))
    return lines


def links_in(document: Path) -> list[Link]:
    found = []
    for number, line in prose_lines(document.read_text(encoding="utf-8")):
        line = INLINE_CODE.sub(lambda m: " " * len(m.group(0)), line)  # code is not a link
        targets = [m.group(1) for m in INLINE_LINK.finditer(line)]
        targets += [m.group(1) for m in HTML_ATTRIBUTE.finditer(line)]
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            targets.append(definition.group(1))
        found += [Link(document, number, target) for target in targets]
    return found


def anchor_of(heading: str, seen: dict[str, int]) -> str:
    """The anchor a renderer gives a heading: its text without markup, lower case, punctuation
    dropped, spaces as hyphens; a repeated anchor gets -1, -2, ..."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text stays
    text = re.sub(r"<[^>]+>", "", text).lower()
    slug = "".join(c for c in text if c.isalnum() or c in " -_").replace(" ", "-")
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f"{slug}-{count}"


def anchors_in(document: Path) -> set[str]:
    seen: dict[str, int] = {}
    anchors = set()
    for _, line in prose_lines(document.read_text(encoding="utf-8")):
        heading = HEADING.match(line)
        if heading:
            anchors.add(anchor_of(heading.group(2), seen))
    return anchors


def problem_of(link: Link, root: Path) -> str | None:
    """Why a link leads nowhere, or None when it is fine or not relative."""
    target = link.target
    if not target or SCHEME.match(target) or target.startswith("//"):
        return None
    path_part, _, anchor = target.partition("#")
    path_part = urllib.parse.unquote(path_part)
    destination = (link.document.parent / path_part).resolve() if path_part else link.document
    if root.resolve() not in (destination, *destination.parents):
        return "leads outside the repository"
    if not destination.exists():
        return "no such file"
    if anchor:
        if destination.suffix != ".md" or destination.is_dir():
            return "an anchor into a file without headings"
        if urllib.parse.unquote(anchor) not in anchors_in(destination):
            return f"no heading with the anchor #{anchor} in {destination.name}"
    return None


def broken_links(documents: list[Path], root: Path) -> list[str]:
    broken = []
    for document in documents:
        for link in links_in(document):
            problem = problem_of(link, root)
            if problem:
                broken.append(f"{document.relative_to(root)}:{link.line}: {link.target}: {problem}")
    return broken


DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda path: str(path.relative_to(ROOT)))
def test_relative_links_resolve(document: Path) -> None:
    assert document.is_file(), f"{document.relative_to(ROOT)} is missing"
    broken = broken_links([document], ROOT)
    assert not broken, "broken links:\n" + "\n".join(broken)


def test_readme_links_every_page() -> None:
    linked = {(ROOT / link.target.partition("#")[0]).resolve() for link in links_in(ROOT / "README.md")}
    unlinked = [page.name for page in DOCUMENTS[1:] if page.resolve() not in linked]
    assert not unlinked, f"pages the README does not link to: {unlinked}"


def test_checker_finds_each_kind_of_broken_link(tmp_path: Path) -> None:
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "page.md").write_text("# A page\n\n## `call(x)`, twice\n\n## Twice\n\n## Twice\n")
    (tmp_path / "picture.png").write_bytes(b"")
    readme = tmp_path / "README.md"
    readme.write_text(
        "# Title\n"
        "[fine](docs/page.md) [fine](docs/page.md#a-page) [fine](docs/page.md#callx-twice)\n"
        "[fine](docs/page.md#twice-1) ![fine](picture.png) [fine](#title) [fine](https://example.net/x)\n"
        "[gone](docs/gone.md)\n"
        "![gone](pictures/none.png)\n"
        "[no anchor](docs/page.md#twice-2)\n"
        "[no anchor here](#nowhere)\n"
        "[out](../outside.md)\n"
        "`[code](missing.md)` and\n"
        "```\n[code](missing.md)\n```\n"
        "[defined]: docs/undefined.md\n"
        '<img src="img/none.svg">\n')
    assert broken_links([readme], tmp_path) == [
        "README.md:4: docs/gone.md: no such file",
        "README.md:5: pictures/none.png: no such file",
        "README.md:6: docs/page.md#twice-2: no heading with the anchor #twice-2 in page.md",
        "README.md:7: #nowhere: no heading with the anchor #nowhere in README.md",
        "README.md:8: ../outside.md: leads outside the repository",
        "README.md:13: docs/undefined.md: no such file",
        "README.md:14: img/none.svg: no such file",
    ]
