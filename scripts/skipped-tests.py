#!/usr/bin/env python3
"""Names the tests a ctest run skipped and why, from its JUnit file.

A Qt Test QSKIP exits 0, so ctest counts the program as passed; the
"SKIP   :" lines in each program's output are the only record of it.
--fail exits 1 when anything was skipped (CI, where every test must run).
"""
import sys
import xml.etree.ElementTree as ET

SkipMark = "SKIP   : "


def main():
    args = sys.argv[1:]
    fail = "--fail" in args
    files = [a for a in args if a != "--fail"]
    if len(files) != 1:
        sys.exit("usage: skipped-tests.py [--fail] <ctest junit file>")
    skips = []
    for case in ET.parse(files[0]).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        for line in out.splitlines():
            if line.startswith(SkipMark):
                skips.append((case.get("name"), line[len(SkipMark):].strip()))
    if not skips:
        print("no test was skipped")
        return 0
    print(f"{len(skips)} test{'s' if len(skips) != 1 else ''} skipped:")
    for program, text in skips:
        print(f"  {program}: {text}")
    if fail:
        print("skipped tests fail this run: every test must run here", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
