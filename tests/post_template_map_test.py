"""examples/post_template.py with a form map: a table of hand-written maps and
templates, each with what --dry-run must print (or the refusal and exit
status 2), then one real POST to form_server.py compared byte for byte.

    /usr/bin/python3 post_template_map_test.py SOURCE_DIR

Exits 77 (skipped) after the table where curl is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1])
SCRIPT = os.path.join(SOURCE, "examples", "post_template.py")
PAGE = "http://example.org/laden/seite.html"


def form(method="post", action="/ziel", enctype="application/x-www-form-urlencoded", charset=""):
    return {"method": method, "action": action, "enctype": enctype, "accept_charset": charset,
            "id": "", "name": ""}


def field(key, name=None, kind="text", form=0, value="", **more):
    entry = {"key": key, "form": form, "name": key if name is None else name, "type": kind,
             "disabled": False, "value": value}
    if kind in ("checkbox", "radio"):
        entry["checked"] = False
    entry.update(more)
    return entry


def options(*pairs, selected=None):
    return [{"text": t, "value": v, "selected": i == selected, "disabled": False}
            for i, (t, v) in enumerate(pairs)]


def form_map(forms, fields, encoding="utf-8"):
    return {"format": "feldkorb-formmap/1", "encoding": encoding, "forms": forms, "fields": fields}


def lines(*texts, encoding="utf-8"):
    return "".join(t + "\r\n" for t in texts).encode(encoding)


POST = "POST http://example.org/ziel\napplication/x-www-form-urlencoded\n"
COLOURS = options(("Rot", "r"), ("Grün", "g"), ("Grün", "g2"), ("Rot", "r2"), selected=3)
EXTRAS = options(("Glas Wasser", "wasser"), ("Brot", "brot"))
# Each case: name, map, template, further arguments, expected standard output
# (or, where refused, the exit status 2 and standard error).
CASES = [
    ("check boxes: any text ticks and sends the map's value, empty does not",
     form_map([form()], [field("agb", kind="checkbox", value="ja"),
                         field("news", kind="checkbox", value="on"),
                         field("agb~2", name="agb", kind="checkbox", value="nein")]),
     lines("agb=x", "news=", "agb~2=nein"), [],
     POST + "agb=ja&agb=nein"),
    ("radio buttons: the one whose line is not empty",
     form_map([form()], [field("anrede", kind="radio", value="frau"),
                         field("anrede~2", name="anrede", kind="radio", value="herr")]),
     lines("anrede=", "anrede~2=herr"), [],
     POST + "anrede=herr"),
    ("two radio buttons of one group ticked are refused",
     form_map([form()], [field("anrede", kind="radio", value="frau"),
                         field("anrede~2", name="anrede", kind="radio", value="herr")]),
     lines("anrede=frau", "anrede~2=herr"), [],
     (2, "post_template: line 2: the radio button anrede~2 is ticked, and so is the one of "
         "line 1; empty all but one; nothing was posted\n")),
    ("a single list by the option's text; the browser's choice where it has the text; "
     "a text of no option as it stands; an empty list sends nothing",
     form_map([form()], [field("a", kind="select-one", options=COLOURS),
                         field("b", kind="select-one", options=COLOURS),
                         field("c", kind="select-one", options=COLOURS),
                         field("d", kind="select-one", options=[])]),
     lines("a=Grün", "b=Rot", "c=Blau Grün", "d="), [],
     POST + "a=g&b=r2&c=Blau+Gr%C3%BCn"),
    ("a multiple list: each option whose line says Ja",
     form_map([form()], [field("extrasGlasWasser", name="extras", kind="select-multiple",
                               options=EXTRAS, option=0),
                         field("extrasBrot", name="extras", kind="select-multiple",
                               options=EXTRAS, option=1)]),
     lines("extrasGlasWasser=Ja", "extrasBrot=Nein"), [],
     POST + "extras=wasser"),
    ("disabled fields, fields of other forms and outside forms are not sent; a missing "
     "key is left out",
     form_map([form(), form(action="/anders")],
              [field("vorname"), field("gesperrt", disabled=True), field("fremd", form=1),
               field("draussen", form=None), field("fehlt", kind="hidden", value="geheim"),
               field("nachname")]),
     lines("vorname=Anna", "gesperrt=x", "fremd=y", "draussen=z", "nachname=Lenz"), [],
     POST + "vorname=Anna&nachname=Lenz"),
    ("without --form the first form that has a field of the template",
     form_map([form(), form(action="zwei")], [field("erst"), field("zweit", form=1)]),
     lines("zweit=2"), [],
     "POST http://example.org/laden/zwei\napplication/x-www-form-urlencoded\nzweit=2"),
    ("--form chooses the form",
     form_map([form(), form(action="zwei")], [field("erst"), field("zweit", form=1)]),
     lines("erst=1", "zweit=2"), ["--form", "1"],
     "POST http://example.org/laden/zwei\napplication/x-www-form-urlencoded\nzweit=2"),
    ("GET: the body replaces the action's query; the fragment stays",
     form_map([form(method="get", action="../suche?alt=1#oben")],
              [field("q"), field("seite", kind="hidden", value="1")]),
     lines("q=Käse & Brot", "seite=1"), [],
     "GET http://example.org/suche?q=K%C3%A4se+%26+Brot&seite=1#oben\n\n"),
    ("ISO-8859-1 is sent as windows-1252, what it cannot encode as &#N;",
     form_map([form(charset="ISO-8859-1")], [field("stadt"), field("größe"), field("preis")]),
     lines("stadt=München", "größe=groß", "preis=5 € Φ"), [],
     POST + "stadt=M%FCnchen&gr%F6%DFe=gro%DF&preis=5+%80+%26%23934%3B"),
    ("the page's encoding where the form names none; the template is in it",
     form_map([form(charset="x-unbekannt")], [field("straße")], encoding="cp1252"),
     lines("straße=Hauptstraße 1", encoding="cp1252"), [],
     POST + "stra%DFe=Hauptstra%DFe+1"),
    ("blanks as +, *-._ as they are, every other byte as upper-case %XX",
     form_map([form()], [field("wert"), field("a b", name="a b")]),
     lines("wert=a b*-._~!'()+/:?=%\x7f", "a b=x"), [],
     POST + "wert=a+b*-._%7E%21%27%28%29%2B%2F%3A%3F%3D%25%7F&a+b=x"),
    ("a text area: the map's default where the line is empty, line breaks as CR LF",
     form_map([form()], [field("text", kind="textarea", default="zwei\nZeilen"),
                         field("kurz", kind="textarea")]),
     lines("text=", "kurz=eins"), [],
     POST + "text=zwei%0D%0AZeilen&kurz=eins"),
    ("the map's value where the line holds it with the entities of the prepared page; "
     "an edited line as it stands",
     form_map([form()], [field("zitat", value='er sagt "ja"'), field("neu", value="<a>"),
                         field("kunde", kind="textarea", value="eins\nzwei")]),
     lines("zitat=er sagt &quot;ja&quot;", "neu=&lt;b&gt;", "kunde=eins&#10;zwei"), [],
     POST + "zitat=er+sagt+%22ja%22&neu=%26lt%3Bb%26gt%3B&kunde=eins%0D%0Azwei"),
    ("line breaks dropped from a text field, blanks around an e-mail address",
     form_map([form()], [field("plz", value="53\n111"), field("mail", kind="email")]),
     lines("plz=53&#10;111", "mail= a@b.de "), [],
     POST + "plz=53111&mail=a%40b.de"),
    ("text/plain",
     form_map([form(enctype="text/plain")], [field("a"), field("b")]),
     lines("a=1 2", "b=ü"), [],
     "POST http://example.org/ziel\ntext/plain\na=1 2\r\nb=ü\r\n"),
    ("a key the map does not know is refused, naming its line",
     form_map([form()], [field("vorname")]),
     lines("vorname=A", "", "nachname=B"), [],
     (2, "post_template: line 3: the map has no field nachname; nothing was posted\n")),
    ("a template line without a key is refused with a map as well",
     form_map([form()], [field("vorname")]),
     lines("vorname=A", "=x"), [],
     (2, "post_template: line 2: no key before '=': =x; nothing was posted\n")),
    ("a form the map does not have",
     form_map([form()], [field("vorname")]),
     lines("vorname=A"), ["--form", "3"],
     (2, "post_template: the map has no form 3 (it has 1); nothing was posted\n")),
    ("without a map: the lines as they stand, as curl encodes them",
     None, lines("\ufeffvorname=Anna Lena", "farbe=grün~"), [],
     "POST http://example.org/laden/seite.html\napplication/x-www-form-urlencoded\n"
     "vorname=Anna%20Lena&farbe=gr%C3%BCn~"),
    ("without a map, -G: a GET",
     None, lines("q=a b"), ["-G"],
     "GET http://example.org/laden/seite.html?q=a%20b\n\n"),
]


def run(scratch, the_map, template, arguments, url=PAGE, dry_run=True):
    with open(os.path.join(scratch, "FELDKORB.VGL"), "wb") as file:
        file.write(template)
    command = ["/usr/bin/python3", SCRIPT, "FELDKORB.VGL", url]
    if the_map is not None:
        with open(os.path.join(scratch, "seite.map.json"), "w", encoding="utf-8") as file:
            json.dump(the_map, file, ensure_ascii=False)
        command += ["--map", "seite.map.json"]
    command += arguments + (["--dry-run"] if dry_run else [])
    return subprocess.run(command, cwd=scratch, capture_output=True, timeout=60)


def check_table(scratch):
    failures = 0
    for name, the_map, template, arguments, expected in CASES:
        done = run(scratch, the_map, template, arguments)
        if isinstance(expected, tuple):
            seen = (done.returncode, done.stderr.decode("utf-8", "replace"))
            ok = seen == expected and done.stdout == b""
        else:
            seen = (done.returncode, done.stdout.decode("utf-8", "replace"),
                    done.stderr.decode("utf-8", "replace"))
            ok = seen == (0, expected, "")
        if not ok:
            failures += 1
            print(f"post_template_map_test: {name}:\n  expected {expected!r}\n  got      {seen!r}",
                  file=sys.stderr)
    return failures


def real_post(scratch):
    """One POST to a form server: the request must be the dry run's, byte for
    byte."""
    the_map = form_map([form(action="/ziel?x=1#oben", charset="ISO-8859-1")],
                       [field("stadt"), field("agb", kind="checkbox", value="ja"),
                        field("farbe", kind="select-one", options=COLOURS)])
    template = lines("stadt=Köln & Bonn", "agb=x", "farbe=Grün")
    body = b"stadt=K%F6ln+%26+Bonn&agb=ja&farbe=g"
    dry = run(scratch, the_map, template, [], url="http://127.0.0.1:9/seite.html")
    expected_dry = (b"POST http://127.0.0.1:9/ziel?x=1#oben\n"
                    b"application/x-www-form-urlencoded\n" + body)
    if dry.stdout != expected_dry:
        print(f"post_template_map_test: the dry run printed {dry.stdout!r}", file=sys.stderr)
        return 1
    port_file, record = os.path.join(scratch, "port"), os.path.join(scratch, "record")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests", "form_server.py"),
                               port_file, record, "60"])
    try:
        for _ in range(400):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        with open(port_file) as file:
            port = file.read().strip()
        sent = run(scratch, the_map, template, [], url=f"http://127.0.0.1:{port}/seite.html",
                   dry_run=False)
        server.wait(timeout=60)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    with open(record, "rb") as file:
        received = file.read()
    expected = b"POST /ziel?x=1\napplication/x-www-form-urlencoded\n" + body
    if sent.returncode != 0 or sent.stdout != b"ok\n" or received != expected:
        print(f"post_template_map_test: the POST ended with {sent.returncode}, answer "
              f"{sent.stdout!r}, {sent.stderr!r}; received {received!r}", file=sys.stderr)
        return 1
    return 0


def no_file_action(scratch):
    """A page whose form's action is a file: address: curl is never let read it."""
    secret = os.path.join(scratch, "secret.txt")
    with open(secret, "w") as file:
        file.write("geheim\n")
    the_map = form_map([form(action="file://" + secret, method="get")], [field("q")])
    sent = run(scratch, the_map, lines("q=x"), [], dry_run=False)
    if sent.returncode == 0 or b"geheim" in sent.stdout:
        print(f"post_template_map_test: a file: action was read: {sent.returncode}, "
              f"{sent.stdout!r}", file=sys.stderr)
        return 1
    return 0


def main():
    scratch = tempfile.mkdtemp()
    try:
        failures = check_table(scratch)
        if shutil.which("curl") is None:
            print("post_template_map_test: curl not found, the real POST skipped", file=sys.stderr)
            return 1 if failures else 77
        failures += real_post(scratch)
        failures += no_file_action(scratch)
    finally:
        shutil.rmtree(scratch)
    if failures:
        return 1
    print(f"post_template_map_test: {len(CASES)} cases as expected, one POST received as sent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
