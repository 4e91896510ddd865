#!/usr/bin/python3
"""How far the prepared way gets, per page and in all:

  fields   the fields the browser knows (EXPECTED/STEM.fields.txt)
  found    of those, the ones whose key from the form map stands, exactly as
           written, as a key of FELDKORB.VGL (each browser field paired with
           the map's next entry of the same name and option, in tree order)
  pairs    name=value pairs that the browser posts (urlencoded bodies and the
           queries of GETs; multipart aside)
  right    of those, the ones the dry run posts too (each counted once)
  forms    forms the browser submits; equal: the dry run's output is the same

    figures.py FELDKORB SOURCE_DIR PAGES EXPECTED
"""
import collections
import glob
import json
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # no cache left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_prepared  # noqa: E402


def template_keys(template):
    keys = set()
    for line in template.split(b"\n"):
        line = line.rstrip(b"\r")
        if b"=" in line:
            keys.add(line.split(b"=", 1)[0].decode("utf-8", errors="surrogateescape"))
    return keys


def found_fields(browser_fields, form_map, keys):
    entries = (form_map or {}).get("fields", [])
    at = found = 0
    for _, _, name, option in browser_fields:
        for k in range(at, len(entries)):
            entry = entries[k]
            if entry.get("name") == name and (option is None or entry.get("option") == option):
                at = k + 1
                found += entry.get("key") in keys
                break
    return found


def pairs(submission):
    """The name=value pairs of a record, as bytes, or None for multipart."""
    head, _, rest = submission.partition(b"\n")
    content_type, _, body = rest.partition(b"\n")
    if content_type.startswith(b"multipart/"):
        return None
    if head.startswith(b"GET "):
        body = urllib.parse.urlsplit(head[4:].decode("latin-1")).query.encode("latin-1")
    body = body.rstrip(b"\n")
    return [
        tuple(urllib.parse.unquote_to_bytes(part.replace(b"+", b" ")) for part in pair.split(b"=", 1))
        for pair in body.split(b"&")
        if pair
    ]


def main():
    if len(sys.argv) != 5:
        print("usage: figures.py FELDKORB SOURCE_DIR PAGES EXPECTED", file=sys.stderr)
        return 2
    feldkorb, source, pages_dir, expected_dir = (os.path.abspath(a) for a in sys.argv[1:])
    if check_prepared.html5lib_missing():
        print("figures: python3-html5lib is missing", file=sys.stderr)
        return check_prepared.SKIP
    columns = ("fields", "found", "pairs", "right", "forms", "equal")
    totals = collections.Counter()
    print(f"{'page':24}" + "".join(f"{c:>8}" for c in columns))
    for page in sorted(glob.glob(os.path.join(pages_dir, "*.html"))):
        stem = os.path.splitext(os.path.basename(page))[0]
        forms = check_prepared.expected_forms(expected_dir, stem)
        with open(os.path.join(expected_dir, f"{stem}.fields.txt"), encoding="utf-8") as file:
            browser_fields = [json.loads(line) for line in file if line.strip()]
        result = check_prepared.run_page(feldkorb, source, page, forms)
        row = collections.Counter()
        row["fields"] = len(browser_fields)
        row["found"] = found_fields(
            browser_fields, result["map"], template_keys(result["template"])
        )
        for number in forms:
            with open(os.path.join(expected_dir, f"{stem}.form{number}.txt"), "rb") as file:
                expected = file.read()
            output = result["outputs"].get(number)
            row["forms"] += 1
            row["equal"] += output is not None and check_prepared.same_submission(
                output, expected
            )
            wanted = pairs(expected)
            if wanted is None:
                continue
            row["pairs"] += len(wanted)
            got = collections.Counter(pairs(output) or [] if output is not None else [])
            row["right"] += sum((collections.Counter(wanted) & collections.Counter(got)).values())
        totals.update(row)
        note = f"  ({result['error'][:60]})" if result["error"] else ""
        print(f"{stem:24}" + "".join(f"{row[c]:>8}" for c in columns) + note)
    print(f"{'in all':24}" + "".join(f"{totals[c]:>8}" for c in columns))
    return 0


if __name__ == "__main__":
    sys.exit(main())
