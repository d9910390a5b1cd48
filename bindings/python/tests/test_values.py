import ctypes
import ctypes.util
import datetime
import os
import subprocess
import sys
import threading

import pytest

import quillon


def test_the_installed_package_is_the_one_tested():
    assert "site-packages" in quillon.__file__, quillon.__file__
    assert quillon.version() == "0.1.0"


@pytest.mark.parametrize(
    "value",
    [
        "caf\u00e9\u0000tail \U0001F600",
        "",
        0,
        -(2**31),
        2**31 - 1,
        0.1,
        True,
        False,
        None,
        quillon.Null,
        datetime.datetime(2024, 1, 1, 18, 0, 0, 250000),
        datetime.datetime(1899, 12, 29, 6, 0),  # before the serials' day 0
        datetime.datetime(1753, 1, 1),
    ],
)
def test_values_come_back_as_they_went(value):
    d = quillon.CreateObject("Scripting.Dictionary")
    d.Add("k", value)
    back = d.Item("k")
    assert back == value if value is not quillon.Null else back is quillon.Null
    assert type(back) is type(value)


def test_numbers_beyond_a_long_and_dates_without_a_time():
    d = quillon.CreateObject("Scripting.Dictionary")
    d.Add("big", 2**40)
    assert d.Item("big") == float(2**40)
    d.Add("day", datetime.date(2024, 2, 29))
    assert d.Item("day") == datetime.datetime(2024, 2, 29)
    with pytest.raises(quillon.Error) as e:
        d.Add("huge", 2**60)
    assert e.value.number == 6


@pytest.mark.parametrize(
    "value, number",
    [(b"bytes", 13), (object(), 13), ("\ud800", 5), (datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc), 5)],
)
def test_values_quillon_cannot_hold_are_refused(value, number):
    d = quillon.CreateObject("Scripting.Dictionary")
    with pytest.raises(quillon.Error) as e:
        d.Add("k", value)
    assert e.value.number == number
    assert d.Count() == 0


def test_objects_members_and_errors():
    outer = quillon.CreateObject("scripting.dictionary")  # class names without regard to case
    inner = quillon.CreateObject("Scripting.Dictionary")
    inner.add("a", 1)
    outer.Add("inner", inner)
    del inner
    assert outer.ITEM("inner").count() == 1, "the object lives on in the dictionary"

    page = quillon.CreateObject("quillon.address")
    page.LastError = "x"  # a property
    assert page.lasterror == "x"
    assert repr(page) == "<quillon object address>"
    assert not hasattr(page, "NoSuchMember")

    cases = [
        (lambda: quillon.CreateObject("quillon.nothing"), 429, "quillon"),
        (lambda: page.NoSuchMember, 438, "quillon.address"),
        (lambda: outer.Add("only a key"), 450, "quillon.Dictionary"),
        (lambda: outer.Add("inner", 2), 457, "Scripting.Dictionary"),
    ]
    for call, number, source in cases:
        with pytest.raises(quillon.Error) as e:
            call()
        assert e.value.number == number
        assert e.value.description
        assert e.value.source.startswith(source)
        assert str(e.value).startswith(f"{number}: ")
    with pytest.raises(TypeError):
        quillon.Object()


def test_by_reference_arguments():
    encoder = quillon.CreateObject("quillon.Encoder")
    key = quillon.ByRef("ab")
    position = quillon.ByRef(3)
    assert encoder.fGetKeyMod(position, key) == "97"
    assert key.value == "abab" and position.value == 3
    refused = quillon.ByRef("zz")
    with pytest.raises(quillon.Error):
        encoder.fGetKeyMod(0, refused)
    assert refused.value == "zz", "a failed call writes nothing back"


def test_a_request_scope_resets_the_threads_context(database):
    connection = f"Data Source={database}"
    texts = quillon.CreateObject("CaprockDCT.Dictionary")
    with quillon.RequestScope():
        quillon.CreateObject("quillon.address").Connection(connection)
        texts.LoadShowText(quillon.Missing)  # not passed: the thread's connection string
        assert texts.Count() > 0
    with pytest.raises(quillon.Error):
        texts.LoadShowText("")


def test_threads_use_objects_of_their_own(database):
    connection = f"Data Source={database}"
    texts = quillon.CreateObject("CaprockDCT.Dictionary")
    texts.LoadShowText(connection)
    errors = []

    def work():
        try:
            for _ in range(50):
                with quillon.RequestScope():
                    page = quillon.CreateObject("quillon.address")
                    page.appDictShowText(texts)
                    assert quillon.CreateObject("quillon.cMD5").md5("abc") == "900150983cd24fb0d6963f7d28e17f72"
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_the_library_is_found_through_pkg_config(tmp_path):
    libdir = os.path.dirname(os.environ["QUILLON_LIBRARY"])
    (tmp_path / "quillon.pc").write_text(
        f"libdir={libdir}\nName: quillon\nDescription: d\nVersion: 0.1.0\nLibs: -L${{libdir}} -lquillon\n")
    env = {k: v for k, v in os.environ.items() if k != "QUILLON_LIBRARY"}
    env["PKG_CONFIG_PATH"] = str(tmp_path)
    code = "import quillon; print(quillon.CreateObject('quillon.cMD5').md5('abc'), quillon._capi.find_library())"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout
    assert out.split() == ["900150983cd24fb0d6963f7d28e17f72", os.path.join(libdir, "libquillon.so")]

    env["PKG_CONFIG_PATH"] = str(tmp_path / "none")
    if ctypes.util.find_library("quillon") is None:
        failed = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
        assert failed.returncode != 0 and "QUILLON_LIBRARY" in failed.stderr
