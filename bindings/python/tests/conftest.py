import os
import subprocess
import sys
from html.parser import HTMLParser

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))


@pytest.fixture
def database(tmp_path):
    """A database file made by quillon-db init and seed (QUILLON_DB_TOOL names the program)."""
    tool = os.environ["QUILLON_DB_TOOL"]
    path = tmp_path / "members.db"
    for command in ("init", "seed"):
        subprocess.run([tool, command, f"Data Source={path}"], check=True, capture_output=True)
    return path


class _Form(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields = []
        self._textarea = None
        self._select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and "name" in a and "disabled" not in a:
            if a.get("type") in ("checkbox", "radio") and "checked" not in a:
                return
            self.fields.append([a["name"], a.get("value", "")])
        elif tag == "textarea" and "name" in a:
            self._textarea = [a["name"], ""]
            self.fields.append(self._textarea)
        elif tag == "select" and "name" in a:
            self._select = [a["name"], None, False]
        elif tag == "option" and self._select is not None and not self._select[2]:
            if self._select[1] is None or "selected" in a:
                self._select[1] = a.get("value", "")
                self._select[2] = "selected" in a

    def handle_data(self, data):
        if self._textarea is not None:
            self._textarea[1] += data

    def handle_endtag(self, tag):
        if tag == "textarea":
            self._textarea = None
        elif tag == "select" and self._select is not None:
            self.fields.append([self._select[0], self._select[1] or ""])
            self._select = None


def browser_post(html):
    """What a browser posts for the form: [name, value] pairs in document order."""
    parser = _Form()
    parser.feed(html)
    return parser.fields


def posted(fields, name):
    return next(f for f in fields if f[0] == name)

