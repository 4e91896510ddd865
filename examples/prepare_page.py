#!/usr/bin/python3
"""Makes an HTML page ready for feldkorb, and writes its form map.

    prepare_page.py PAGE [OUT] [--map MAP]

The page is parsed as a browser parses it (html5lib, Debian's
python3-html5lib): what is a field, which form owns it, whether it is
disabled, checked or selected, and its values with entities decoded. OUT is
then PAGE with

  - every field (a named input that is no button, select or text area) on a
    line of its own, written `<input name="KEY" value="..." ...>`: the name
    first in double quotes, a value that the program reads as the browser's
    default (for a check box or radio button the value posted when checked,
    empty when not checked), its other attributes after it as they were
    written, the line breaks inside the tag joined;
  - a single-choice list on one line with `<option selected>` on the option
    the browser chooses, a missing `</select>` added; a multiple-choice list
    over several lines, one option a line;
  - a text area on one line with its text (empty where the text cannot
    stand in one line);
  - buttons, tags in comments and scripts and every other text that the
    program would take for a field written with a tab before `name`, so that
    the program passes over them;
  - long lines cut between tags, and every line ending in CR LF;

and every other byte as it was. The form map (JSON, UTF-8; MAP, default
OUT + ".map.json") names every form and, for every key in OUT, the real
name, the form, the values and what a browser would post. Without OUT the
page goes to standard output and a map is written only with --map. PAGE
itself is never changed.
"""
import html
import json
import os
import re
import sys
import types

try:
    import html5lib
    from html5lib import _inputstream, _tokenizer, html5parser
    from html5lib.constants import tokenTypes
except ImportError:  # the message below says what to install
    html5lib = None

FORMAT = "feldkorb-formmap/1"
BUTTON_TYPES = ("submit", "image", "reset", "button")
INPUT_TYPES = ("hidden", "text", "search", "tel", "url", "email", "password", "date", "month",
               "week", "time", "datetime-local", "number", "range", "color", "checkbox", "radio",
               "file", "submit", "image", "reset", "button")
# The program reads a line of up to about 18 KB (its store holds 60,170
# bytes, and each step keeps copies of the line beside it). A list is kept
# below the 9 KB that a list on one line may take, other lines are cut
# between tags at the same length.
LIST_LIMIT = 8000
LINE_LIMIT = 8000
SPACE = " \t\n\f\r"


class PrepareError(Exception):
    pass


def ascii_lower(text):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def collapse(text):
    """Blanks stripped and collapsed as a browser does for an option's text."""
    return " ".join(part for part in re.split("[ \t\n\f\r]+", text) if part)


# -- Parsing with the source positions of the tags --------------------------

if html5lib is not None:

    class Tokenizer(_tokenizer.HTMLTokenizer):
        """html5lib's tokenizer, giving each tag token its span in the text as
        (line, column) pairs: from its "<" to after its ">"."""

        def tagOpenState(self):
            self.tag_at = self.stream.position()
            self.tag_starts.append(self.tag_at)
            return super().tagOpenState()

        def emitCurrentToken(self):
            token = self.currentToken
            if token["type"] in (tokenTypes["StartTag"], tokenTypes["EndTag"]):
                token["span"] = (self.tag_at, self.stream.position())
            super().emitCurrentToken()

        def __iter__(self):
            self.tag_starts = []
            for token in super().__iter__():
                yield token
                # The parser asks for the next token only when it is done
                # with this one: a list or text area closed by it ends here.
                self.parser.tree.note_closed(token)

    BaseBuilder = html5lib.treebuilders.getTreeBuilder("etree")

    class Builder(BaseBuilder):
        """The tree builder, noting for each element made from a start tag the
        tag's span and the form that the parser associates with it, and for
        each list and text area where it ends."""

        def reset(self):
            super().reset()
            self.made = {}  # id of the element -> (wrapper, token, form pointer)
            self.open_spans = []  # lists and text areas not yet closed

        def note(self, element, token):
            if "span" in token and id(element._element) not in self.made:
                form = self.formPointer._element if self.formPointer is not None else None
                self.made[id(element._element)] = (element, token, form)
                if element.name in ("select", "textarea") and element.namespace in (
                        None, "http://www.w3.org/1999/xhtml"):
                    self.open_spans.append(element)

        def insertElementNormal(self, token):
            element = super().insertElementNormal(token)
            self.note(element, token)
            return element

        def insertElementTable(self, token):
            element = super().insertElementTable(token)
            self.note(element, token)
            return element

        def note_closed(self, token):
            still = []
            for element in self.open_spans:
                if element in self.openElements:
                    still.append(element)
                    continue
                # Closed by its end tag (part of it) or by a tag that it
                # does not hold (the end lies before that tag).
                span = token.get("span")
                if span is None:
                    end = None
                elif token["type"] == tokenTypes["EndTag"] and token["name"] == element.name:
                    end = (span[1], 0)
                else:
                    end = (span[0], 1)  # after its "<"
                self.ends[id(element._element)] = end
            self.open_spans = still


