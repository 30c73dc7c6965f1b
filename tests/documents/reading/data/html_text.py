#!/usr/bin/env python3
"""Reads HTML pages with Python's html.parser as a browser parses them: the
text of scripts, styles and comments is dropped, references are decoded. A cell
end becomes a tab and the end of a row, paragraph, division, list item, heading
or table a line break, as does <br>. Prints the texts of the files given, as a
JSON list."""
import json
import sys
from html.parser import HTMLParser

LINE_ENDS = {"tr", "p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table"}


class Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.hidden += 1
        elif tag == "br":
            self.parts.append("\n")

    def handle_startendtag(self, tag, attrs):
        if tag == "br":
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.hidden = max(0, self.hidden - 1)
        elif tag in ("td", "th"):
            self.parts.append("\t")
        elif tag in LINE_ENDS:
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def text(path):
    with open(path, encoding="utf-8") as f:
        parser = Text()
        parser.feed(f.read())
        parser.close()
    return "".join(parser.parts)


print(json.dumps([text(p) for p in sys.argv[1:]]))
