"""A member edits an address from Python: the rendering page builds the form with a validator and
commits it; the posting page checks the post with a new validator holding a
Host.ScriptingContext, refuses tampered posts with their reason, and stores a good one."""

import sqlite3

import pytest

import quillon
from conftest import browser_post, posted

LEVEL = 7
STORED = ("SELECT l.address1, l.town, l.postcode, ll.comments FROM individual_loc ll JOIN location l "
          "ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1")


def render(connection, db):
    row = db.execute(
        "SELECT ll.individual_ref, ifnull(l.display_name, ''), ifnull(ll.differentiator, ''), l.address1, "
        "ifnull(l.address2, ''), ifnull(l.address3, ''), l.town, ifnull(l.county, ''), l.postcode, "
        "ifnull(l.country, ''), ifnull(l.country_ref, 0), ll.main_location, ll.type, ifnull(ll.comments, '') "
        "FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1"
    ).fetchone()
    with quillon.RequestScope():
        page = quillon.CreateObject("quillon.address")
        show_text = quillon.CreateObject("CaprockDCT.Dictionary")
        web_config = quillon.CreateObject("CaprockDCT.Dictionary")
        validator = quillon.CreateObject("quillon.FormValidator")
        page.Connection(connection)
        show_text.LoadShowText("")
        web_config.LoadWebConfig("")
        page.TextID(1)
        page.RemoteHostIP("192.0.2.10")
        page.appDictShowText(show_text)
        page.appDictWebConfig(web_config)
        validator.Connection(connection)
        validator.Securita(LEVEL)
        individual, *values, main, kind, comments = row
        form = page.buildaddress(4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048, 64 | 512, *values[:9],
                                 str(values[9]), kind, "", main, True, "INDIVIDUAL", individual, 1, "", comments, "",
                                 validator)
        form += validator.FormGuid()
        validator.Commit()
        return form


def check(connection, fields, level=LEVEL):
    with quillon.RequestScope():
        context = quillon.CreateObject("Host.ScriptingContext")
        for name, value in fields:
            context.AddFormField(name, value)
        validator = quillon.CreateObject("quillon.FormValidator")
        validator.OnStartPage(context)
        validator.Connection(connection)
        validator.Securita(level)
        reason = quillon.ByRef("")
        return validator.IsValid(reason), reason.value


def amend(connection, fields):
    p = dict(fields)
    with quillon.RequestScope():
        page = quillon.CreateObject("quillon.address")
        page.Connection(connection)
        result = page.AmmendLocation(
            p["EntityType"], int(p["SysRef"]), int(p["LocRef"]), p["DisplayName"], p["Differentiator"], p["Add1"],
            p["Add2"], p["Add3"], p["Town"], p["County"], p["Postcode"], p["Country"], int(p["Cref"]), p["main_loc"],
            int(p["LocType"]), p["AddValidate"], False, False, 0, 0, 0, 0, p["Comm"], "")
        return result, page.LastError


def _set(fields, name, value):
    posted(fields, name)[1] = value


TAMPERING = [
    ("read-only value changed", lambda f: _set(f, "DisplayName", posted(f, "DisplayName")[1] + " (changed)"),
     LEVEL, "DisplayName  (single)"),
    ("hidden value changed", lambda f: _set(f, "SysRef", "2"), LEVEL, "SysRef  (single)"),
    ("wrong GUID", lambda f: _set(f, "FormGuid", "0F0F0F0F-1111-2222-3333-444444444444"), LEVEL,
     "FormGuid Not Found"),
    ("missing GUID", lambda f: f.remove(posted(f, "FormGuid")), LEVEL, "Invalid FormGuid"),
    ("lower security level", lambda f: None, LEVEL - 1, "FormGuid Not Found"),
]


def test_a_member_edits_an_address_and_tampered_posts_are_refused(database):
    connection = f"Data Source={database}"
    db = sqlite3.connect(database)
    fields = browser_post(render(connection, db))
    assert posted(fields, "AddValidate")[1] == "Add1,Address:|Town,Town:|Postcode,Postcode:|"
    _set(fields, "Add1", "12 Station Road")
    _set(fields, "Town", "Woking")
    _set(fields, "Postcode", "GU21 4AA")
    _set(fields, "Comm", "Side door \u2013 blue")
    before = db.execute(STORED).fetchone()

    for what, change, level, reason in TAMPERING:
        tampered = [list(f) for f in fields]
        change(tampered)
        assert check(connection, tampered, level) == (False, reason), what
        assert db.execute(STORED).fetchone() == before, what

    assert check(connection, fields) == (True, "")
    assert amend(connection, fields) == (1, "")
    assert db.execute(STORED).fetchone() == ("12 Station Road", "Woking", "GU21 4AA", "Side door \u2013 blue")


def test_a_mandatory_field_left_empty_is_not_stored(database):
    connection = f"Data Source={database}"
    db = sqlite3.connect(database)
    fields = browser_post(render(connection, db))
    _set(fields, "Town", "")
    before = db.execute(STORED).fetchone()
    assert check(connection, fields)[0]
    result, why = amend(connection, fields)
    assert result == -1 and "Town" in why
    assert db.execute(STORED).fetchone() == before
