#!/usr/bin/python3
"""Posts a filled-in template (FELDKORB.VGL) back to its form with curl.

    post_template.py TEMPLATE URL [--map MAP] [--form N] [--dry-run] [CURL_OPTION...]

Without --map it does what post_template.sh does: every key=value line
becomes one field of an application/x-www-form-urlencoded POST, in the order
of the lines (-G: the query of a GET).

With --map (the form map that prepare_page.py wrote beside the prepared page)
it sends what a browser sends for the form when it is submitted with the
values of the template: the fields of one form only (--form N, counted from
0 in the page's order; else the first form that has a field in the
template), in the page's order, without disabled fields and fields outside
every form; a check box or radio button whose line is not empty is ticked
(the map's value is sent), an empty line means not ticked; a single list
sends the value of the option whose text the line holds; a multiple list's
option is chosen where its line says Ja. The text is encoded in the form's
charset (what it cannot encode as &#N;), by the form's method, to its action
resolved against URL (the page's own address); curl is let use http and https
only, so an action such as file:///... in the page reads nothing.

--dry-run prints instead of sending: the method and the URL, the
Content-Type (an empty line for GET), then the body, with no line end after
it. Other arguments go to curl, whose exit status is the script's. A
template that cannot be read as it must is refused, naming the line, with
exit status 2, before anything is sent.
"""
import html
import json
import os
import secrets
import subprocess
import sys
import urllib.parse

USAGE = "usage: post_template.py TEMPLATE URL [--map MAP] [--form N] [--dry-run] [CURL_OPTION...]"
CURL = ["curl", "--silent", "--show-error", "--fail"]
BOM = b"\xef\xbb\xbf"
URLENCODED = "application/x-www-form-urlencoded"
SURROGATES = "surrogateescape"


class Refusal(Exception):
    """A template or map that is not sent; the text says why."""


def refuse_line(number, why):
    """`why` is bytes: a line of the template is shown as it stands."""
    return Refusal(b"line %d: %s" % (number, why))


