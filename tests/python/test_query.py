"""query_with_string: reading the query, paging, and what reaches Python."""

import base64
import gc
import json
import math
import os
import random
import urllib.request
import weakref

import pytest

from golden import case_ids, load
from morvex_api import MorvexAPI

ORG = "org-q"
QUERY = '{"combinator":"AND","rules":[{"field":"os","operator":"exists"}]}'
PAGE_BODY = '{"query":{"combinator":"and","rules":[{"field":"os","operator":"exists"}]},' \
            '"pagination":{"page":%d,"per_page":250}}'


@pytest.fixture
def api(workdir):
    client = MorvexAPI("test")
    client.add_org_ids([ORG, "org-never-queried"])
    return client


# Whether this CPython keeps a freshly made dict of plain values away from the cyclic collector,
# as 3.10 to 3.13 do (from 3.14 on every dict is tracked).
PYTHON_TRACKS_PLAIN_DICTS = gc.is_tracked(json.loads('{"a": 1, "b": "x"}'))


def asset_requests(platform):
    return platform.requests(path="/v3/asset/device")


@pytest.mark.parametrize("inventory, pages", [(0, 1), (1, 1), (249, 1), (250, 2), (251, 2), (500, 3), (760, 4)])
def test_pages_until_the_first_short_one(platform, api, inventory, pages):
    platform.set_inventory(ORG, inventory)
    items = api.query_with_string(QUERY)
    requests = asset_requests(platform)
    assert len(requests) == pages
    assert [r.text for r in requests] == [PAGE_BODY % page for page in range(pages)]
    assert {r.header("X-Morvex-Target-Org") for r in requests} == {ORG}
    assert len({r.connection for r in requests}) == 1
    # Every item, in page order, exactly as the platform sends it.
    assert items == direct_items(platform, pages)


