#!/usr/bin/env python3
"""Makes an HTML page ready for feldkorb.

    prepare_page.py PAGE [OUT]

feldkorb finds a field only where the tag's name is followed by one blank and
the attribute `name`, and it reads lines that end in CR. This writes PAGE
again with

  - every <input>, <select> and <textarea> start tag that has a name
    attribute written with `name` first and its other attributes after it in
    their order, each as it was written (quotes, entities, case);
  - a name written without double quotes (name=q, name='q') given them, so
    that the name is read whole;
  - such a start tag written over several lines put on one line: a line
    break between its attributes, with the blanks around it, made one blank;
  - every line ending in CR LF;

and every other byte as it was. OUT is a new file (default: standard
output); PAGE itself is never changed. Prints on standard error how many
field tags were moved. Python's standard library only: the tags are found by
html.parser, so tags inside comments and scripts stay as they are.
"""
import html.parser
import os
import re
import sys

FIELD_TAGS = ("input", "select", "textarea")
# What feldkorb looks for, lower-cased: a tag that already starts so is found
# as it stands and is left alone.
FOUND_AS_WRITTEN = ("<input name", "<textarea name", "<select name", "<select multiple name")


def split_start_tag(text):
    """The pieces of a start tag as html.parser reads it: the tag name, a list
    of (separator before it, attribute's own text, attribute name, value), and
    the tail (what follows the last attribute: blanks, / and >)."""
    # The parser's own expressions, so that the attributes found here are
    # exactly those it reported.
    match = html.parser.tagfind_tolerant.match(text, 1)
    tag_name = match.group(1)
    at = match.end(1)
    attributes = []
    k = match.end()
    while k < len(text):
        found = html.parser.attrfind_tolerant.match(text, k)
        if not found:
            break
        own_end = found.end(2) if found.group(2) else found.end(1)
        attributes.append((text[at:found.start(1)], text[found.start(1):own_end],
                           found.group(1), found.group(3) if found.group(2) else None))
        at = own_end
        k = found.end()
    return tag_name, attributes, text[at:]


def one_line(text):
    """The blanks between attributes with each run that holds a line end made
    one blank. A field's start tag written over several lines is read by
    feldkorb as a tag that continues: an input or a text area then gives no
    template line, a list one yes/no line per option."""
    return re.sub(r"\s*[\r\n]\s*", " ", text)


def name_first(text):
    """The start tag with its name attribute first, or None when it has none."""
    tag_name, attributes, tail = split_start_tag(text)
    names = [i for i, attribute in enumerate(attributes) if attribute[2].lower() == "name"]
    if not names:
        return None
    if (text.lower().startswith(FOUND_AS_WRITTEN) and re.match(r'(?i)<\w+( multiple)? name="', text)
            and not re.search("[\r\n]", text)):
        return text
    first = names[0]  # as a browser, the first name counts
    _, own, attribute_name, value = attributes[first]
    # feldkorb takes the name from after `name="` up to the next quote or
    # blank: a name without double quotes would lose its first letter.
    if value is not None and not value.startswith('"'):
        bare = value[1:-1] if value[:1] == "'" == value[-1:] and len(value) > 1 else value
        if '"' not in bare:
            own = f'{attribute_name}="{bare}"'
    moved = "<" + tag_name + " " + own
    for i, (separator, attribute_text, _, _) in enumerate(attributes):
        if i == first:
            continue
        # An attribute that followed a quote without a blank keeps apart from
        # whatever comes before it now.
        if not separator and not moved.endswith(('"', "'")):
            separator = " "
        moved += one_line(separator) + attribute_text
    return moved + one_line(tail)


class FieldTags(html.parser.HTMLParser):
    """Collects where each field start tag stands and how it is to be written."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.found = []  # (line, column, start tag text, rewritten or None)

    def handle_starttag(self, tag, attrs):
        if tag in FIELD_TAGS:
            text = self.get_starttag_text()
            line, column = self.getpos()
            self.found.append((line, column, text, name_first(text)))


def prepare(page_text):
    """The page ready for feldkorb, the number of field tags with a name and
    the number of those that were moved."""
    parser = FieldTags()
    parser.feed(page_text)
    parser.close()
    # getpos() counts lines by LF, as the parser does.
    line_starts = [0] + [m.end() for m in re.finditer("\n", page_text)]
    pieces = []
    done = 0
    named = moved = 0
    for line, column, text, rewritten in parser.found:
        if rewritten is None:
            continue
        named += 1
        start = line_starts[line - 1] + column
        assert page_text.startswith(text, start), "the parser's position is not the tag's"
        if rewritten == text:
            continue
        moved += 1
        pieces.append(page_text[done:start])
        pieces.append(rewritten)
        done = start + len(text)
    pieces.append(page_text[done:])
    prepared = re.sub("\r\n|\r|\n", "\r\n", "".join(pieces))
    return prepared, named, moved


def main(arguments):
    if len(arguments) not in (1, 2):
        print("usage: prepare_page.py PAGE [OUT]", file=sys.stderr)
        return 2
    page = arguments[0]
    out = arguments[1] if len(arguments) == 2 else None
    if out is not None and os.path.exists(out) and os.path.samefile(page, out):
        print(f"prepare_page.py: {out} is the page itself; give a new file", file=sys.stderr)
        return 2
    with open(page, "rb") as source:
        # Every byte survives the round trip, whatever the page's encoding.
        page_text = source.read().decode("utf-8", "surrogateescape")
    prepared, named, moved = prepare(page_text)
    data = prepared.encode("utf-8", "surrogateescape")
    if out is None:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    else:
        with open(out, "wb") as target:
            target.write(data)
    print(f"prepare_page.py: {page}: {moved} of {named} field tags moved (name first)",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
