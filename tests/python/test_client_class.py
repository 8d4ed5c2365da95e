"""The MorvexAPI class as Python sees it: type shape, argument rules, org ids."""

import weakref

import pytest

import morvex_api
from morvex_api import MorvexAPI


@pytest.fixture
def client(tmp_path, monkeypatch):
    """A client on the built-in profile (no configuration file anywhere)."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("HOME", str(tmp_path))
    return MorvexAPI("default")


def test_module_surface():
    assert morvex_api.__all__ == ["MorvexAPI"]
    assert morvex_api.MorvexAPI is MorvexAPI
    assert "implemented natively" in morvex_api.__doc__
    assert [name for name in vars(morvex_api) if not name.startswith("__")] == ["MorvexAPI"]


def test_class_shape():
    assert MorvexAPI.__module__ == "builtins"
    assert MorvexAPI.__qualname__ == "MorvexAPI"
    assert MorvexAPI.__name__ == "MorvexAPI"
    assert MorvexAPI.__text_signature__ == "(profile_name)"
    assert MorvexAPI.__doc__ == ""
    assert MorvexAPI.__bases__ == (object,)
    declared = [name for name in vars(MorvexAPI) if not name.startswith("__")]
    assert sorted(declared) == sorted(
        ["org_ids", "add_org_ids", "add_org_id", "get_integration_configs", "user_orgs", "add_tags",
         "query_with_string"])


@pytest.mark.parametrize(
    "name, signature",
    [
        ("add_org_ids", "($self, org_ids)"),
        ("add_org_id", "($self, org_id)"),
        ("get_integration_configs", "($self)"),
        ("user_orgs", "($self)"),
        ("add_tags", "($self, org_id, asset_ids, tag_name, tag_value=None)"),
        ("query_with_string", "($self, query)"),
    ],
)
def test_method_signatures(name, signature):
    method = getattr(MorvexAPI, name)
    assert method.__text_signature__ == signature
    assert method.__doc__ is None


def test_cannot_be_subclassed():
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (MorvexAPI,), {})


def test_instances_have_no_dict_or_weakref(client):
    assert not hasattr(client, "__dict__")
    with pytest.raises(AttributeError):
        client.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(client)


def test_org_ids_is_read_only(client):
    with pytest.raises(AttributeError):
        client.org_ids = ["a"]
    assert client.org_ids == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: MorvexAPI(), "MorvexAPI.__new__() missing 1 required positional argument: 'profile_name'"),
        (lambda: MorvexAPI("a", "b"), "MorvexAPI.__new__() takes 1 positional arguments but 2 were given"),
        (lambda: MorvexAPI(name="a"), "MorvexAPI.__new__() got an unexpected keyword argument 'name'"),
        (lambda: MorvexAPI("a", profile_name="b"),
         "MorvexAPI.__new__() got multiple values for argument 'profile_name'"),
        (lambda: MorvexAPI(1), "argument 'profile_name': 'int' object cannot be converted to 'str'"),
        (lambda: MorvexAPI(None), "argument 'profile_name': 'NoneType' object cannot be converted to 'str'"),
    ],
)
def test_constructor_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "method, args, kwargs, message",
    [
        ("add_org_id", (), {}, "MorvexAPI.add_org_id() missing 1 required positional argument: 'org_id'"),
        ("add_org_id", ("a", "b"), {}, "MorvexAPI.add_org_id() takes 1 positional arguments but 2 were given"),
        ("add_org_id", (), {"org": "a"}, "MorvexAPI.add_org_id() got an unexpected keyword argument 'org'"),
        ("add_org_id", (5,), {}, "argument 'org_id': 'int' object cannot be converted to 'str'"),
        ("add_org_ids", (), {}, "MorvexAPI.add_org_ids() missing 1 required positional argument: 'org_ids'"),
        ("add_org_ids", ({"a": 1},), {}, "argument 'org_ids': 'dict' object cannot be converted to 'Sequence'"),
        ("add_org_ids", (3,), {}, "argument 'org_ids': 'int' object cannot be converted to 'Sequence'"),
        ("add_org_ids", (["a", 2],), {}, "argument 'org_ids': 'int' object cannot be converted to 'str'"),
        ("add_tags", (), {},
         "MorvexAPI.add_tags() missing 3 required positional arguments: 'org_id', 'asset_ids', and 'tag_name'"),
        ("add_tags", ("o",), {},
         "MorvexAPI.add_tags() missing 2 required positional arguments: 'asset_ids' and 'tag_name'"),
        ("add_tags", ("o", [], "t", None, 5), {},
         "MorvexAPI.add_tags() takes from 3 to 4 positional arguments but 5 were given"),
        ("add_tags", ("o", [], "t"), {"tag_name": "u"},
         "MorvexAPI.add_tags() got multiple values for argument 'tag_name'"),
        ("query_with_string", (), {},
         "MorvexAPI.query_with_string() missing 1 required positional argument: 'query'"),
        ("query_with_string", (b"{}",), {}, "argument 'query': 'bytes' object cannot be converted to 'str'"),
    ],
)
def test_method_argument_errors(client, method, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        getattr(client, method)(*args, **kwargs)
    assert str(raised.value) == message
    assert client.org_ids == []


@pytest.mark.parametrize("method", ["user_orgs", "get_integration_configs"])
def test_methods_without_arguments_refuse_arguments(client, method):
    with pytest.raises(TypeError, match="takes no arguments"):
        getattr(client, method)(1)


def test_org_ids_grow_in_order_with_duplicates(client):
    assert client.add_org_ids(["a", "b"]) == ["a", "b"]
    assert client.add_org_id("a") == ["a", "b", "a"]
    assert client.add_org_id(org_id="c") == ["a", "b", "a", "c"]
    assert client.add_org_ids(org_ids=("d",)) == ["a", "b", "a", "c", "d"]
    assert client.add_org_ids([]) == ["a", "b", "a", "c", "d"]
    assert client.org_ids == ["a", "b", "a", "c", "d"]


def test_returned_lists_are_copies(client):
    returned = client.add_org_ids(["a"])
    returned.append("x")
    read = client.org_ids
    read.clear()
    assert client.org_ids == ["a"]


def test_str_subclasses_and_non_ascii_are_accepted(client):
    class Name(str):
        pass

    assert client.add_org_ids([Name("x"), "ünïcødé-组织-🙂"]) == ["x", "ünïcødé-组织-🙂"]


def test_a_str_is_not_a_list_of_ids(client):
    with pytest.raises(TypeError) as raised:
        client.add_org_ids("ab")
    assert str(raised.value).startswith("argument 'org_ids': ")
    assert client.org_ids == []


def test_a_bad_item_appends_nothing(client):
    client.add_org_id("kept")
    with pytest.raises(TypeError):
        client.add_org_ids(["a", 1, "b"])
    assert client.org_ids == ["kept"]


def test_lone_surrogates_raise_the_encoding_error_unchanged(client):
    with pytest.raises(UnicodeEncodeError):
        client.add_org_ids(["ok", "bad\udc80"])
    with pytest.raises(UnicodeEncodeError):
        client.add_org_id("\ud800")
    assert client.org_ids == []


class Exploding:
    """A sequence whose iteration raises after the first item."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index == 0:
            return "first"
        raise self.error