def template_lines(data):
    """The (number, key, value) of every key=value line, as bytes, by the
    rules of post_template.sh: a byte order mark at the start dropped, CR LF
    or LF alone as line ends, empty lines skipped."""
    if data.startswith(BOM):
        data = data[len(BOM) :]
    # In a template that ends its lines in CR LF, an LF alone stands inside
    # a value (a line of the page that held one); one saved with LF line
    # ends alone has no CR at all.
    crlf = b"\r" in data
    pieces = data.split(b"\n")
    if pieces[-1] == b"":
        pieces.pop()
    lines = []
    for number, line in enumerate(pieces, 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        elif crlf and number < len(pieces):
            if b"=" in line:
                key = line.split(b"=", 1)[0]
                raise refuse_line(number, b"the value of %s holds an LF" % key)
            raise refuse_line(number, b"the line holds an LF")
        if not line:
            continue
        if line.startswith(b"="):
            raise refuse_line(number, b"no key before '=': %s" % line)
        if b"=" not in line:
            raise refuse_line(number, b"not a key=value line: %s" % line)
        key, value = line.split(b"=", 1)
        lines.append((number, key, value))
    return lines


def percent_encode(data, kept, blank):
    """`data` (bytes) with every byte not in `kept` as %XX (upper-case hex),
    a blank as `blank`."""
    out = []
    for byte in data:
        if byte in kept:
            out.append(chr(byte))
        elif byte == 0x20 and blank is not None:
            out.append(blank)
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


ALNUM = frozenset(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
# What curl --data-urlencode and post_template.sh leave as it is.
CURL_KEPT = ALNUM | frozenset(b"-._~")
# What the browser's urlencoded serializer leaves as it is.
FORM_KEPT = ALNUM | frozenset(b"*-._")


def plain_way(lines, url, curl_options, dry_run):
    """post_template.sh's way: the template's lines as they stand."""
    if not dry_run:
        arguments = [c.encode() for c in CURL] + [os.fsencode(o) for o in curl_options]
        for _, key, value in lines:
            pair = percent_encode(key, CURL_KEPT, None).encode() + b"=" + value
            arguments += [b"--data-urlencode", pair]
        arguments.append(os.fsencode(url))
        sys.stdout.flush()
        try:
            os.execvp(b"curl", arguments)
        except OSError as error:
            raise Refusal(f"curl cannot be run: {error.strerror}".encode())
    body = "&".join(
        percent_encode(k, CURL_KEPT, None) + "=" + percent_encode(v, CURL_KEPT, None)
        for _, k, v in lines
    )
    if "-G" in curl_options or "--get" in curl_options:
        joined = url + ("&" if "?" in url else "?") + body if body else url
        return ("GET", joined, "", b"")
    return ("POST", url, URLENCODED, body.encode())


# Labels of the encoding standard that a browser reads otherwise than
# Python's codec of the same name: a form that asks for ISO-8859-1 or ASCII
# is sent in windows-1252.
BROWSER_LABELS = {
    "ascii": "cp1252",
    "us-ascii": "cp1252",
    "iso-8859-1": "cp1252",
    "iso8859-1": "cp1252",
    "iso_8859-1": "cp1252",
    "latin1": "cp1252",
    "l1": "cp1252",
    "iso-8859-9": "cp1254",
    "latin5": "cp1254",
    "iso-8859-11": "cp874",
    "tis-620": "cp874",
    "gb2312": "gbk",
    "euc-kr": "cp949",
    "ks_c_5601-1987": "cp949",
}


def codec_of(label):
    """The Python codec a browser uses for an encoding's label, or None."""
    label = label.strip().lower()
    if not label:
        return None
    label = BROWSER_LABELS.get(label, label)
    try:
        import codecs

        name = codecs.lookup(label).name
    except LookupError:
        return None
    # A form is never sent in UTF-16.
    return "utf-8" if name.startswith("utf-16") or name.startswith("utf-32") else name


def form_charset(form, page_codec):
    """The form's charset: the first of its accept-charset that is known,
    else the page's own encoding."""
    for label in form.get("accept_charset", "").replace(",", " ").split():
        codec = codec_of(label)
        if codec is not None:
            return codec
    return codec_of(page_codec) or "utf-8"


def crlf(text):
    """Line breaks as CR LF, as a form sends them."""
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


def as_in_map(text, value):
    """The map's value where the line holds it as the prepared page had to
    write it: with entities for what cannot stand in a tag."""
    if any(c in value for c in '"<>\r\n') and html.unescape(text) == value:
        return value
    return text


def sanitized(kind, value):
    """The value as the browser keeps it for a field of that type."""
    if kind in ("text", "search", "tel", "password", "url", "email"):
        value = value.replace("\r", "").replace("\n", "")
    if kind in ("url", "email"):
        value = value.strip(" \t\f")
    return value


def chosen_option(field, text):
    """The option of a single list whose text the template line holds (the
    one the browser would choose where that has the text), or None."""
    options = field.get("options", [])
    selected = [i for i, o in enumerate(options) if o.get("selected")]
    default = selected[-1] if selected else None
    if default is None:
        default = next((i for i, o in enumerate(options) if not o.get("disabled")), None)
    if default is not None and options[default].get("text") == text:
        return options[default]
    return next((o for o in options if o.get("text") == text), None)


def entry_list(form_map, number, values, charset):
    """The (name, value) pairs a browser sends for form `number`; `values`
    maps a template key to its (line number, text)."""
    entries = []
    ticked = {}
    for field in form_map["fields"]:
        key = field["key"]
        if field.get("form") != number or field.get("disabled") or key not in values:
            continue
        line, text = values[key]
        name = field["name"]
        kind = field.get("type", "text")
        if kind in ("checkbox", "radio"):
            if text == "":
                continue
            if kind == "radio":
                group = ticked.setdefault(name, line)
                if group != line:
                    raise refuse_line(
                        line,
                        f"the radio button {key} is ticked, and so is the one of line "
                        f"{group}; empty all but one".encode(),
                    )
            entries.append((name, field.get("value", "on")))
        elif kind == "select-one":
            option = chosen_option(field, text)
            if option is None:
                # No option has that text: it is sent as it stands, unless
                # the line is empty (a list without options sends nothing).
                if text != "":
                    entries.append((name, text))
            elif not option.get("disabled"):
                entries.append((name, option.get("value", option.get("text", ""))))
        elif kind == "select-multiple":
            options = field.get("options", [])
            index = field.get("option")
            if text.strip().lower() == "ja" and index is not None and index < len(options):
                if not options[index].get("disabled"):
                    entries.append((name, options[index].get("value", "")))
        elif kind == "textarea":
            default = field.get("default", field.get("value", ""))
            if text == "" and "default" in field:
                text = default
            entries.append((name, as_in_map(text, default)))
        elif kind == "file":
            entries.append((name, None))
        elif kind == "hidden" and name.lower() == "_charset_":
            entries.append((name, charset_label(charset)))
        else:
            entries.append((name, sanitized(kind, as_in_map(text, field.get("value", "")))))
    return [(crlf(n), v if v is None else crlf(v)) for n, v in entries]


def charset_label(codec):
    return {"cp1252": "windows-1252", "utf-8": "UTF-8"}.get(codec, codec)


def encoded(text, charset):
    return text.encode(charset, "xmlcharrefreplace")


def urlencoded(entries, charset):
    return "&".join(
        percent_encode(encoded(n, charset), FORM_KEPT, "+")
        + "="
        + percent_encode(encoded(v or "", charset), FORM_KEPT, "+")
        for n, v in entries
    ).encode("ascii")


def multipart(entries, charset, boundary):
    def quoted(name):
        return name.replace('"', "%22").replace("\r", "%0D").replace("\n", "%0A")

    body = b""
    for name, value in entries:
        body += b"--" + boundary + b"\r\n"
        disposition = 'Content-Disposition: form-data; name="%s"' % quoted(name)
        if value is None:
            body += encoded(disposition + '; filename=""\r\n', charset)
            body += b"Content-Type: application/octet-stream\r\n\r\n\r\n"
        else:
            body += encoded(disposition + "\r\n\r\n", charset)
            body += encoded(value, charset) + b"\r\n"
    return body + b"--" + boundary + b"--\r\n"


def url_part(text, codec, kept_extra):
    """A part of a URL with what may not stand in it percent-encoded."""
    out = []
    for char in text:
        if 0x21 <= ord(char) < 0x7F and char not in kept_extra:
            out.append(char)
        else:
            out.append(percent_encode(encoded(char, codec), frozenset(), None))
    return "".join(out)


def action_url(form, page_url, charset):
    action = form.get("action", "")
    for char in "\t\n\r":
        action = action.replace(char, "")
    action = action.strip(" \f")
    resolved = urllib.parse.urljoin(page_url, action) if action else page_url
    parts = urllib.parse.urlsplit(resolved)
    return parts._replace(
        path=url_part(parts.path, "utf-8", '"<>`{}'),
        query=url_part(parts.query, charset, "\"<>'"),
        fragment=url_part(parts.fragment, "utf-8", '"<>`'),
    )


def mapped_way(lines, form_map, form_number, page_url):
    """What a browser sends: (method, URL, Content-Type, body)."""
    if form_map.get("format") != "feldkorb-formmap/1":
        raise Refusal(b"the map is not a form map of prepare_page.py")
    page_codec = form_map.get("encoding") or "utf-8"
    known = {field["key"] for field in form_map["fields"]}
    values = {}
    for number, key, value in lines:
        # The template is in the page's own encoding, as the prepared page.
        key = key.decode(page_codec, SURROGATES)
        value = value.decode(page_codec, SURROGATES)
        if key not in known:
            raise refuse_line(number, f"the map has no field {key}".encode(page_codec, SURROGATES))
        if key in values:
            raise refuse_line(
                number,
                f"{key} stands here again (line {values[key][0]})".encode(page_codec, SURROGATES),
            )
        values[key] = (number, value)
    forms = form_map["forms"]
    if form_number is None:
        form_number = next(
            (
                i
                for i in range(len(forms))
                if any(f.get("form") == i and f["key"] in values for f in form_map["fields"])
            ),
            None,
        )
        if form_number is None:
            raise Refusal(b"no field of the template belongs to a form of the map")
    elif not 0 <= form_number < len(forms):
        raise Refusal(f"the map has no form {form_number} (it has {len(forms)})".encode())
    form = forms[form_number]
    charset = form_charset(form, page_codec)
    entries = entry_list(form_map, form_number, values, charset)
    target = action_url(form, page_url, charset)
    method = form.get("method", "get")
    if method == "dialog":
        raise Refusal(f"form {form_number} has method dialog: a browser sends nothing".encode())
    if method == "get":
        query = urlencoded(entries, charset).decode()
        return ("GET", target._replace(query=query).geturl(), "", b"")
    enctype = form.get("enctype", URLENCODED)
    if enctype == "multipart/form-data":
        boundary = b"----feldkorb" + secrets.token_hex(12).encode()
        body = multipart(entries, charset, boundary)
        return ("POST", target.geturl(), "multipart/form-data; boundary=" + boundary.decode(), body)
    if enctype == "text/plain":
        body = b"".join(encoded(f"{n}={v or ''}\r\n", charset) for n, v in entries)
        return ("POST", target.geturl(), "text/plain", body)
    return ("POST", target.geturl(), URLENCODED, urlencoded(entries, charset))


def send(method, url, content_type, body, curl_options):
    # The fragment stays with the browser; curl is not to read [] and {} as
    # ranges. The address comes from the page: only the web's own schemes, as
    # a browser sends a form, never a file: or another of curl's protocols.
    url = urllib.parse.urldefrag(url)[0]
    arguments = CURL + ["--globoff", "--proto", "=http,https", "--proto-redir", "=http,https"]
    arguments += curl_options
    if method == "GET":
        return subprocess.run(arguments + [url]).returncode
    arguments += ["-H", "Content-Type: " + content_type, "--data-binary", "@-", url]
    return subprocess.run(arguments, input=body).returncode


def parse_arguments(arguments):
    if len(arguments) < 2 or arguments[0].startswith("-") and arguments[0] != "-":
        return None
    options = {"template": arguments[0], "url": arguments[1]}
    options.update({"map": None, "form": None, "dry_run": False})
    curl_options = []
    rest = iter(arguments[2:])
    for argument in rest:
        if argument == "--":
            curl_options += list(rest)
        elif argument in ("--map", "--form"):
            value = next(rest, None)
            if value is None:
                return None
            options[argument[2:]] = value
        elif argument.startswith(("--map=", "--form=")):
            name, value = argument[2:].split("=", 1)
            options[name] = value
        elif argument == "--dry-run":
            options["dry_run"] = True
        else:
            curl_options.append(argument)
    if options["form"] is not None:
        try:
            options["form"] = int(options["form"])
        except ValueError:
            return None
    options["curl"] = curl_options
    return options


def main(arguments):
    options = parse_arguments(arguments)
    if options is None:
        print(USAGE, file=sys.stderr)
        return 2
    try:
        try:
            with open(options["template"], "rb") as template:
                lines = template_lines(template.read())
        except OSError as error:
            raise Refusal(f"{options['template']}: {error.strerror}".encode())
        if options["map"] is None:
            if options["form"] is not None:
                raise Refusal(b"--form needs --map")
            request = plain_way(lines, options["url"], options["curl"], options["dry_run"])
        else:
            try:
                with open(options["map"], encoding="utf-8") as map_file:
                    form_map = json.load(map_file)
            except (OSError, ValueError) as error:
                raise Refusal(f"{options['map']}: cannot be read as a form map: {error}".encode())
            request = mapped_way(lines, form_map, options["form"], options["url"])
    except Refusal as refusal:
        sys.stderr.buffer.write(b"post_template: " + refusal.args[0] + b"; nothing was posted\n")
        return 2
    method, url, content_type, body = request
    if options["dry_run"]:
        sys.stdout.buffer.write(f"{method} {url}\n{content_type}\n".encode() + body)
        return 0
    return send(method, url, content_type, body, options["curl"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