def detect_encoding(data):
    """The page's encoding as a browser finds it (BOM, meta charset), else
    UTF-8: its Python codec name."""
    stream = _inputstream.HTMLBinaryInputStream(data, default_encoding="utf-8", useChardet=False)
    encoding = stream.charEncoding[0]
    name = encoding.codec_info.name
    if name.startswith("utf-16"):
        raise PrepareError("the page is in UTF-16, which feldkorb cannot read; convert it "
                           "first (iconv -f UTF-16 -t UTF-8)")
    return name


def parse(text):
    """The tree, the elements made from start tags, the ends of the lists and
    text areas, and the tag starts, all with positions in `text`."""
    builder = Builder(namespaceHTMLElements=False)

    def tree_class(namespaceHTMLElements=False):
        return builder

    parser = html5parser.HTMLParser(tree=tree_class, namespaceHTMLElements=False)
    builder.ends = {}
    # The parser makes its tokenizer by the module's name; it is given ours.
    saved = html5parser._tokenizer
    html5parser._tokenizer = types.SimpleNamespace(HTMLTokenizer=Tokenizer)
    try:
        parser.parse(text)
    finally:
        html5parser._tokenizer = saved
    # (line, column) of html5lib (lines counted after CR LF and CR became LF)
    # to a place in `text`.
    line_starts = [0] + [m.end() for m in re.finditer("\r\n|\r|\n", text)]

    def place(position):
        line, column = position
        return line_starts[line - 1] + column

    made = {}
    for key, (element, token, form) in builder.made.items():
        start, end = token["span"]
        made[key] = (element, place(start) - 1, place(end), form)
    ends = {
        key: (place(end[0]) - end[1] if end is not None else len(text))
        for key, end in builder.ends.items()
    }
    for element in builder.open_spans:  # open at the end of the page
        ends[id(element._element)] = len(text)
    tag_starts = sorted(place(p) - 1 for p in parser.tokenizer.tag_starts)
    return builder.getDocument(), made, ends, tag_starts


# -- The attributes of a start tag as written --------------------------------


def split_attributes(tag):
    """The start tag `tag` (from "<" to ">") as its tag name as written and a
    list of (lower-case name, text as written), as the tokenizer splits it;
    a repeated attribute is kept in the list (the browser uses the first)."""
    k = 1
    while k < len(tag) and tag[k] not in SPACE + "/>":
        k += 1
    tag_name = tag[1:k]
    attributes = []
    end = len(tag) - 1  # the ">"
    while k < end:
        if tag[k] in SPACE + "/":
            k += 1
            continue
        begin = k
        k += 1  # a first "=" belongs to the name
        while k < end and tag[k] not in SPACE + "/>=":
            k += 1
        name = ascii_lower(tag[begin:k])
        j = k
        while j < end and tag[j] in SPACE:
            j += 1
        if j < end and tag[j] == "=":
            j += 1
            while j < end and tag[j] in SPACE:
                j += 1
            if j < end and tag[j] in "\"'":
                close = tag.find(tag[j], j + 1)
                k = close + 1 if 0 <= close < end else end
            else:
                while j < end and tag[j] not in SPACE + ">":
                    j += 1
                k = j
        attributes.append((name, tag[begin:k]))
    return tag_name, attributes


def joined(text):
    """An attribute as written, with its line breaks (and the blanks around
    them) made one blank, so that the tag stands on one line."""
    return re.sub("[ \t\f]*[\r\n][ \t\n\f\r]*", " ", text)