def test_iteration_errors_pass_through_unchanged(client):
    error = ValueError("boom")
    with pytest.raises(ValueError) as raised:
        client.add_org_ids(Exploding(error))
    assert raised.value is error
    assert client.org_ids == []


def test_iteration_type_errors_get_the_argument_prefix_and_keep_their_cause(client):
    cause = KeyError("root")
    error = TypeError("inner")
    error.__cause__ = cause
    with pytest.raises(TypeError) as raised:
        client.add_org_ids(Exploding(error))
    assert str(raised.value) == "argument 'org_ids': inner"
    assert raised.value.__cause__ is cause


def test_sequence_protocol_objects_are_accepted(client):
    class Pair:
        def __len__(self):
            return 2

        def __getitem__(self, index):
            if index >= 2:
                raise IndexError(index)
            return f"id{index}"

    assert client.add_org_ids(Pair()) == ["id0", "id1"]


def test_reading_the_object_during_an_append_is_refused(client):
    class Peeking(Exploding):
        def __getitem__(self, index):
            if index == 0:
                return client.org_ids
            raise IndexError(index)

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        client.add_org_ids(Peeking(None))
    assert client.org_ids == []


def test_appending_during_an_append_is_refused(client):
    class Appending(Exploding):
        def __getitem__(self, index):
            if index == 0:
                client.add_org_id("inner")
            raise IndexError(index)

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        client.add_org_ids(Appending(None))
    assert client.org_ids == []
