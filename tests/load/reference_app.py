"""The address page of the members area as a plain Flask application: the load test's reference.

It renders the same address form as quillon-members' GET /addresses (the rows, labels, values,
lists and hidden fields BuildAddress writes, the member's addresses and their history) from the
same SQLite database, read with Python's sqlite3. Labels and settings are read once per worker,
as the host keeps its two dictionaries; everything else is read per request.

Run under gunicorn with the database in QUILLON_REFERENCE_DB:
  QUILLON_REFERENCE_DB=/path/members.db gunicorn -w N -b 127.0.0.1:0 reference_app:app
A member signs in by GET /signin?member=REF (a signed Flask session cookie).
"""

import datetime
import os
import secrets
import sqlite3
import threading
import uuid

from flask import Flask, abort, redirect, render_template, request, session

app = Flask(__name__)
# All workers must accept a cookie one of them signed.
app.secret_key = os.environ.get("QUILLON_REFERENCE_SECRET") or secrets.token_hex(16)
DATABASE = os.environ.get("QUILLON_REFERENCE_DB", "members.db")


def fold(text):
    """The key the database's case-insensitive collation compares: trailing blanks dropped, case folded."""
    return text.rstrip(" ").casefold()


def collate_ci(a, b):
    fa, fb = fold(a), fold(b)
    return (fa > fb) - (fa < fb)


_local = threading.local()


def db():
    """One read-only connection per worker thread, with the collation the schema's text columns name."""
    conn = getattr(_local, "conn", None)
    if conn is None:
        conn = sqlite3.connect(f"file:{DATABASE}?mode=ro", uri=True, check_same_thread=False)
        conn.create_collation("sqlserver_ci", collate_ci)
        _local.conn = conn
    return conn


class Texts:
    """web_text (text set 1) and web_config, read once: the host's two dictionaries."""

    def __init__(self):
        self.text = {}
        for area, label, text in db().execute(
                "SELECT web_text_area, web_text_label, web_text FROM web_text WHERE text_id = 1"):
            self.text[(fold(area), fold(label))] = text or ""
        self.config = {fold(k): v or "" for k, v in db().execute("SELECT global_config, setting FROM web_config")}

    def label(self, key, default, area="General"):
        text = self.text.get((fold(area), fold(str(key))), default)
        return "" if text == "[/BLANK]" else text

    def flag(self, key):
        return self.config.get(fold(key), "").strip().lower() in ("true", "1", "-1", "yes")

    def integer(self, key):
        try:
            return int(self.config.get(fold(key), "0"))
        except ValueError:
            return 0


_texts = None


def texts():
    global _texts
    if _texts is None:
        _texts = Texts()
    return _texts


# The rows of the address form in the order written: field, label key, default label, mandatory.
# The host shows these rows, the country as a list (its text goes back as a hidden field) and
# marks the first line, the town and the postcode mandatory.
ROWS = [
    ("DisplayName", "DisplayName", "Display Name:", False),
    ("Differentiator", "Differentiator", "Differentiator:", False),
    ("Add1", "Address1", "Address:", True),
    ("Add2", "Address2", "", False),
    ("Add3", "Address3", "", False),
    ("Town", "Town", "Town", True),
    ("County", "County", "County", False),
    ("Postcode", "PostCode", "PostCode", True),
]


def day(canonical):
    """A stored date and time ("2024-01-15 00:00:00.000") as dd/mm/yyyy, or empty."""
    return f"{canonical[8:10]}/{canonical[5:7]}/{canonical[0:4]}" if canonical else ""