# -- The page's encoding and what can stand in a line -------------------------


class Page:

    def __init__(self, codec):
        self.codec = codec

    def encodable(self, text):
        try:
            text.encode(self.codec)
            return True
        except UnicodeError:
            return False

    def readable(self, text):
        """A string of the page for the map: bytes that were no text in the
        page's encoding as U+FFFD."""
        return text.encode(self.codec, "surrogateescape").decode(self.codec, "replace")

    def stands(self, text, more=""):
        """Whether `text` can be written as it is in a field's tag and means
        the same to a browser and the same to the program."""
        if any(c in '"<>\r\n' + more for c in text) or re.search("&[A-Za-z0-9#]", text):
            return False
        return self.encodable(text) and not re.search("[\ud800-\udfff]", text)

    def escaped(self, text):
        """`text` in a form that stands in an attribute: the same to a browser."""
        text = text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
        text = text.replace(">", "&gt;").replace("\r", "&#13;").replace("\n", "&#10;")
        out = []
        for c in text:
            out.append(c if "\ud800" <= c <= "\udfff" or self.encodable(c) else f"&#{ord(c)};")
        return "".join(out)

    def attribute_text(self, text):
        return text if self.stands(text) else self.escaped(text)


# -- The fields of the tree ---------------------------------------------------


def walk(element, ancestors=()):
    yield element, ancestors
    for child in element:
        if isinstance(child.tag, str):
            yield from walk(child, ancestors + (element, ))


def text_of(element):
    """The text of an option: its text and its descendants', scripts left out."""
    parts = [element.text or ""]
    for child in element:
        if isinstance(child.tag, str) and child.tag not in ("script", ):
            parts.append(text_of(child))
        parts.append(child.tail or "")
    return "".join(parts)


def is_disabled(element, ancestors):
    if "disabled" in element.attrib:
        return True
    chain = ancestors + (element, )
    for i, ancestor in enumerate(ancestors):
        if ancestor.tag == "fieldset" and "disabled" in ancestor.attrib:
            # A field in the fieldset's first legend is not disabled by it.
            inner = chain[i + 1]
            legends = [c for c in ancestor if isinstance(c.tag, str) and c.tag == "legend"]
            if not (legends and legends[0] is inner):
                return True
    return False


def field_type(element):
    if element.tag == "input":
        kind = ascii_lower(element.get("type", "text"))
        return kind if kind in INPUT_TYPES else "text"
    if element.tag == "select":
        return "select-multiple" if "multiple" in element.attrib else "select-one"
    return element.tag


def options_of(select):
    """The options of a list in tree order, with text, value and state."""
    options = []
    for child in select:
        if not isinstance(child.tag, str):
            continue
        group = [child] if child.tag == "option" else []
        group_disabled = False
        if child.tag == "optgroup":
            group = [c for c in child if isinstance(c.tag, str) and c.tag == "option"]
            group_disabled = "disabled" in child.attrib
        for option in group:
            text = collapse(text_of(option))
            options.append({
                "element": option,
                "text": text,
                "value": option.get("value", text),
                "selected": "selected" in option.attrib,
                "disabled": group_disabled or "disabled" in option.attrib
            })
    return options


def choose_options(options, multiple, size):
    """The selectedness a browser gives the options of a list as parsed."""
    if not multiple:
        chosen = [i for i, option in enumerate(options) if option["selected"]]
        for option in options:
            option["selected"] = False
        if chosen:
            options[chosen[-1]]["selected"] = True
        elif size == 1:
            for option in options:
                if not option["disabled"]:
                    option["selected"] = True
                    break
    return options


def display_size(select):
    size = (select.get("size") or "").strip(SPACE)
    match = re.match("[0-9]+", size)
    return int(match.group()) if match and int(match.group()) > 0 else 1


class Keys:
    """The keys of the template: the real name where it is safe, else one
    made from it; unique without regard to case, as the program matches."""

    def __init__(self, page):
        self.page = page
        self.used = set()

    def take(self, name):
        safe = "".join("_" if c in ' "&<>=' or ord(c) < 32 or ord(c) == 127
                       or not self.page.stands(c, "'") else c for c in name)
        key, n = safe, 1
        while ascii_lower(key) in self.used:
            n += 1
            key = f"{safe}~{n}"
        self.used.add(ascii_lower(key))
        return key