def direct_items(platform, pages):
    """The same pages fetched without morvex_api (an independent reading)."""
    items = []
    for page in range(pages):
        request = urllib.request.Request(
            platform.url + "/v3/asset/device", data=(PAGE_BODY % page).encode(), method="POST",
            headers={"X-Morvex-Target-Org": ORG, "Authorization": "Token x", "content-type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            items += json.loads(answer.read())["items"]
    return items


def page_of(count, total=None, page=0):
    items = [{"n": page * 1000 + i, "b": True, "a": None} for i in range(count)]
    return json.dumps({"items": items, "pagination": {"total": total if total is not None else count,
                                                       "page": page, "per_page": 250}})


def test_the_pagination_record_takes_no_decision(platform, api):
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": page_of(100, total=1000)}}, page=0)
    items = api.query_with_string(QUERY)
    assert len(items) == 100
    assert len(asset_requests(platform)) == 1


def test_an_oversized_page_counts_as_full(platform, api):
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": page_of(300)}}, page=0)
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": page_of(2, page=1)}}, page=1)
    items = api.query_with_string(QUERY)
    assert [item["n"] for item in items] == list(range(300)) + [1000, 1001]
    assert list(items[0]) == ["a", "b", "n"]


def test_a_failing_page_returns_nothing(platform, api):
    platform.set_inventory(ORG, 2000)
    platform.set_behaviour("/v3/asset/device", {"respond": {"status": 503}}, page=3)
    with pytest.raises(RuntimeError) as raised:
        api.query_with_string(QUERY)
    assert str(raised.value) == (
        f"HTTP status server error (503 Service Unavailable) for url ({platform.url}/v3/asset/device)")
    assert len(asset_requests(platform)) == 4


def test_a_page_that_does_not_decode_fails_bare(platform, api):
    platform.set_behaviour("/v3/asset/device",
                           {"respond": {"body": '{"items":[],"pagination":{"page":0,"per_page":250}}'}})
    with pytest.raises(RuntimeError) as raised:
        api.query_with_string(QUERY)
    assert str(raised.value) == "missing field `total` at line 1 column 50"


def test_the_query_is_read_before_the_organisation_is_chosen(platform, workdir):
    client = MorvexAPI("test")
    with pytest.raises(RuntimeError) as raised:
        client.query_with_string('{"rules":[]}')
    assert str(raised.value) == "missing field `combinator` at line 1 column 12"
    with pytest.raises(RuntimeError, match="add_org_id"):
        client.query_with_string(QUERY)
    assert asset_requests(platform) == []
    assert client.org_ids == []


def test_a_platform_that_never_ends_is_stopped(platform, api, monkeypatch):
    monkeypatch.setenv("MORVEX_QUERY_PAGE_LIMIT", "3")
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": page_of(250)}})
    with pytest.raises(RuntimeError, match="3 full pages"):
        api.query_with_string(QUERY)
    assert len(asset_requests(platform)) == 3


def test_log_lines(platform, workdir, run_python):
    platform.set_behaviour("/v3/asset/device", {"respond": {"status": 500}}, page=1)
    platform.set_inventory(ORG, 300)
    code = f"""
    import morvex_api
    api = morvex_api.MorvexAPI("test")
    api.add_org_id({ORG!r})
    for query in ['{{"combinator":"And"}}', {QUERY!r}]:
        try:
            api.query_with_string(query)
        except RuntimeError as error:
            print("RAISED", error)
    """
    _, out, err = run_python(code, env=dict(os.environ, NO_COLOR="1"))
    assert out.splitlines() == [
        "ERROR morvex_api: Error parsing query: unknown variant `And`, expected `AND` or `OR` at line 1 column 19",
        "RAISED unknown variant `And`, expected `AND` or `OR` at line 1 column 19",
        f"ERROR morvex_api: Error querying assets: HTTP status server error (500 Internal Server Error) for url "
        f"({platform.url}/v3/asset/device)",
        f"RAISED HTTP status server error (500 Internal Server Error) for url ({platform.url}/v3/asset/device)",
    ], err


QUERY_CASES = load("query_docs.jsonl")


@pytest.mark.parametrize("case", QUERY_CASES, ids=case_ids(QUERY_CASES))
def test_golden_query_documents(platform, api, case):
    expected = case["expected"]
    platform.set_inventory(ORG, 250)
    if expected["ok"]:
        assert api.query_with_string(case["input"]) is not None
        bodies = [r.text for r in asset_requests(platform)]
        assert bodies == [expected["body_page0"], expected["body_page1"]]
    else:
        with pytest.raises(RuntimeError) as raised:
            api.query_with_string(case["input"])
        assert str(raised.value) == expected["error"]
        assert asset_requests(platform) == []


def one_byte_apart():
    """Texts of every length up to 56 bytes, and for each one its copies with a single byte changed,
    so that a cache of repeated texts that mixed two of them up would show it."""
    texts = [""]
    for length in range(1, 57):
        base = "".join(chr(ord("a") + (i * 7 + length) % 26) for i in range(length))
        texts.append(base)
        texts += [base[:i] + "#" + base[i + 1:] for i in range(length)]
    texts += ["é", "ée", "e\u0301", "東京", "東京ab", "\U0001f600", "a\x00", "a\x00\x00"]
    return texts


def test_repeated_texts_come_back_equal_and_distinct_texts_apart(platform, api):
    texts = one_byte_apart()
    groups = [texts[i:i + 8] for i in range(0, len(texts), 8)]
    assert len(groups) < 250  # one short page
    items = [{"names": group, "again": group[::-1], "first": group[0], "tags": {"t" + text: text for text in group}}
             for group in groups]
    body = json.dumps({"items": items, "pagination": {"total": len(items), "page": 0, "per_page": 250}})
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    result = api.query_with_string(QUERY)
    expected = [dict(sorted(item.items())) for item in items]
    assert result == expected
    assert [list(item) for item in result] == [list(item) for item in expected]


@pytest.mark.parametrize("text", ["plain", "Zürich", "Ελλάδα", "東京", "a😀b", "é" * 24, "x" * 48])
def test_a_repeated_short_text_is_one_object(platform, api, text):
    """Every kind of str (one, two and four bytes per character), up to the longest shared text."""
    items = [{"v": text, "w": [text, "other"]} for _ in range(3)]
    body = json.dumps({"items": items, "pagination": {"total": 3, "page": 0, "per_page": 250}}, ensure_ascii=False)
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    result = api.query_with_string(QUERY)
    assert result == items
    values = [item["v"] for item in result] + [item["w"][0] for item in result]
    assert all(value is values[0] for value in values)


def test_values_left_out_for_a_repeated_key_do_not_come_back_later(platform, api):
    """The first of two values under one key is not in the result; when the same text or number
    turns up again further on, it is made afresh, not taken from where the dropped one was."""
    items = ['{"a":"dropped text","a":1,"n":1234567,"n":2.5}', '{"b":"dropped text","m":1234567}'] * 3
    body = '{"items":[%s],"pagination":{"total":6,"page":0,"per_page":250}}' % ",".join(items)
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    result = api.query_with_string(QUERY)
    assert result == [{"a": 1, "n": 2.5}, {"b": "dropped text", "m": 1234567}] * 3


def test_results_are_tracked_by_the_collector_as_python_would_track_them(platform, api):
    """Every list, and every dict that holds a list or a dict, is known to the cyclic collector once
    the call returns; a dict of plain values only where CPython tracks one too."""
    items = [{"flat": {"a": 1, "b": "x"}, "nested": {"inner": [1, {"deep": []}]}, "list": [], "n": i}
             for i in range(3)]
    body = json.dumps({"items": items, "pagination": {"total": 3, "page": 0, "per_page": 250}})
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    result = api.query_with_string(QUERY)
    assert result == [dict(sorted(item.items())) for item in items]
    assert gc.is_tracked(result)
    for item in result:
        assert gc.is_tracked(item)
        assert gc.is_tracked(item["flat"]) is PYTHON_TRACKS_PLAIN_DICTS
        assert gc.is_tracked(item["nested"]) and gc.is_tracked(item["nested"]["inner"])
        assert gc.is_tracked(item["nested"]["inner"][1]) and gc.is_tracked(item["nested"]["inner"][1]["deep"])
        assert gc.is_tracked(item["list"])
    # and cycles made through a result are collected, also one through a dict of plain values
    class Marker:
        pass

    through_list, through_plain_dict = Marker(), Marker()
    result[0]["list"].append(result[0])
    result[0]["marker"] = through_list
    result[1]["flat"]["back"] = result[1]
    result[1]["flat"]["marker"] = through_plain_dict
    references = [weakref.ref(through_list), weakref.ref(through_plain_dict)]
    del result, through_list, through_plain_dict
    gc.collect()
    assert [reference() for reference in references] == [None, None]


@pytest.mark.parametrize("enabled", [True, False])
@pytest.mark.parametrize("body", ['{"items":[{"a":1}],"pagination":{"total":1,"page":0,"per_page":250}}',
                                  '{"items":[{"a":1}'], ids=["answered", "failed"])
def test_the_collector_is_left_on_or_off_as_it_was(platform, api, enabled, body):
    """The collector may wait while a query builds its results, never longer."""
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    (gc.enable if enabled else gc.disable)()
    try:
        try:
            api.query_with_string(QUERY)
        except RuntimeError:
            pass
        assert gc.isenabled() is enabled
    finally:
        gc.enable()


def shaped_item(i):
    """Items that repeat a few key sequences, the same keys in another order among them."""
    kind = i % 4
    if kind == 0:
        return {"z": i, "a": [i], "m": {"k": str(i), "b": None}}
    if kind == 1:
        return {"a": [i], "z": i, "m": {"b": None, "k": str(i)}}
    if kind == 2:
        return {"z": i, "a": [i], "m": {"k": str(i), "b": None}, "extra": {"f": 1.5}}
    return {"z": i, "a": [i], "é": {"k": str(i), "b": None}}  # the key arrives escaped: "\u00e9"


def test_items_of_one_key_sequence_are_dicts_of_their_own(platform, api):
    """Items that repeat a key sequence, on one page and across pages, are each a whole dict:
    every key found, sorted, tracked as CPython would, and a change to one never seen in another."""
    texts = [json.dumps({"items": [shaped_item(page * 250 + i) for i in range(count)],
                         "pagination": {"total": 520, "page": page, "per_page": 250}})
             for page, count in ((0, 250), (1, 250), (2, 20))]
    for page, text in enumerate(texts):
        platform.set_behaviour("/v3/asset/device", {"respond": {"body": text}}, page=page)
    result = api.query_with_string(QUERY)
    expected = [shaped_item(i) for i in range(520)]
    assert result == expected
    for item, want in zip(result, expected):
        assert list(item) == sorted(want)
        assert all(item[key] == want[key] and key in item for key in want)
        assert len(item) == len(want)
        assert gc.is_tracked(item)
        assert gc.is_tracked(item.get("m", item.get("é"))) is PYTHON_TRACKS_PLAIN_DICTS
    first, second = result[0], result[4]  # the same key sequence
    first["z"] = "changed"
    del first["a"]
    first["new"] = 1
    first["m"]["k"] = "changed"
    assert second == expected[4] and list(second) == ["a", "m", "z"]
    assert first == {"z": "changed", "m": {"b": None, "k": "changed"}, "new": 1}


# Numbers that share their 64 bits with another kind, the signs of zero, integers either side of
# CPython's own small ints, and the edges of both integer kinds.
LOOK_ALIKE_NUMBERS = ["18446744073709551615", "-1", "4607182418800017408", "1.0", "1", "0", "-0.0", "0.0", "-0",
                      "256", "257", "-5", "-6", "9223372036854775807", "-9223372036854775808",
                      "9223372036854775808", "1e300", "-1e300", "5e-324", "0.1", "1E2"]


def test_repeated_numbers_keep_their_kind_and_value(platform, api):
    rows = [LOOK_ALIKE_NUMBERS[i:] + LOOK_ALIKE_NUMBERS[:i] for i in range(len(LOOK_ALIKE_NUMBERS))] * 6
    body = '{"items":[%s],"pagination":{"total":1,"page":0,"per_page":250}}' % ",".join(
        '{"n":[%s]}' % ",".join(row) for row in rows)
    platform.set_behaviour("/v3/asset/device", {"respond": {"body": body}})
    result = api.query_with_string(QUERY)
    expected = [[-0.0 if text == "-0" else json.loads(text) for text in row] for row in rows]  # -0 reads as a float
    assert len(result) == len(expected)
    for item, row in zip(result, expected):
        assert [(type(x), x, math.copysign(1, x) if isinstance(x, float) else None) for x in item["n"]] == \
            [(type(x), x, math.copysign(1, x) if isinstance(x, float) else None) for x in row]


class RandomPages:
    """Pages of items written as JSON text by hand, so that member names may repeat (the last one
    wins) or arrive escaped, with the dicts a reader must make of them: keys in byte order."""

    NAMES = ["id", "name", "os", "a", "b", "é", "ключ", "😀", "", "x" * 40, "type", "tags", "n", "ip"]
    TEXTS = ["", "a", "linux", "ééé", "x" * 47, "y" * 48, "z" * 49, "ключ", "😀", "\u00ff", 'a"b\\c\n', "\u2028"]
    NUMBERS = [0, 1, -1, 255, 256, 257, -5, -6, 2**63 - 1, -2**63, 2**64 - 1, 2**63, 0.0, -0.0, 1.5, 1e300,
               5e-324, 0.1]

    def __init__(self, seed: int, sequences: int):
        self.rng = random.Random(seed)
        self.sequences = [self.rng.sample(self.NAMES, self.rng.randint(1, 6)) for _ in range(sequences)]

    def scalar(self):
        rng = self.rng
        kind = rng.random()
        if kind < 0.3:
            return rng.choice(self.TEXTS + ["".join(rng.choice("abé😀") for _ in range(rng.randint(0, 60)))])
        if kind < 0.6:
            return rng.choice(self.NUMBERS + [rng.randint(-10**6, 10**6), rng.uniform(-1e6, 1e6)])
        return rng.choice([True, False, None])

    def value(self, depth: int) -> tuple[str, object]:
        kind = self.rng.random()
        if depth > 3 or kind < 0.55:
            made = self.scalar()
            return json.dumps(made, ensure_ascii=self.rng.random() < 0.2), made
        if kind < 0.75:
            elements = [self.value(depth + 1) for _ in range(self.rng.randint(0, 4))]
            return "[%s]" % ",".join(text for text, _ in elements), [made for _, made in elements]
        return self.object(depth + 1)

    def object(self, depth: int = 0) -> tuple[str, dict]:
        rng = self.rng
        names = list(rng.choice(self.sequences)) if rng.random() < 0.85 else rng.sample(self.NAMES, rng.randint(0, 5))
        if names and rng.random() < 0.1:
            names.insert(rng.randrange(len(names) + 1), rng.choice(names))
        members, made = [], {}
        for name in names:
            text, value = self.value(depth)
            members.append("%s:%s" % (json.dumps(name, ensure_ascii=rng.random() < 0.1), text))
            made[name] = value
        return "{%s}" % ",".join(members), {key: made[key] for key in sorted(made, key=lambda k: k.encode())}

    def page(self, number: int, count: int) -> tuple[str, list[dict]]:
        items = [self.object() for _ in range(count)]
        text = '{"items":[%s],"pagination":{"total":0,"page":%d,"per_page":250}}' % (
            ",".join(text for text, _ in items), number)
        return text, [made for _, made in items]


def identical(got, want) -> bool:
    """Equal, and of the same types, key order and signs of zero all the way down."""
    if type(got) is not type(want):
        return False
    if isinstance(want, dict):
        return list(got) == list(want) and all(identical(got[key], want[key]) for key in want)
    if isinstance(want, list):
        return len(got) == len(want) and all(identical(g, w) for g, w in zip(got, want))
    if isinstance(want, float):
        return got == want and math.copysign(1, got) == math.copysign(1, want)
    return got == want


@pytest.mark.parametrize("seed, sequences", [(1, 4), (2, 12), (3, 40), (4, 90)])
def test_random_pages_come_back_as_written(platform, api, seed, sequences):
    """Items drawn from a few key sequences or many (more than are remembered), nested, with names
    repeated or escaped, over several pages: each is exactly the dict the text describes."""
    pages = RandomPages(seed, sequences)
    expected = []
    for number, count in enumerate((250, 250, 61)):
        text, items = pages.page(number, count)
        platform.set_behaviour("/v3/asset/device", {"respond": {"body": text}}, page=number)
        expected += items
    result = api.query_with_string(QUERY)
    assert len(result) == len(expected)
    for index, (got, want) in enumerate(zip(result, expected)):
        assert identical(got, want), f"item {index}: {got!r} != {want!r}"


def arriving_item(i):
    """Items with every kind of token, texts with escapes and non-ASCII, nested values, repeated key sequences."""
    item = shaped_item(i)
    item["t"] = f'caf\u00e9 "{i}" \\ \U0001f600 {"x" * (i % 13)}'
    item["f"] = [i / 7, -i, 2 ** 64 - 1 - i, -(2 ** 63), True, False, None]
    return item


def arriving_page(items, pagination='"pagination":{"total":200,"page":0,"per_page":250}'):
    return ('{"items":[' + ",".join(json.dumps(item) for item in items) + "]," + pagination + "}").encode()


def good_items():
    return [arriving_item(i) for i in range(200)]


def with_damage(body, old, new):
    assert body.count(old) == 1
    return body.replace(old, new)


ARRIVING_PAGES = {
    "well formed": arriving_page(good_items()),
    "bad literal in a middle item": with_damage(arriving_page(good_items()), b'"z": 100,', b'"z": tru,'),
    "missing comma between middle items": with_damage(arriving_page(good_items()), b'},{"z": 120,', b'} {"z": 120,'),
    "invalid UTF-8 in a middle item": with_damage(arriving_page(good_items()), b'"z": 90,', b'"z\xff": 90,'),
    "pagination missing after the items": arriving_page(good_items(), pagination='"x":1'),
    "pagination first": b'{"pagination":{"total":200,"page":0,"per_page":250},' + arriving_page(good_items())[1:],
}


@pytest.mark.parametrize("name", ARRIVING_PAGES)
def test_a_page_arriving_in_pieces_reads_as_the_whole_page(platform, api, name):
    """Items built while their page is still arriving come out exactly as from the page sent at once:
    the same values, key order and types, or the same error text and position."""
    body = ARRIVING_PAGES[name]

    def outcome(action):
        platform.set_behaviour("/v3/asset/device", {"respond": {"body_b64": base64.b64encode(body).decode()},
                                                    **action})
        try:
            result = api.query_with_string(QUERY)
        except RuntimeError as error:
            return str(error)
        return [list(item.items()) for item in result]

    at_once = outcome({})
    # About 100 pieces a second: many items arrive before the last byte.
    in_pieces = outcome({"drip": {"bytes_per_second": len(body) * 2}})
    assert in_pieces == at_once
    if name == "well formed":
        assert in_pieces == [list(dict(sorted(item.items())).items()) for item in json.loads(body)["items"]]
    elif name == "invalid UTF-8 in a middle item":
        assert in_pieces[90][-1] == ("z\ufffd", 90)
    else:
        assert isinstance(at_once, str)


def test_a_page_cut_after_its_first_items_returns_nothing(platform, api):
    """The connection closes half-way through the second page, whose first items were already built:
    the call raises the transport error, and the items built stay out of any result."""
    platform.set_inventory(ORG, 600)
    platform.set_behaviour("/v3/asset/device", {"drop": "mid_body"}, page=1)
    before = len(gc.get_objects())
    with pytest.raises(RuntimeError, match=r"^request or response body error: transfer closed with \d+ bytes"):
        api.query_with_string(QUERY)
    gc.collect()
    assert len(gc.get_objects()) < before + 1000  # two pages of dicts and lists would be thousands
