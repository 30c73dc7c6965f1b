#!/usr/bin/env python3
"""Reads an .xlsx with openpyxl and prints what it sees as JSON: one object per
sheet with its name, frozen pane, AutoFilter, column widths and cell values."""
import datetime
import json
import sys

import openpyxl


def value(v):
    if isinstance(v, datetime.datetime):
        return {"date": v.strftime("%Y-%m-%d")}
    return v


def main(path):
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        rows = [[value(c.value) for c in row] for row in ws.iter_rows()]
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "filter": ws.auto_filter.ref,
            "widths": {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth},
            "bold": [c.coordinate for row in ws.iter_rows() for c in row if c.font and c.font.b],
            "rows": rows,
            "charts": len(getattr(ws, "_charts", [])),
        })
    print(json.dumps({"sheets": sheets}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
