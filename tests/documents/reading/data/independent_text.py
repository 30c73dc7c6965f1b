#!/usr/bin/env python3
"""Reads an .xlsx with openpyxl or a .docx with python-docx and prints the lines
that our extraction must contain, one per line, as JSON; with "xlsx-each", a
list of such lists, one for each workbook given."""
import datetime
import json
import sys


def cell_text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, datetime.datetime):
        if v.hour or v.minute or v.second:
            return v.strftime("%Y-%m-%d %H:%M")
        return v.strftime("%Y-%m-%d")
    if isinstance(v, float):
        return str(int(v)) if v.is_integer() else repr(v)
    return str(v).replace("\r\n", " ").replace("\n", " ").replace("\t", " ")


def xlsx_lines(path):
    import openpyxl
    lines = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for row in ws.iter_rows(values_only=True):
            cells = [cell_text(v) for v in row]
            while cells and cells[-1] == "":
                cells.pop()
            if cells:
                lines.append("\t".join(cells))
    return lines


def docx_lines(path):
    import docx
    document = docx.Document(path)
    lines = [p.text for p in document.paragraphs if p.text.strip()]
    for table in document.tables:
        for row in table.rows:
            lines.append("".join(cell.text.replace("\n", " / ") + "\t" for cell in row.cells))
    return lines


kind, paths = sys.argv[1], sys.argv[2:]
if kind == "xlsx-each":
    # One list of lines per workbook, in the order given.
    print(json.dumps([xlsx_lines(path) for path in paths]))
else:
    print(json.dumps(xlsx_lines(paths[0]) if kind == "xlsx" else docx_lines(paths[0])))
