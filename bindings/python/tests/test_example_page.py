"""The Flask example page: the form is served, a tampered post refused, a good one stored, also
from a thread other than the one that loaded the application's dictionaries."""

import sqlite3
import threading

from werkzeug.datastructures import MultiDict

import address_page
from conftest import browser_post, posted


def test_the_page_renders_refuses_and_stores(database):
    client = address_page.create_app(str(database)).test_client()
    shown = client.get("/addresses/1")
    assert shown.status_code == 200
    fields = browser_post(shown.get_data(as_text=True))
    posted(fields, "Town")[1] = "Woking"

    tampered = [list(f) for f in fields]
    posted(tampered, "DisplayName")[1] = "Someone else"
    refused = client.post("/addresses/1", data=MultiDict(map(tuple, tampered)))
    assert refused.status_code == 400
    assert "The form was refused: DisplayName  (single). Nothing was stored." in refused.get_data(as_text=True)
    assert client.post("/addresses/2", data=MultiDict(map(tuple, fields))).status_code == 403

    answers = []
    thread = threading.Thread(target=lambda: answers.append(client.post("/addresses/1", data=MultiDict(map(tuple, fields)))))
    thread.start()
    thread.join()
    assert answers[0].status_code == 200, answers[0].get_data(as_text=True)
    assert "Address stored." in answers[0].get_data(as_text=True)
    town = sqlite3.connect(database).execute(
        "SELECT l.town FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref "
        "WHERE ll.ind_loc_ref = 1").fetchone()
    assert town == ("Woking",)
    assert client.get("/addresses/999").status_code == 404