# -- Writing the page ------------------------------------------------------------


def input_tag(page, source_tag, key, value, multiple=False):
    """A field's start tag with the name first and then the value, the other
    attributes as written."""
    tag_name, attributes = split_attributes(source_tag)
    written = f'<{tag_name}{" multiple" if multiple else ""} name="{key}"'
    if value is not None:
        written += f' value="{value}"'
    for name, text in attributes:
        if name == "name" or (value is not None and name == "value"):
            continue
        if name == "value" or name == "multiple" and tag_name.lower() == "select":
            continue  # the program would read it as the default
        written += " " + decoded(page, name, text)
    closing = "/>" if source_tag.endswith("/>") and tag_name.lower() == "input" else ">"
    return written + closing


def decoded(page, name, text):
    """An attribute as written, on one line, its value with entities decoded
    where the decoded value can stand in the tag."""
    value = split_value(text)
    if value is not None and "&" in value:
        plain = html.unescape(value)
        if page.stands(plain) and "&" not in plain:
            return f'{text[:len(text) - len(split_value(text, raw=True))]}"{plain}"'
    return joined(text)


def split_value(text, raw=False):
    """The value of an attribute as written (`raw`: with its quotes), or None."""
    match = re.match("[^=]+=[ \t\n\f\r]*", text[1:])
    if not match:
        return None
    value = text[1 + match.end():]
    if raw:
        return value
    return value[1:-1] if value[:1] in "\"'" and len(value) > 1 else value


def option_text(page, text):
    return text if page.stands(text) else page.escaped(text)


def field_pieces(page, field, source, keys, notes):
    """The text that replaces a field in the page, and its map entries."""
    element, kind, start, end = field["element"], field["type"], field["start"], field["end"]
    source_tag = source[start:field["tag_end"]]
    entry = {
        "key": None,
        "form": field["form"],
        "name": page.readable(field["name"]),
        "type": kind,
        "disabled": field["disabled"]
    }
    key = keys.take(field["name"])
    if kind in ("select-one", "select-multiple"):
        options = choose_options(options_of(element), kind == "select-multiple",
                                 display_size(element))
        entry["options"] = [{
            "text": page.readable(o["text"]),
            "value": page.readable(o["value"]),
            "selected": o["selected"],
            "disabled": o["disabled"]
        } for o in options]
        tag = input_tag(page, source_tag, key, None)
        if kind == "select-one":
            entry["key"] = key
            written = [("<option selected>" if o["selected"] else "<option>") +
                       option_text(page, o["text"]) + "</option>" for o in options]
            kept = len(written)
            length = len((tag + "</select>").encode(page.codec, "surrogateescape"))
            for i, piece in enumerate(written):
                length += len(piece.encode(page.codec, "surrogateescape"))
                if length > LIST_LIMIT:
                    kept = i
                    break
            if kept < len(written):
                chosen = [i for i, o in enumerate(options) if o["selected"]]
                shown = written[:kept]
                if chosen and chosen[0] >= kept and kept > 0:
                    shown[-1] = written[chosen[0]]
                notes.append(f"the list {key} has {len(written)} options, too many for one line "
                             f"of the program: {len(shown)} kept in the page, all in the map")
                written = shown
            text = tag[:-1] + ">" + "".join(written) + "</select>"
            return text, [entry]
        tag = input_tag(page, source_tag, key, None, multiple=True)
        lines = [tag]
        entries = []
        for i, o in enumerate(options):
            shown = option_text(page, o["text"])
            lines.append(f"<option>{shown}</option>")
            option_entry = dict(entry)
            option_entry["key"] = key + shown.replace(" ", "")
            option_entry["option"] = i
            entries.append(option_entry)
        lines.append("</select>")
        return "\r\n".join(lines), entries
    entry["key"] = key
    if kind == "textarea":
        default = element.text or ""
        # The program reads the text up to the next "<", on one line.
        stands = page.stands(default.replace('"', "").replace(">", ""))
        shown = default if stands else ""
        entry["value"] = page.readable(default)
        if shown != default:
            entry["default"] = page.readable(default)
        tag = input_tag(page, source_tag, key, None)
        return tag + shown + "</textarea>", [entry]
    if kind in ("checkbox", "radio"):
        value = element.get("value", "on")
        entry["value"] = page.readable(value)
        entry["checked"] = field["checked"]
        written = page.attribute_text(value) if field["checked"] else ""
    elif kind == "file":
        entry["value"] = ""
        written = ""
    else:
        value = element.get("value", "")
        entry["value"] = page.readable(value)
        written = page.attribute_text(value)
    return input_tag(page, source_tag, key, written), [entry]


