#!/usr/bin/env python3
"""The members area under hostile requests: the real quillon-members on a free port against a
fresh demo database, signed in as the first demo member. Oversized and lying bodies, clients
that trickle, malformed forms (bad % escapes, missing and duplicated fields, wrong content
types), another member's references and forms, and replayed forms: each is refused with
nothing of the members' data stored, and the server answers /ping after each.

usage: hostile.py BUILD_DIR"""
import http.client
import os
import select
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from form_post import FormFields  # noqa: E402

# Every table a page may change for a member.
TABLES = ["individual", "member", "location", "individual_loc", "organisation_loc", "contact_loc", "telephone",
          "email", "contact"]

failures = []


def fail(what):
    print("members hostile: " + what, file=sys.stderr)
    failures.append(what)


class Client:
    """One browser: keeps the session cookie; every request on a connection of its own."""

    def __init__(self, port):
        self.port = port
        self.cookie = None

    def request(self, method, path, body=None, content_type="application/x-www-form-urlencoded", timeout=15):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = content_type
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        text = r.read().decode("utf-8", "replace")
        cookie = r.getheader("Set-Cookie")
        if cookie and cookie.startswith("quillon_session="):
            self.cookie = cookie.split(";")[0]
        c.close()
        return r.status, text


def fields_of(html, form_id):
    parser = FormFields(form_id)
    parser.feed(html)
    if not parser.found:
        raise RuntimeError("the page has no form " + form_id)
    return parser.fields


def changed(fields, **changes):
    """The fields with NAME=value replaced (added when absent) and NAME=None left out."""
    out = [(n, v) for n, v in fields if n not in changes or changes[n] is not None]
    out = [(n, changes[n] if n in changes else v) for n, v in out]
    out += [(n, v) for n, v in changes.items() if v is not None and all(n != f for f, _ in fields)]
    return out


def encoded(fields):
    return urllib.parse.urlencode(fields)


