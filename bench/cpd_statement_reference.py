#!/usr/bin/python3
"""The benchmark's reference: python-docx (Debian's python3-docx) building the same CPD
statement as WordDoc.GenerateCPDDocument, from the same embedded database and template.

    cpd_statement_reference.py DATABASE IND_PROG_REF TEMPLATE OUTPUT

Reads the programme, period and activity rows (the statement queries in SQLite's dialect),
fills the programme bookmarks, and appends at the statement bookmark, for each period, a
three-row label table (labels bold) and a five-column course table with a header row, a
paragraph between each two; then saves. Prints the seconds taken (reading, building and
saving; the interpreter's start and the imports excluded) as its only output line.
"""
import io
import sqlite3
import sys
import time
import zipfile
from datetime import datetime

import docx
from docx.oxml.ns import qn

TEMPLATE_TYPE = b"wordprocessingml.template.main+xml"
DOCUMENT_TYPE = b"wordprocessingml.document.main+xml"


def day(value):
    """A stored datetime as SQL Server's date style 106: 01 Jan 2024."""
    if value is None:
        return ""
    return datetime.strptime(value[:10], "%Y-%m-%d").strftime("%d %b %Y")


def text(value):
    return "" if value is None else str(value)


def as_document(template):
    """The template as a document package: python-docx opens no template content type."""
    out = io.BytesIO()
    with zipfile.ZipFile(template) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(TEMPLATE_TYPE, DOCUMENT_TYPE)
            dst.writestr(item, data)
    out.seek(0)
    return out


def fill_bookmark(document, name, value):
    for start in document.element.body.iter(qn("w:bookmarkStart")):
        if start.get(qn("w:name")).lower() == name.lower():
            run = start.getnext()
            if run is not None and run.tag == qn("w:r"):
                run.find(qn("w:t")).text = value
            return


def main():
    database, programme, template, output = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    started = time.perf_counter()
    db = sqlite3.connect(database)
    row = db.execute(
        "SELECT ip.value, ip.start_date, ip.end_date, ips.lookup_full_desc, cgl.lookup_full_desc, cp.description, "
        "cpu.lookup_full_desc FROM cpd_programme cp JOIN ind_programme ip ON cp.programme_ref = ip.programme_ref "
        "LEFT JOIN lookup ips ON ip.status = ips.lookup_ref LEFT JOIN cpd_grade cg ON ip.grade_ref = cg.grade_ref "
        "LEFT JOIN lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref JOIN lookup cpu ON cpu.lookup_ref = cp.unit "
        "WHERE ip.ind_prog_ref = ?", (programme,)).fetchone()
    rows = db.execute(
        "SELECT cp.period_ref, cp.description, ip.value, ip.start_date, ip.end_date, cgl.lookup_full_desc, "
        "cc.description, ic.value, ic.detail, ifnull(co.description, ''), ic.start_date, ic.end_date "
        "FROM ind_period ip LEFT JOIN cpd_grade cg ON ip.grade_ref = cg.grade_ref "
        "LEFT JOIN lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref "
        "JOIN cpd_period cp ON cp.period_ref = ip.period_ref JOIN ind_cpd ic ON ip.ind_period_ref = ic.ind_period_ref "
        "LEFT JOIN cpd_source cs ON cs.ind_cpd_ref = ic.ind_cpd_ref LEFT JOIN cpd_object co ON co.object_ref = "
        "cs.object_ref JOIN cpd_course cc ON cc.course_ref = ic.course_ref WHERE ip.ind_prog_ref = ? "
        "ORDER BY ip.start_date, ip.end_date, ic.start_date, ic.end_date", (programme,)).fetchall()

    document = docx.Document(as_document(template))
    if row:
        names = ["programmeValue", "programmeStart", "programmeEnd", "programmeStatus", "programmeGrade",
                 "programmeName", "programmeUnit"]
        values = [text(row[0]), day(row[1]), day(row[2]), text(row[3]), text(row[4]), text(row[5]), text(row[6])]
        for name, value in zip(names, values):
            fill_bookmark(document, name, value.strip())

    periods = []
    for r in rows:
        if not periods or periods[-1][0][0] != r[0]:
            periods.append((r, []))
        objective = r[9]
        periods[-1][1].append([text(r[6]) + (" - " + objective if objective else ""), text(r[7]), day(r[10]),
                               day(r[11]), text(r[8])])

    for head, courses in periods:
        document.add_paragraph()
        label = document.add_table(rows=3, cols=4)
        first = label.cell(0, 1).merge(label.cell(0, 3))
        label.cell(0, 0).text = "Period Name:"
        first.text = text(head[1])
        for r, (a, b, c, d) in ((1, ("Start:", day(head[3]), "End:", day(head[4]))),
                                (2, ("Value:", text(head[2]), "Grade:", text(head[5])))):
            for col, value in enumerate((a, b, c, d)):
                label.cell(r, col).text = value
        for r, c in ((0, 0), (1, 0), (1, 2), (2, 0), (2, 2)):
            for run in label.cell(r, c).paragraphs[0].runs:
                run.bold = True
        document.add_paragraph()
        table = document.add_table(rows=1 + len(courses), cols=5)
        for col, title in enumerate(("Name", "Value", "Start", "End", "Description")):
            table.cell(0, col).text = title
        for i, course in enumerate(courses, start=1):
            for col, value in enumerate(course):
                table.cell(i, col).text = value
    document.add_paragraph()
    document.save(output)
    print(f"{time.perf_counter() - started:.6f}")


if __name__ == "__main__":
    main()