def program_reads(span, kind, key, after=""):
    """What the program reads from a field as written in the page (`span`,
    from its start tag to its end): a list of keys and values, or None where
    it would not read it as this field. Only the plain forms are judged."""
    lower = span.lower()
    if re.search("[\r\n]", span) and kind != "select-multiple":
        return None
    start = {"textarea": "<textarea", "select-one": "<select", "select-multiple": "<select multiple"}
    if not lower.startswith(start.get(kind, "<input") + ' name="' + key.lower() + '"'):
        return None
    head = span[:span.find(">") + 1] if ">" in span else span
    if not span.startswith(key, len(start.get(kind, "<input") + ' name="')):
        return None
    if kind == "select-multiple":
        if "\n" in head or "\r" in head or not re.search("[\r\n]", span):
            return None
        texts = re.findall("(?i)<option>(.*?)</option>", span)
        return [(key + t.replace(" ", ""), "Nein") for t in texts]
    if kind == "select-one":
        if not lower.endswith("</select>"):
            return None
        at = lower.find("<option selected>")
        if at >= 0:
            rest = span[at + len("<option selected>"):]
            return [(key, rest[:rest.find("<")] if "<" in rest else rest)]
        return None
    at = head.lower().find(" value=")
    if at >= 0:
        value = head[at + len(" value="):]
        if not value.startswith('"'):
            # Unquoted: read up to the next blank.
            return [(key, value[:value.index(" ")])] if " " in value and '"' not in value else None
        if '"' not in value[1:]:
            return None
        return [(key, value[1:value.index('"', 1)])]
    if kind == "textarea":
        if not lower.endswith("</textarea>"):
            return None
        rest = span[len(head):]
        return [(key, rest[:rest.find("<")])]
    if after == "" or after.startswith("<"):
        return [(key, "")]
    return None


def written_reads(text, kind, key):
    """What the program reads from a field as this script writes it."""
    if kind == "select-multiple":
        texts = re.findall("<option>(.*?)</option>", text)
        return [(key + t.replace(" ", ""), "Nein") for t in texts]
    return program_reads(text, kind, key)


def neutral(text):
    """`text` with every place where the program would start a field, or count
    a field tag that it did not take, given a tab before `name` in place of
    the blank: a browser reads a tag the same, the program passes it."""
    out = list(text)
    for match in re.finditer("(?i) name", text):
        at = match.start()
        line_start = max(text.rfind("\r", 0, at), text.rfind("\n", 0, at)) + 1
        opening = text.rfind("<", line_start, at)
        if opening < 0 or ">" in text[opening:at]:
            continue
        if re.match("(?i)<(input|select|textarea)[ \t\r\n\f/]", text[opening:at + 1]):
            out[at] = "\t"
    return "".join(out)


def cut_lines(page, text, starts):
    """`text` (a stretch of the page that starts at `starts`[0]'s offset
    base) with CR LF line ends and cut before tags where a line grows long."""
    pieces = []
    last = 0
    for at in starts + [len(text)]:
        if at > last:
            pieces.append(text[last:at])
        last = at
    out = []
    length = 0
    for piece in pieces:
        piece = re.sub("\r\n|\r|\n", "\r\n", piece)
        size = len(piece.encode(page.codec, "surrogateescape"))
        head = piece.split("\r\n", 1)[0]
        if length > 0 and length + len(head.encode(page.codec, "surrogateescape")) > LINE_LIMIT:
            out.append("\r\n")
            length = 0
        out.append(piece)
        if "\r\n" in piece:
            length = len(piece.rsplit("\r\n", 1)[1].encode(page.codec, "surrogateescape"))
        else:
            length += size
    return "".join(out)


