"""An address page written in Python: Flask serves quillon's address form for one address link
and stores a post through the binding, as the members area's own pages do.

    QUILLON_LIBRARY=build/release/libquillon.so python3 address_page.py /path/members.db

then open http://127.0.0.1:5000/addresses/1 (a database made by quillon-db init and seed).
"""

import html
import sqlite3
import sys

from flask import Flask, Response, request

import quillon

LEVEL = 1  # the security level every form is stored and checked with
ROWS = 4 | 8 | 16 | 32 | 64 | 128 | 512 | 1024 | 2048  # display name .. country list, comments
MANDATORY = 64 | 512  # town and postcode


def create_app(database):
    app = Flask(__name__)
    connection = f"Data Source={database}"
    # The application's dictionaries: loaded once, only read, handed to the objects of every request.
    show_text = quillon.CreateObject("CaprockDCT.Dictionary")
    show_text.LoadShowText(connection)
    web_config = quillon.CreateObject("CaprockDCT.Dictionary")
    web_config.LoadWebConfig(connection)

    def stored(link):
        """The site's own read of an individual's address link, or None."""
        with sqlite3.connect(database) as db:
            return db.execute(
                "SELECT ll.individual_ref, ifnull(l.display_name, ''), ifnull(ll.differentiator, ''), l.address1, "
                "ifnull(l.address2, ''), ifnull(l.address3, ''), l.town, ifnull(l.county, ''), l.postcode, "
                "ifnull(l.country, ''), ifnull(l.country_ref, ''), ll.main_location, ll.type, "
                "ifnull(ll.comments, '') FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref "
                "WHERE ll.ind_loc_ref = ? AND ll.valid_to IS NULL",
                (link,),
            ).fetchone()

    def address_object():
        page = quillon.CreateObject("quillon.address")
        page.Connection(connection)
        page.TextID(1)
        page.RemoteHostIP(request.remote_addr or "")
        page.appDictShowText(show_text)
        page.appDictWebConfig(web_config)
        return page

    def validator():
        v = quillon.CreateObject("quillon.FormValidator")
        v.Connection(connection)
        v.Securita(LEVEL)
        return v

    def page(link, notice="", status=200):
        row = stored(link)
        if row is None:
            return Response("<p>There is no such address.</p>", 404)
        individual, display, differentiator, add1, add2, add3, town, county, postcode, country, cref, main, kind, \
            comments = row
        v = validator()
        rows = address_object().BuildAddress(
            ROWS, MANDATORY, display, differentiator, add1, add2, add3, town, county, postcode, country, str(cref),
            kind, "", main, True, "INDIVIDUAL", individual, link, "", comments, "", v)
        guid = v.FormGuid()
        v.Commit()
        body = (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Address</title></head><body>\n'
                f'{notice}<form id="address-form" method="post" action="/addresses/{link}">\n'
                f'<table class="form">\n{rows}</table>\n{guid}\n<button type="submit">Save address</button>\n'
                f'</form>\n</body></html>\n')
        return Response(body, status)

    def notice(text, kind="error"):
        return f'<p id="notice" class="{kind}">{html.escape(text)}</p>\n'

    @app.get("/addresses/<int:link>")
    def show(link):
        with quillon.RequestScope():
            return page(link)

    @app.post("/addresses/<int:link>")
    def store(link):
        with quillon.RequestScope():
            form = request.form
            # The post must be for this page's record...
            row = stored(link)
            if row is None or form.get("EntityType") != "INDIVIDUAL" or form.get("SysRef") != str(row[0]) or \
                    form.get("LocRef") != str(link):
                return page(link, notice("This record is not the page's. Nothing was stored."), 403)
            # ... and answer the form it was given, every locked and hidden field unchanged.
            context = quillon.CreateObject("Host.ScriptingContext")
            for name in form:
                for value in form.getlist(name):
                    context.AddFormField(name, value)
            check = quillon.CreateObject("quillon.FormValidator")
            check.OnStartPage(context)
            check.Connection(connection)
            check.Securita(LEVEL)
            reason = quillon.ByRef("")
            if not check.IsValid(reason):
                return page(link, notice(f"The form was refused: {reason.value}. Nothing was stored."), 400)
            try:
                cref, kind = int(form.get("Cref", "")), int(form.get("LocType", ""))
            except ValueError:
                return page(link, notice("The form was refused: a list value is no number."), 400)
            amend = address_object()
            amend.LastError = ""
            result = amend.AmmendLocation(
                "INDIVIDUAL", row[0], link, form.get("DisplayName", ""), form.get("Differentiator", ""),
                form.get("Add1", ""), form.get("Add2", ""), form.get("Add3", ""), form.get("Town", ""),
                form.get("County", ""), form.get("Postcode", ""), form.get("Country", ""), cref,
                form.get("main_loc", ""), kind, form.get("AddValidate", ""), False, False, 0, 0, 0, 0,
                form.get("Comm", ""), "")
            why = amend.LastError
            if result < 0 or why:
                why = " ".join(why.replace("|", " ").split()) or "the amendment was refused"
                return page(link, notice(f"The address was not stored: {why}"), 422)
            return page(link, notice("Address stored.", "ok"))

    return app


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: address_page.py DATABASE_FILE")
    create_app(sys.argv[1]).run()
