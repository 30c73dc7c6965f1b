#!/usr/bin/env python3
"""Reads a .docx with python-docx and prints paragraphs and tables as JSON."""
import json
import sys

import docx


def main(path):
    d = docx.Document(path)
    out = {
        "paragraphs": [{"text": p.text, "bold": [bool(r.bold) for r in p.runs]} for p in d.paragraphs],
        "tables": [[[c.text for c in row.cells] for row in t.rows] for t in d.tables],
        "page": [d.sections[0].page_width, d.sections[0].page_height],
    }
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