def list_end(text, tag_starts, tag_end, end):
    """The end of a list's stretch: before the first tag in it that a list
    does not hold (a browser passes over an end tag such as </form> inside
    an open list), so that such tags and what follows stay in the page."""
    for at in tag_starts:
        if tag_end <= at < end:
            match = re.match("</?([A-Za-z][^ \t\n\f\r/>]*)", text[at:])
            if match and ascii_lower(match.group(1)) not in ("option", "optgroup", "hr", "script",
                                                             "template", "select"):
                return at
    return end


def prepare(data):
    """The prepared page (bytes), the map, the numbers of field tags and of
    those rewritten, and notes for standard error."""
    codec = detect_encoding(data)
    page = Page(codec)
    text = data.decode(codec, "surrogateescape")
    if text.encode(codec, "surrogateescape") != data:
        raise PrepareError(f"the page cannot be read back byte for byte as {codec}")
    bom = 1 if text.startswith("\ufeff") else 0
    document, made, ends, tag_starts = parse(text[bom:])
    tag_starts = [s + bom for s in tag_starts]

    forms, form_index, ids, fields = [], {}, {}, []
    in_template = set()
    for element, ancestors in walk(document):
        if not isinstance(element.tag, str):
            continue
        if "id" in element.attrib and element.attrib["id"] not in ids:
            ids[element.attrib["id"]] = element
        if any(a.tag == "template" for a in ancestors):
            in_template.add(id(element))
            continue
        if element.tag == "form" and id(element) in made:
            form_index[id(element)] = len(forms)
            forms.append(element)
    for element, ancestors in walk(document):
        if not isinstance(element.tag, str) or id(element) in in_template:
            continue
        if element.tag not in ("input", "select", "textarea") or id(element) not in made:
            continue
        kind = field_type(element)
        name = element.get("name", "")
        if kind in BUTTON_TYPES or name == "":
            continue
        _, start, tag_end, pointer = made[id(element)]
        if "form" in element.attrib:
            owner = ids.get(element.attrib["form"])
            form = form_index.get(id(owner)) if owner is not None and owner.tag == "form" else None
        else:
            form = form_index.get(id(pointer)) if pointer is not None else None
        end = tag_end if element.tag == "input" else ends.get(id(element), len(text))
        if element.tag == "select":
            end = list_end(text, tag_starts, tag_end + bom, end + bom) - bom
        fields.append({
            "element": element,
            "type": kind,
            "name": name,
            "form": form,
            "disabled": is_disabled(element, ancestors),
            "checked": "checked" in element.attrib,
            "start": start + bom,
            "tag_end": tag_end + bom,
            "end": max(end + bom, tag_end + bom)
        })
    # A radio button checked later in a group unchecks the earlier ones.
    last_checked = {}
    for field in fields:
        if field["type"] == "radio" and field["checked"]:
            last_checked[(field["form"], field["name"])] = id(field)
    for field in fields:
        if field["type"] == "radio" and field["checked"]:
            field["checked"] = last_checked[(field["form"], field["name"])] == id(field)

    # Fields in source order (the tree's order can differ where a table moves
    # a field in front of it); one that lies inside another's stretch (a
    # field inside a list, say) is left to the sweep.
    order = sorted(fields, key=lambda f: f["start"])
    keys = Keys(page)
    entries_of = {}
    pieces, done, rewritten, notes = [], 0, 0, []
    for field in order:
        if field["start"] < done:
            continue
        replacement, entries = field_pieces(page, field, text, keys, notes)
        # A field that the program reads as it is written, on lines short
        # enough for it, keeps its bytes (a long list is written trimmed).
        original = text[field["start"]:field["end"]]
        key = entries[0]["key"] if field["type"] != "select-multiple" else replacement.split(
            'name="', 1)[1].split('"', 1)[0]
        line_end = re.search("\r|\n|$", text[field["end"]:]).start() + field["end"]
        reads = program_reads(original, field["type"], key, text[field["end"]:line_end])
        fits = all(
            len(line.encode(codec, "surrogateescape")) <= LINE_LIMIT
            for line in re.split("\r\n|\r|\n", original))
        if fits and reads is not None and reads == written_reads(replacement, field["type"], key):
            replacement = original
        line_start = max(text.rfind("\r", 0, field["start"]), text.rfind("\n", 0, field["start"])) + 1
        alone = replacement == original and not any(
            o is not field and line_start <= o["start"] < line_end for o in order)
        entries_of[id(field)] = entries
        kept = text[done:field["start"]]
        kept_starts = [s - done for s in tag_starts if done <= s < field["start"]]
        kept = neutral(cut_lines(page, kept, kept_starts))
        pieces.append(kept)
        written = "".join(pieces)
        if written and not written.endswith("\r\n") and not alone:
            pieces.append("\r\n")
        # A list kept as written still gets CR LF between its lines.
        pieces.append(re.sub("\r\n|\r|\n", "\r\n", replacement))
        if replacement != text[field["start"]:field["end"]]:
            rewritten += 1
        done = field["end"]
        following = text[done:done + 2]
        if not re.match("\r|\n", following) and done < len(text) and not alone:
            pieces.append("\r\n")
    kept_starts = [s - done for s in tag_starts if done <= s]
    pieces.append(neutral(cut_lines(page, text[done:], kept_starts)))
    prepared = "".join(pieces).encode(codec, "surrogateescape")

    map_fields = []
    for field in fields:  # tree order, the browser's order
        map_fields.extend(entries_of.get(id(field), []))
    form_map = {
        "format": FORMAT,
        "encoding": codec,
        "forms": [describe_form(page, form) for form in forms],
        "fields": map_fields
    }
    return prepared, form_map, len(entries_of), rewritten, notes


