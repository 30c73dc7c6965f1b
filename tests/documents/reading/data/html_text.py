#!/usr/bin/env python3
"""Reads HTML pages with html5lib, which parses them by the browsers' own
algorithm, and prints what a browser shows: the text of every element except
scripts, styles, templates, iframes, noembed and noframes; comments are left
out, references decoded. A cell end becomes a tab, a line break and the end of
a row, paragraph, division, list item, heading, table or the title a line break;
so do the start and end of every block that a browser sets on lines of its
own. Prints the texts of the files given, as a JSON list.

With --bytes first, each file is handed over as bytes, for html5lib to decide
its encoding as a browser does for a file (byte-order mark, a meta element's
declaration, else its default); each entry is then {"encoding", "text"}."""
import json
import sys

import html5lib

HIDDEN = {"script", "style", "template", "iframe", "noembed", "noframes"}
LINE_ENDS = {"tr", "p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table", "title"}
BLOCKS = LINE_ENDS | {"pre", "listing", "address", "article", "aside", "blockquote", "dd", "dl", "dt", "fieldset",
                      "figcaption", "figure", "footer", "form", "header", "hr", "main", "nav", "ol", "section", "ul",
                      "caption", "center", "details"}


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def walk(element, parts):
    if not isinstance(element.tag, str):  # a comment
        parts.append(element.tail or "")
        return
    name = local_name(element.tag)
    if name not in HIDDEN:
        if name in BLOCKS:
            parts.append("\n")
        parts.append(element.text or "")
        for child in element:
            walk(child, parts)
        if name == "br":
            parts.append("\n")
        elif name in ("td", "th"):
            parts.append("\t")
        elif name in BLOCKS:
            parts.append("\n")
    parts.append(element.tail or "")


def text(path):
    with open(path, encoding="utf-8") as f:
        root = html5lib.parse(f.read(), treebuilder="etree", namespaceHTMLElements=False)
    parts = []
    walk(root, parts)
    return "".join(parts)


def text_of_bytes(path):
    with open(path, "rb") as f:
        parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
        root = parser.parse(f.read())
    parts = []
    walk(root, parts)
    return {"encoding": parser.documentEncoding, "text": "".join(parts)}


if sys.argv[1:2] == ["--bytes"]:
    print(json.dumps([text_of_bytes(p) for p in sys.argv[2:]]))
else:
    print(json.dumps([text(p) for p in sys.argv[1:]]))
