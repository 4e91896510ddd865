#!/usr/bin/python3
"""The browser judges the expected files: records what Chromium submits for
every form of every page under PAGES (record_forms.py) and what fields it
knows, and compares each with the file of that name under EXPECTED. Every
file must be equal, none missing, none extra.

    check_browser.py PAGES EXPECTED

Exits 77 (skipped) where no Chromium is found, 1 on any difference.
"""
import glob
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
pages_dir, expected_dir = sys.argv[1], sys.argv[2]
pages = sorted(glob.glob(os.path.join(pages_dir, "*.html")))
if not pages:
    sys.exit(f"check_browser: no pages under {pages_dir}")

with tempfile.TemporaryDirectory(prefix="feldkorb-browser-") as recorded:
    status = subprocess.run(
        [sys.executable, os.path.join(here, "record_forms.py"), recorded] + pages, timeout=600
    ).returncode
    if status == 77:
        sys.exit(77)
    failed = status != 0
    stems = {os.path.splitext(os.path.basename(page))[0] for page in pages}
    wanted = {
        name
        for name in os.listdir(expected_dir)
        if name.split(".", 1)[0] in stems and name.endswith(".txt")
    }
    got = set(os.listdir(recorded))
    for name in sorted(wanted - got):
        print(f"check_browser: {name}: expected, but the browser gave none")
        failed = True
    for name in sorted(got - wanted):
        print(f"check_browser: {name}: the browser gave it, but nothing is expected")
        failed = True
    equal = 0
    for name in sorted(wanted & got):
        with open(os.path.join(expected_dir, name), "rb") as file:
            expected = file.read()
        with open(os.path.join(recorded, name), "rb") as file:
            actual = file.read()
        if expected == actual:
            equal += 1
        else:
            print(f"check_browser: {name} differs\n--- expected\n{expected!r}\n--- browser\n{actual!r}")
            failed = True
    print(f"check_browser: {equal} of {len(wanted)} files as the browser gives them")
sys.exit(1 if failed else 0)