def keyword(value, allowed, default):
    value = ascii_lower((value or "").strip(SPACE))
    return value if value in allowed else default


def describe_form(page, form):
    return {
        "method": keyword(form.get("method"), ("get", "post", "dialog"), "get"),
        "action": page.readable(form.get("action", "")),
        "enctype": keyword(form.get("enctype"), ("application/x-www-form-urlencoded",
                                                 "multipart/form-data", "text/plain"),
                           "application/x-www-form-urlencoded"),
        "accept_charset": page.readable(form.get("accept-charset", "")),
        "id": page.readable(form.get("id", "")),
        "name": page.readable(form.get("name", ""))
    }


def main(arguments):
    usage = "usage: prepare_page.py PAGE [OUT] [--map MAP]"
    map_file = None
    rest = []
    k = 0
    while k < len(arguments):
        if arguments[k] == "--map" and k + 1 < len(arguments):
            map_file = arguments[k + 1]
            k += 2
            continue
        if arguments[k].startswith("--map="):
            map_file = arguments[k][len("--map="):]
        else:
            rest.append(arguments[k])
        k += 1
    if len(rest) not in (1, 2) or map_file == "":
        print(usage, file=sys.stderr)
        return 2
    if html5lib is None:
        print("prepare_page.py: needs html5lib: apt-get install python3-html5lib", file=sys.stderr)
        return 2
    page_name = rest[0]
    out = rest[1] if len(rest) == 2 else None
    if out is not None and map_file is None:
        map_file = out + ".map.json"
    try:
        with open(page_name, "rb") as source:
            data = source.read()
    except OSError as error:
        print(f"prepare_page.py: {page_name}: {error.strerror}", file=sys.stderr)
        return 1
    for target in (out, map_file):
        if target is not None and os.path.exists(target) and os.path.samefile(page_name, target):
            print(f"prepare_page.py: {target} is the page itself; give a new file", file=sys.stderr)
            return 2
    try:
        prepared, form_map, named, rewritten, notes = prepare(data)
    except PrepareError as error:
        print(f"prepare_page.py: {page_name}: {error}", file=sys.stderr)
        return 1
    try:
        if out is None:
            sys.stdout.buffer.write(prepared)
            sys.stdout.buffer.flush()
        else:
            with open(out, "wb") as target:
                target.write(prepared)
        if map_file is not None:
            with open(map_file, "w", encoding="utf-8") as target:
                json.dump(form_map, target, ensure_ascii=False, indent=1)
                target.write("\n")
    except OSError as error:
        print(f"prepare_page.py: {error.filename or page_name}: {error.strerror}", file=sys.stderr)
        return 1
    for note in notes:
        print(f"prepare_page.py: {page_name}: {note}", file=sys.stderr)
    print(f"prepare_page.py: {page_name}: {rewritten} of {named} field tags rewritten",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