class Members:
    def __init__(self, build, scratch):
        self.tool = os.path.join(build, "tools", "quillon-db", "quillon-db")
        self.path = os.path.join(scratch, "members.db")
        self.db = "Data Source=" + self.path
        subprocess.run([self.tool, "init", self.db], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([self.tool, "seed", self.db], check=True, stdout=subprocess.DEVNULL)
        self.log = open(os.path.join(scratch, "log.txt"), "w+")
        self.server = subprocess.Popen([os.path.join(build, "tools", "quillon-members", "quillon-members"), "--port",
                                        "0", self.db], stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.port = None
        deadline = time.monotonic() + 10
        while self.port is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.server.stdout], [], [], 0.2)
            if ready:
                line = self.server.stdout.readline()
                if not line:
                    break
                if line.startswith("listening on http://127.0.0.1:"):
                    self.port = int(line.rsplit(":", 1)[1].strip(" /\n"))
        if self.port is None:
            raise RuntimeError("the server did not say it was listening")

    def stop(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def query(self, sql):
        return subprocess.run([self.tool, "query", "--no-header", self.db, sql], check=True, capture_output=True,
                              text=True).stdout

    def snapshot(self):
        # Read straight from the file (read-only): a quillon-db process per table would make
        # the test slow under the sanitizers.
        with sqlite3.connect("file:%s?mode=ro" % self.path, uri=True) as c:
            return {t: c.execute("SELECT * FROM " + t + " ORDER BY rowid").fetchall() for t in TABLES}

    def ping(self):
        try:
            status, text = Client(self.port).request("GET", "/ping", timeout=5)
            return status == 200 and text == "pong\n"
        except OSError:
            return False


def raw_exchange(port, data, wait=10):
    """Sends `data` as it is and answers the head of the first answer, or what came before the
    server closed the connection (or `wait` ran out)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=wait)
    try:
        s.sendall(data)
    except OSError:
        pass  # the server may refuse before it has read everything
    answer = b""
    try:
        while b"\r\n\r\n" not in answer:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    except socket.timeout:
        pass
    s.close()
    return answer


def status_of(answer):
    """The status of the first answer on a connection, or "closed" when there was none."""
    return int(answer.split()[1]) if answer.startswith(b"HTTP/") else "closed"


def trickle(port, head, body, pause, result, index):
    """Sends the request head, then the body a byte at a time, going on after an answer;
    records the answer's status line and when the server ended the connection."""
    started = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    answer = b""
    ended = False
    try:
        s.sendall(head)
        for b in body:
            s.sendall(bytes([b]))
            if select.select([s], [], [], pause)[0]:
                chunk = s.recv(4096)
                if not chunk:
                    ended = True
                    break
                answer += chunk
    except OSError:
        ended = True  # the server closed the connection (reset or broken pipe)
    s.close()
    outcome = answer.split(b"\r\n", 1)[0].decode("latin-1") if answer else "no answer"
    if not ended:
        outcome += ", and the connection stayed open"
    result[index] = (outcome, time.monotonic() - started)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as scratch:
        members = Members(sys.argv[1], scratch)
        try:
            run(members)
        finally:
            members.stop()
            if failures:
                members.log.seek(0)
                print("--- server log (last lines)\n" + "".join(members.log.readlines()[-30:]), file=sys.stderr)
    if failures:
        sys.exit(1)
    print("members hostile: all checks passed")


def run(m):
    me = Client(m.port)
    status, page = me.request("GET", "/signin")
    status, _ = me.request("POST", "/signin", encoded(changed(fields_of(page, "signin-form"), member="1")))
    if status != 303 or not me.cookie:
        raise RuntimeError("signing in failed: %d" % status)
    status, home = me.request("GET", "/addresses")
    if status != 200:
        raise RuntimeError("the address page failed: %d" % status)
    good = fields_of(home, "address-form")
    base = m.snapshot()

    def refused(what, expected, send):
        """`send` makes the request(s) and answers the status; nothing may be stored."""
        try:
            status = send()
        except OSError as e:
            status = "no answer (%s)" % e
        if status not in expected:
            fail("%s: status %s, expected %s" % (what, status, " or ".join(map(str, expected))))
        now = m.snapshot()
        if now != base:
            fail(what + ": something was stored")
            base.clear()
            base.update(now)  # later checks compare with what is there now
        if not m.ping():
            fail(what + ": the server stopped answering /ping")

    def post(body, path="/addresses", content_type="application/x-www-form-urlencoded", client=me):
        return lambda: client.request("POST", path, body, content_type)[0]

    # Bodies: above the 64 KiB limit, with a length that lies, and in a content type no form has.
    refused("a 1 MiB body", {413}, post("Town=" + "a" * (1 << 20)))
    head = ("POST /addresses HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: %s\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n" % me.cookie).encode()
    refused("a body longer than its Content-Length says", {400, 403},
            lambda: status_of(raw_exchange(m.port, head + b"Content-Length: 5\r\n\r\n" + encoded(good).encode())))
    refused("a body shorter than its Content-Length says", {400, 408, "closed"},
            lambda: status_of(raw_exchange(m.port, head + b"Content-Length: 60000\r\n\r\nTown=x", wait=20)))
    refused("a Content-Length above the limit", {413},
            lambda: status_of(raw_exchange(m.port, head + b"Content-Length: 99999999\r\n\r\nTown=x")))
    refused("a header of 100 KiB", {400, 413, 414, 431, "closed"},
            lambda: status_of(raw_exchange(m.port, b"GET /addresses HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " +
                                           b"b" * 102400 + b"\r\n\r\n")))
    refused("a text/plain post", {415}, post(encoded(good), content_type="text/plain"))
    refused("a multipart post", {400, 415}, post(encoded(good), content_type="multipart/form-data; boundary=x"))

    # Malformed forms: each refused before any page sees it, or by the form's check.
    body = encoded(changed(good, Town="Otley"))
    for what, bad in [("a % escape of no hex digits", body.replace("Town=Otley", "Town=%ZZ")),
                      ("a % escape cut short", body.replace("Town=Otley", "Town=Otley%4")),
                      ("a lone %", body + "&%"), ("a % escape in a name", body.replace("Town=", "To%wn="))]:
        refused(what, {400}, post(bad))
    refused("an empty body", {400, 403}, post(""))
    refused("only a FormGuid", {400, 403}, post(encoded([f for f in good if f[0] == "FormGuid"])))
    refused("no SysRef", {403}, post(encoded(changed(good, Town="Otley", SysRef=None))))
    refused("no LocRef", {403}, post(encoded(changed(good, Town="Otley", LocRef=None))))
    refused("no AddValidate", {400}, post(encoded(changed(good, Town="Otley", AddValidate=None))))
    refused("no Town", {422}, post(encoded(changed(good, Town=None))))
    refused("a NUL in the town", {400}, post(encoded(changed(good, Town="Ot\0ley"))))
    refused("a town twice", {400}, post(body + "&Town=Ilkley"))
    refused("SysRef twice", {400}, post(encoded(good) + "&SysRef=2"))
    refused("FormGuid twice", {400}, post(encoded(good) + "&FormGuid=0F0F0F0F-1111-2222-3333-444444444444"))

    # Another member's references, in every form they can take.
    for what, change in [("another member", {"SysRef": "2"}), ("another member's link", {"LocRef": "3"}),
                         ("an organisation", {"EntityType": "ORGANISATION", "SysRef": "1"}),
                         ("a reference with SQL", {"SysRef": "1 OR 1=1"}), ("a negative link", {"LocRef": "-1"}),
                         ("a link beyond 32 bits", {"LocRef": "99999999999"})]:
        refused(what, {400, 403}, post(encoded(changed(good, Town="Otley", **change))))
    other = Client(m.port)
    status, page = other.request("GET", "/signin")
    other.request("POST", "/signin", encoded(changed(fields_of(page, "signin-form"), member="2")))
    status, theirs = other.request("GET", "/addresses")
    their_form = fields_of(theirs, "address-form")
    refused("another member's whole form", {403}, post(encoded(changed(their_form, Town="Otley"))))
    their_guid = dict(their_form)["FormGuid"]
    refused("another member's FormGuid on my form", {400}, post(encoded(changed(good, Town="Otley",
                                                                                FormGuid=their_guid))))
    status, page = me.request("GET", "/contact")
    refused("another member's telephone number", {403},
            post(encoded([("TelephoneRef", "6"), ("TelType", "1"), ("Telephone", "1")]), path="/contact/telephone"))

    # Clients that trickle: a body sent a byte at a time, from more connections than the server
    # has threads. Each is dropped once its read time limit runs out; the server keeps serving.
    slow = [None] * 24
    head_of = ("POST /addresses HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: %s\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n")
    threads = [threading.Thread(target=trickle, args=(m.port, (head_of % (me.cookie, len(body))).encode(),
                                                      body.encode(), 0.25, slow, i)) for i in range(len(slow))]
    for t in threads:
        t.start()
    time.sleep(1)
    started = time.monotonic()
    answered = m.ping()
    if not answered or time.monotonic() - started > 3:
        fail("trickling clients: /ping took %.1f s (answered: %s)" % (time.monotonic() - started, answered))
    for t in threads:
        t.join()
    for outcome, seconds in slow:
        if outcome != "HTTP/1.1 408 Request Timeout" or seconds > 20:
            fail("a trickling client: %s after %.1f s" % (outcome, seconds))
    if m.snapshot() != base:
        fail("trickling clients: something was stored")
    if not m.ping():
        fail("trickling clients: the server stopped answering /ping")

    # A replayed form: the validator does not delete a stored form when it checks a post, so
    # the same post may be sent again. The address amendment then finds nothing to change; a
    # new telephone number is stored once per post (each post is a new number).
    status, saved = me.request("POST", "/addresses", body)
    if status != 200 or "Address updated in place." not in saved:
        fail("the first post of the form: status %d" % status)
    after_first = m.snapshot()
    status, again = me.request("POST", "/addresses", body)
    if status != 200 or "Nothing changed: the address is as stored." not in again:
        fail("the form replayed: status %d" % status)
    if m.snapshot() != after_first:
        fail("the form replayed: something more was stored")
    new_number = "".join(contact_tail(me.request("GET", "/contact")[1]))
    number = encoded(changed(fields_of(new_number, "new-number"), TelephoneStd="0113", Telephone="496 0777"))
    for n in (1, 2):
        status, _ = me.request("POST", "/contact/telephone", number)
        stored = m.query("SELECT count(*) FROM telephone WHERE individual_ref = 1 AND number = '496 0777'").strip()
        if status != 303 or stored != str(n):
            fail("new telephone number posted %d times: status %d, %s stored" % (n, status, stored))
    if not m.ping():
        fail("the end: the server stopped answering /ping")


def contact_tail(html):
    """The contact page's form for a new number, given the id the form reader looks for."""
    at = html.find("<h3>A new number</h3>")
    if at < 0:
        raise RuntimeError("the contact page has no form for a new number")
    yield html[at:].replace('<form class="telephone"', '<form id="new-number"', 1)


if __name__ == "__main__":
    main()
