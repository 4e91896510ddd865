#!/usr/bin/python3
"""examples/prepare_page.py on one small page per thing it mends.

    prepare_page_cases.py FELDKORB SOURCE_DIR

For each case the page is prepared in a fresh temporary directory; the lines
of the prepared page that the program takes for a field, the map's entries
and what the script says on standard error must be the expected ones, and
feldkorb run on the prepared page must end normally, silently, with the
expected FELDKORB.VGL whole. Exits 77 (skipped) where /usr/bin/python3 has
no html5lib.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import html5lib  # noqa: F401  (the script needs it)
except ImportError:
    print("prepare_page_cases: /usr/bin/python3 without html5lib, skipped", file=sys.stderr)
    sys.exit(77)

HEAD = '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body>\n<form action="/a" method="post">\n'
TAIL = '\n</form></body></html>\n'
LONG_LIST = "".join(f"<option>Option {n:04}</option>" for n in range(2000))
LONG_LIST = LONG_LIST.replace("<option>Option 1500", "<option selected>Option 1500")

# name, the page's form body, the field lines of the prepared page, map
# entries (each compared on the keys it gives), FELDKORB.VGL, a line that the
# script must say before its summary (or None), the summary's "N of M".
CASES = [
    ("name first",
     '<input type="text" name="q" value="x"> <INPUT TYPE=text NAME=Ort>',
     ['<input name="q" value="x" type="text">', '<INPUT name="Ort" value="" TYPE=text>'],
     [{"key": "q", "name": "q", "type": "text", "value": "x", "form": 0},
      {"key": "Ort", "name": "Ort", "type": "text", "value": ""}],
     "q=x\r\nOrt=\r\n", None, "2 of 2"),
    ("breaks in a tag joined",
     '<input\n  type="email"\n  name="m"\n  value="a@b"\n>',
     ['<input name="m" value="a@b" type="email">'],
     [{"key": "m", "type": "email", "value": "a@b"}],
     "m=a@b\r\n", None, "1 of 1"),
    ("buttons and fields in comments not matched",
     '<input type="submit" name="go" value="Los"><input name="i" type="image">\n'
     '<button name="b" value="1">B</button><input name="r" type="reset">\n'
     '<!-- <input type="text" name="c"> <input name="d"> -->\n<input name="t" value="1">',
     ['<input name="t" value="1">'],
     [{"key": "t", "value": "1"}],
     "t=1\r\n", None, "0 of 1"),
    ("single choice on one line, </select> added, selected option",
     '<select id="s" name="s">\n<option value="1">Eins\n<option value="2" selected>Zwei\n'
     '<option value="3">Drei\n',
     ['<select name="s" id="s"><option>Eins</option><option selected>Zwei</option>'
      '<option>Drei</option></select>'],
     [{"key": "s", "type": "select-one",
       "options": [{"text": "Eins", "value": "1", "selected": False, "disabled": False},
                   {"text": "Zwei", "value": "2", "selected": True, "disabled": False},
                   {"text": "Drei", "value": "3", "selected": False, "disabled": False}]}],
     "s=Zwei\r\n", None, "1 of 1"),
    ("single choice without a selected option: the first not disabled",
     '<select name="s"><option disabled>A</option><option>B</option><option>C</option></select>',
     ['<select name="s"><option>A</option><option selected>B</option><option>C</option></select>'],
     [{"key": "s", "options": [{"text": "A", "value": "A", "selected": False, "disabled": True},
                               {"text": "B", "value": "B", "selected": True, "disabled": False},
                               {"text": "C", "value": "C", "selected": False, "disabled": False}]}],
     "s=B\r\n", None, "1 of 1"),
    ("multiple choice over several lines",
     '<select name="m" multiple><option selected>Rot</option><option value="hb">Hell Blau</option>'
     '</select>',
     ['<select multiple name="m">', '<option>Rot</option>', '<option>Hell Blau</option>', '</select>'],
     [{"key": "mRot", "name": "m", "type": "select-multiple", "option": 0},
      {"key": "mHellBlau", "name": "m", "type": "select-multiple", "option": 1,
       "options": [{"text": "Rot", "value": "Rot", "selected": True, "disabled": False},
                   {"text": "Hell Blau", "value": "hb", "selected": False, "disabled": False}]}],
     "mRot=Nein\r\nmHellBlau=Nein\r\n", None, "1 of 1"),
    ("check boxes and radio buttons",
     '<input type="checkbox" name="c" checked><input type="checkbox" name="d" value="ja">\n'
     '<input type="radio" name="r" value="a" checked><input type="radio" name="r" value="b" checked>',
     ['<input name="c" value="on" type="checkbox" checked>', '<input name="d" value="" type="checkbox">',
      '<input name="r" value="" type="radio" checked>', '<input name="r~2" value="b" type="radio" checked>'],
     [{"key": "c", "type": "checkbox", "value": "on", "checked": True},
      {"key": "d", "type": "checkbox", "value": "ja", "checked": False},
      {"key": "r", "name": "r", "type": "radio", "value": "a", "checked": False},
      {"key": "r~2", "name": "r", "type": "radio", "value": "b", "checked": True}],
     "c=on\r\nd=\r\nr=\r\nr~2=b\r\n", None, "4 of 4"),
    ("entities decoded where they can stand",
     '<input name="a&amp;b" value="Gr&uuml;&szlig;e &amp; mehr">\n<input name="z" value="&quot;x&quot;">\n'
     '<textarea name="t">&lt;b&gt; &amp; c</textarea>',
     ['<input name="a_b" value="Grüße & mehr">', '<input name="z" value="&quot;x&quot;">',
      '<textarea name="t"></textarea>'],
     [{"key": "a_b", "name": "a&b", "value": "Grüße & mehr"}, {"key": "z", "value": '"x"'},
      {"key": "t", "type": "textarea", "value": "<b> & c", "default": "<b> & c"}],
     "a_b=Grüße & mehr\r\nz=&quot;x&quot;\r\nt=\r\n", None, "2 of 3"),
    ("a text area with line breaks: its default in the map",
     '<textarea name="t" rows="2">eins\nzwei</textarea>',
     ['<textarea name="t" rows="2"></textarea>'],
     [{"key": "t", "value": "eins\nzwei", "default": "eins\nzwei"}],
     "t=\r\n", None, "1 of 1"),
    ("every field on a line of its own, a value where the text after it would be read",
     '<p>A <input name="a"> B <input name="b"><textarea name="t">x</textarea>'
     '<select name="s"><option>1</option></select></p>',
     ['<input name="a" value="">', '<input name="b">', '<textarea name="t">x</textarea>',
      '<select name="s"><option selected>1</option></select>'],
     [{"key": "a", "value": ""}, {"key": "b"}, {"key": "t", "value": "x"}, {"key": "s"}],
     "a=\r\nb=\r\nt=x\r\ns=1\r\n", None, "2 of 4"),
    ("a long line cut between tags",
     "<b>0123456789</b>" * 3000 + '<input type="text" name="e" value="Ende">',
     ['<input name="e" value="Ende" type="text">'],
     [{"key": "e", "value": "Ende"}],
     "e=Ende\r\n", None, "1 of 1"),
    ("a long list trimmed, its selected option kept, all in the map",
     f'<select name="s">{LONG_LIST}</select>',
     None,
     [{"key": "s", "type": "select-one"}],
     "s=Option 1500\r\n",
     "the list s has 2000 options, too many for one line of the program: {kept} kept in the page, "
     "all in the map", "1 of 1"),
]

FIELD_LINE = re.compile(r'(?i)^(<(input|textarea|select)( multiple)? name="|<option>|</select>$)')


def run_case(program, script, case, scratch):
    name, body, lines, entries, vgl, note, summary = case
    problems = []
    page = os.path.join(scratch, "seite.html")
    with open(page, "w", encoding="utf-8", newline="") as out:
        out.write(HEAD + body + TAIL)
    told = subprocess.run(["/usr/bin/python3", script, "seite.html", "fertig.html"], cwd=scratch,
                          capture_output=True)
    if told.returncode != 0:
        return [f"status {told.returncode}: {told.stderr.decode(errors='replace')}"]
    with open(os.path.join(scratch, "fertig.html"), "rb") as prepared_file:
        prepared = prepared_file.read()
    with open(os.path.join(scratch, "fertig.html.map.json"), encoding="utf-8") as map_file:
        form_map = json.load(map_file)
    text = prepared.decode("utf-8")
    if re.search("\r(?!\n)|(?<!\r)\n", text) or not text.endswith("\r\n"):
        problems.append("a line that does not end in CR LF")
    longest = max(len(line.encode()) for line in text.split("\r\n"))
    if longest > 9000:
        problems.append(f"a line of {longest} bytes")
    found = [line for line in text.split("\r\n") if FIELD_LINE.match(line)]
    if lines is None:  # the long list: its kept options and the selected one
        found_lists = [line for line in found if line.startswith('<select name="s">')]
        kept = found_lists[0].count("<option") if len(found_lists) == 1 else 0
        if not (100 < kept < 2000) or "<option selected>Option 1500</option>" not in found_lists[0]:
            problems.append(f"the list as prepared: {found_lists[0][:200] if found_lists else found}")
        if not found_lists[0].startswith('<select name="s"><option>Option 0000</option>'):
            problems.append("the list does not keep its first options")
        if len(found_lists[0].encode()) > 8000:
            problems.append(f"the kept list has {len(found_lists[0].encode())} bytes")
        note = note.format(kept=kept)
        options = form_map["fields"][0].get("options", [])
        if len(options) != 2000 or [o["selected"] for o in options].index(True) != 1500:
            problems.append("the map does not hold every option with the selected one")
    elif found != lines:
        problems.append(f"field lines {found}, expected {lines}")
    if [f["key"] for f in form_map["fields"]] != [e["key"] for e in entries]:
        problems.append(f"map keys {[f['key'] for f in form_map['fields']]}")
    else:
        for entry, field in zip(entries, form_map["fields"]):
            for key, value in entry.items():
                if field.get(key) != value:
                    problems.append(f"map {entry['key']}: {key} is {field.get(key)!r}, not {value!r}")
    if form_map["forms"] != [{"method": "post", "action": "/a", "enctype": "application/x-www-form-urlencoded",
                              "accept_charset": "", "id": "", "name": ""}]:
        problems.append(f"map forms {form_map['forms']}")
    said = [f"prepare_page.py: seite.html: {note}"] if note else []
    said.append(f"prepare_page.py: seite.html: {summary} field tags rewritten")
    if told.stderr.decode() != "".join(line + "\n" for line in said):
        problems.append(f"said {told.stderr.decode()!r}")
    if told.stdout:
        problems.append("wrote to standard output")

    work = os.path.join(scratch, "lauf")
    os.mkdir(work)
    os.rename(os.path.join(scratch, "fertig.html"), os.path.join(work, "fertig.html"))
    env = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
    run = subprocess.run(["setsid", "-w", program, "fertig.html"], cwd=work, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True)
    if run.returncode != 0 or run.stderr:
        problems.append(f"feldkorb: status {run.returncode}, said {run.stderr.decode(errors='replace')!r}")
    else:
        with open(os.path.join(work, "FELDKORB.VGL"), "rb") as vgl_file:
            got = vgl_file.read().decode("utf-8", "replace")
        if got != vgl:
            problems.append(f"FELDKORB.VGL {got!r}, expected {vgl!r}")
    return problems


def main(arguments):
    program, source = arguments
    script = os.path.abspath(os.path.join(source, "examples", "prepare_page.py"))
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            problems = run_case(os.path.abspath(program), script, case, scratch)
        for problem in problems:
            print(f"prepare_page_cases: {case[0]}: {problem}", file=sys.stderr)
        failed += bool(problems)
    if failed:
        print(f"prepare_page_cases: {failed} of {len(CASES)} cases failed", file=sys.stderr)
        return 1
    print(f"prepare_page_cases: {len(CASES)} pages prepared and scanned as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
