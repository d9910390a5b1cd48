#!/usr/bin/python3
"""Parses HTML pages with the HTML5 parsing algorithm (html5lib) and reports parse errors.

Usage: parse_fragments.py PAGE.html...

Each PAGE.html may have a PAGE.allowed beside it: one html5lib error code per line, the
errors the page's fixed texts force. The script fails (exit status 1) when a page has a
parse error whose code is not allowed, or when an allowed code does not occur (the list is
then out of date). It prints one line per finding, with the line, column and the text around
the place.
"""
import sys

try:
    import html5lib
except ImportError:
    print("python3-html5lib is not installed (scripts/install-deps.sh installs it)")
    sys.exit(2)


def check(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    allowed = set()
    try:
        with open(path[: -len(".html")] + ".allowed", encoding="utf-8") as f:
            allowed = {line.strip() for line in f if line.strip()}
    except FileNotFoundError:
        pass
    parser = html5lib.HTMLParser(strict=False)
    parser.parse(text)
    lines = text.split("\n")
    findings = []
    seen = set()
    for (line, col), code, data in parser.errors:
        seen.add(code)
        if code in allowed:
            continue
        around = lines[line - 1][max(0, col - 40): col + 40] if 0 < line <= len(lines) else ""
        findings.append(f"{path}:{line}:{col}: {code} {data} near: {around.strip()}")
    for code in sorted(allowed - seen):
        findings.append(f"{path}: allowed error {code} does not occur")
    return findings


def main(paths):
    findings = []
    for p in paths:
        findings += check(p)
    for f in findings:
        print(f)
    print(f"{len(paths)} pages parsed, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
