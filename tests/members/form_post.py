#!/usr/bin/env python3
"""Prints what a browser posts for one form of a page, url-encoded: the named inputs that are
not disabled (check boxes and radio buttons only when ticked), each text area and each select's
selected option (else its first). The page comes on standard input.

usage: form_post.py FORM_ID [NAME=VALUE | -NAME]...
NAME=VALUE replaces the value of NAME (adding the field when the form has none); -NAME leaves
the field out."""
import sys
import urllib.parse
from html.parser import HTMLParser


class FormFields(HTMLParser):
    def __init__(self, form_id):
        super().__init__(convert_charrefs=True)
        self.form_id = form_id
        self.inside = False
        self.found = False
        self.fields = []
        self.select = None  # [name, chosen, first]
        self.textarea = None  # [name, text]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.inside = a.get("id") == self.form_id
            self.found = self.found or self.inside
            return
        if not self.inside or "disabled" in a:
            return
        name = a.get("name")
        if tag == "input" and name:
            kind = a.get("type", "text").lower()
            if kind in ("checkbox", "radio") and "checked" not in a:
                return
            if kind not in ("submit", "button", "image", "reset"):
                self.fields.append((name, a.get("value") or ""))
        elif tag == "select" and name:
            self.select = [name, None, None]
        elif tag == "option" and self.select is not None:
            value = a.get("value", "")
            if self.select[2] is None:
                self.select[2] = value
            if "selected" in a and self.select[1] is None:
                self.select[1] = value
        elif tag == "textarea" and name:
            self.textarea = [name, ""]

    def handle_data(self, data):
        if self.textarea is not None:
            self.textarea[1] += data

    def handle_endtag(self, tag):
        if tag == "form":
            self.inside = False
        elif tag == "select" and self.select is not None:
            name, chosen, first = self.select
            self.fields.append((name, chosen if chosen is not None else (first or "")))
            self.select = None
        elif tag == "textarea" and self.textarea is not None:
            self.fields.append(tuple(self.textarea))
            self.textarea = None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    parser = FormFields(sys.argv[1])
    parser.feed(sys.stdin.read())
    if not parser.found:
        sys.exit("form_post.py: the page has no form " + sys.argv[1])
    fields = parser.fields
    for change in sys.argv[2:]:
        if change.startswith("-"):
            fields = [f for f in fields if f[0] != change[1:]]
            continue
        name, _, value = change.partition("=")
        if any(f[0] == name for f in fields):
            fields = [(n, value if n == name else v) for n, v in fields]
        else:
            fields.append((name, value))
    sys.stdout.write(urllib.parse.urlencode(fields))


if __name__ == "__main__":
    main()