def address_links(member):
    """The member's address links, current ones first (main first), then ended ones, newest first."""
    links = []
    for r in db().execute(
            "SELECT ll.ind_loc_ref, ifnull(l.country_ref, 0), ifnull(ll.type, 0), ifnull(t.lookup_full_desc, ''), "
            "ifnull(l.display_name, ''), ifnull(ll.differentiator, ''), ifnull(l.address1, ''), "
            "ifnull(l.address2, ''), ifnull(l.address3, ''), ifnull(l.town, ''), ifnull(l.county, ''), "
            "ifnull(l.postcode, ''), ifnull(l.country, ''), ifnull(ll.main_location, ''), ifnull(ll.comments, ''), "
            "ll.valid_from, ll.valid_to, ifnull(l.building_number, '') FROM individual_loc ll "
            "JOIN location l ON l.location_ref = ll.location_ref LEFT JOIN lookup t ON t.lookup_ref = ll.type "
            "WHERE ll.individual_ref = ? ORDER BY CASE WHEN ll.valid_to IS NULL THEN 0 ELSE 1 END, "
            "CASE WHEN ll.main_location = 'Y' THEN 0 ELSE 1 END, ll.ind_loc_ref DESC", (member,)):
        link = dict(zip(("ref", "country_ref", "type", "type_name", "DisplayName", "Differentiator", "Add1", "Add2",
                         "Add3", "Town", "County", "Postcode", "Country", "main", "comments", "valid_from",
                         "valid_to", "building"), r))
        lines = f"{link['building']} {link['Add1']}" if link["building"] else link["Add1"]
        for part in ("Add2", "Add3", "Town", "County", "Postcode", "Country"):
            if link[part]:
                lines += ", " + link[part]
        link.update(summary=lines, since=day(link["valid_from"]), until=day(link["valid_to"]),
                    current=link["valid_to"] is None)
        links.append(link)
    return links


@app.get("/signin")
def signin():
    member = request.args.get("member", type=int)
    if member is None or not db().execute("SELECT 1 FROM individual WHERE individual_ref = ?", (member,)).fetchone():
        abort(400)
    session["member"] = member
    return redirect("/addresses", 303)


@app.get("/addresses")
def addresses():
    member = session.get("member")
    if member is None:
        return redirect("/signin", 303)
    t = texts()
    name = db().execute("SELECT label_name FROM individual WHERE individual_ref = ?", (member,)).fetchone()[0]
    links = address_links(member)
    loc = request.args.get("loc", default=0, type=int)
    link = next((l for l in links if l["current"] and (l["ref"] == loc or (loc == 0 and l["main"] == "Y"))), None)
    if link is None:
        abort(404)
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:23]
    countries = db().execute(
        "SELECT ifnull(l.lookup_full_desc, ''), l.lookup_ref FROM lookup l, lookup_type lt "
        "WHERE l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' "
        "AND (l.valid_to IS NULL OR l.valid_to > ?) ORDER BY l.lookup_full_desc", (now,)).fetchall()
    type_refs = [r[0] for r in db().execute(
        "SELECT l.lookup_ref FROM lookup l JOIN lookup_type lt ON lt.lookup_type_ref = l.lookup_type_ref "
        "WHERE lt.lookup_type_code = 'LOCT' ORDER BY l.lookup_ref")]
    types = db().execute(
        f"SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN ({','.join('?' * len(type_refs))}) "
        "ORDER BY lookup_full_desc", type_refs).fetchall()
    rows = [(field, t.label(key, default), link[field], mandatory) for field, key, default, mandatory in ROWS]
    add_validate = "".join(f"{field},{label}|" for field, label, _, mandatory in rows if mandatory)
    return render_template(
        "address.html", member_name=name, link=link, rows=rows,
        display_readonly=t.integer("globalDisplayAsReadOnly") != 1, country_label=t.label("Country", "Country"),
        countries=[(ref, t.label(ref, desc, "Lookup")) for desc, ref in countries],
        no_country=t.label("NoCountryList", "[Not Specified]"), type_label=t.label("LocType", "Location Type"),
        types=[(ref, t.label(ref, desc, "Lookup")) for ref, desc in types],
        main_label=t.label("MainLocation", "Main Location:"), comments_label=t.label("LocationComments", "Comments:"),
        sys_ref=member, add_validate=add_validate, form_guid=str(uuid.uuid4()).upper(), links=links)
