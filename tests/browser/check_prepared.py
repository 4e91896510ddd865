#!/usr/bin/python3
"""The prepared way against the browser: for each page under PAGES, in a
fresh temporary directory,

    examples/prepare_page.py PAGE OUT        (OUT: the page's name)
    feldkorb OUT                             (must end with status 0)
    examples/post_template.py FELDKORB.VGL URL --map OUT.map.json --form N --dry-run

for every form N that the browser submits (EXPECTED/STEM.formN.txt), with
URL the page's own address as the browser saw it. Each output must equal
the expected file; one line end after the body is allowed, the expected
files hold none.

    check_prepared.py FELDKORB SOURCE_DIR PAGES EXPECTED

Reports per page and form whether they agree; fails on any that does not,
unless its page is listed in KNOWN_DIFFERENCES. The form map must name the
fields that the browser knows (EXPECTED/STEM.fields.txt), each with its form,
type, name and option, in the browser's order: html5lib decides what a field
is, and this shows that it decides as the browser does. Exits 77 (skipped) where
html5lib is missing.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

HOST = "feldkorb.test"
SKIP = 77

# Pages whose unedited template cannot post what the browser posts, and why.
KNOWN_DIFFERENCES = {
    "multiple_select": "the template's keys of a multiple select say Nein, "
    "so its preselected options are not posted",
    "multipart": "a multipart body's boundary is the sender's own choice, "
    "so it is not compared byte for byte",
    "select_unclosed_textarea": "Chromium parses a text area inside a list that is "
    "never closed into the open option (its text joins the option's value); html5lib "
    "closes the list there, as the standard's parsing before selects could hold more did",
}


def page_url(stem):
    return f"http://{HOST}/pages/{stem}.html"


def expected_forms(expected_dir, stem):
    """The form numbers that the browser submitted for the page."""
    numbers = []
    prefix = f"{stem}.form"
    for name in os.listdir(expected_dir):
        if name.startswith(prefix) and name.endswith(".txt"):
            number = name[len(prefix) : -len(".txt")]
            if number.isdigit():
                numbers.append(int(number))
    return sorted(numbers)


def same_submission(output, expected):
    return output == expected or output == expected + b"\n"


def run_page(feldkorb, source, page, forms):
    """Runs the prepared way on one page. Returns a dict: error (a text, or
    None when every step ran), template (FELDKORB.VGL's bytes), map (the
    form map, parsed) and outputs (form number -> the dry run's bytes, or
    None where it failed, with the reason under failures)."""
    stem = os.path.splitext(os.path.basename(page))[0]
    result = {"error": None, "template": b"", "map": None, "outputs": {}, "failures": {}}
    python = sys.executable
    with tempfile.TemporaryDirectory(prefix="feldkorb-prepared-") as scratch:
        out = os.path.join(scratch, f"{stem}.html")
        prepared = subprocess.run(
            [python, os.path.join(source, "examples", "prepare_page.py"), page, out],
            capture_output=True,
            timeout=60,
        )
        if prepared.returncode != 0:
            result["error"] = f"prepare_page.py ended with {prepared.returncode}: " + (
                prepared.stderr.decode(errors="replace").strip()
            )
            return result
        environment = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
        # No terminal: the run neither waits for a key nor clears a screen.
        scanned = subprocess.run(
            [feldkorb, os.path.basename(out)],
            cwd=scratch,
            env=environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            start_new_session=True,
            timeout=60,
        )
        if scanned.returncode != 0:
            result["error"] = f"feldkorb ended with {scanned.returncode}: " + (
                scanned.stderr.decode(errors="replace").strip()
            )
            return result
        map_file = out + ".map.json"
        try:
            with open(os.path.join(scratch, "FELDKORB.VGL"), "rb") as template:
                result["template"] = template.read()
            with open(map_file, encoding="utf-8") as form_map:
                result["map"] = json.load(form_map)
        except (OSError, ValueError) as error:
            result["error"] = f"no template or form map: {error}"
            return result
        for number in forms:
            posted = subprocess.run(
                [
                    python,
                    os.path.join(source, "examples", "post_template.py"),
                    "FELDKORB.VGL",
                    page_url(stem),
                    "--map",
                    map_file,
                    "--form",
                    str(number),
                    "--dry-run",
                ],
                cwd=scratch,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=60,
            )
            if posted.returncode != 0:
                result["outputs"][number] = None
                result["failures"][number] = (
                    f"post_template.py ended with {posted.returncode}: "
                    + posted.stderr.decode(errors="replace").strip()
                )
            else:
                result["outputs"][number] = posted.stdout
    return result


def browser_fields(expected_dir, stem):
    """The fields the browser knows on the page, as [form, type, name, option]."""
    with open(os.path.join(expected_dir, f"{stem}.fields.txt"), encoding="utf-8") as file:
        return [json.loads(line) for line in file if line.strip()]


def map_fields(form_map):
    """The form map's fields in the same form."""
    return [[field["form"], field["type"], field["name"], field.get("option")]
            for field in form_map["fields"]]


def html5lib_missing():
    try:
        import html5lib  # noqa: F401
    except ImportError:
        return True
    return False


def main():
    if len(sys.argv) != 5:
        print("usage: check_prepared.py FELDKORB SOURCE_DIR PAGES EXPECTED", file=sys.stderr)
        return 2
    feldkorb, source, pages_dir, expected_dir = (os.path.abspath(a) for a in sys.argv[1:])
    if html5lib_missing():
        print("check_prepared: python3-html5lib is missing, skipped", file=sys.stderr)
        return SKIP
    pages = sorted(glob.glob(os.path.join(pages_dir, "*.html")))
    failed = False
    agreed = total = 0
    seen_known = set()
    for page in pages:
        stem = os.path.splitext(os.path.basename(page))[0]
        forms = expected_forms(expected_dir, stem)
        known = KNOWN_DIFFERENCES.get(stem)
        result = run_page(feldkorb, source, page, forms)
        if "map" in result:
            browser = browser_fields(expected_dir, stem)
            mapped = map_fields(result["map"])
            if mapped != browser:
                print(f"{stem}: FIELDS DIFFER: the map has\n{mapped}\n  the browser knows\n{browser}")
                failed = True
        for number in forms:
            total += 1
            with open(os.path.join(expected_dir, f"{stem}.form{number}.txt"), "rb") as file:
                expected = file.read()
            output = result["outputs"].get(number)
            if output is not None and same_submission(output, expected):
                agreed += 1
                print(f"{stem} form {number}: agrees")
                continue
            if result["error"]:
                why = result["error"]
            elif output is None:
                why = result["failures"][number]
            else:
                why = f"posts\n{output!r}\n  where the browser posts\n{expected!r}"
            if known:
                seen_known.add(stem)
                print(f"{stem} form {number}: differs, as known ({known}): {why}")
            else:
                print(f"{stem} form {number}: DIFFERS: {why}")
                failed = True
    for stem in sorted(set(KNOWN_DIFFERENCES) - seen_known):
        print(f"note: {stem} is listed as a known difference, but every form agrees")
    print(f"check_prepared: {agreed} of {total} forms post what the browser posts")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
