#!/usr/bin/env python3
"""Reads Word documents with python-docx and prints, for each file given, the
lines a reader sees in body order as a JSON list of lists: each paragraph's
text split at its line breaks, each table row as its cells' texts, each
followed by a tab (a cell's paragraphs joined by " / "). Blank lines are left
out."""
import json
import sys

import docx
from docx.oxml.ns import qn
from docx.table import Table
from docx.text.paragraph import Paragraph


def lines(path):
    document = docx.Document(path)
    out = []
    for child in document.element.body.iterchildren():
        if child.tag == qn("w:p"):
            out.extend(Paragraph(child, document).text.split("\n"))
        elif child.tag == qn("w:tbl"):
            for row in Table(child, document).rows:
                out.append("".join(cell.text.replace("\n", " / ") + "\t" for cell in row.cells))
    return [line for line in out if line.strip()]


print(json.dumps([lines(p) for p in sys.argv[1:]]))
