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
            "pivots": [{
                "name": p.name,
                "location": p.location.ref,
                "style": p.pivotTableStyleInfo.name if p.pivotTableStyleInfo else None,
                "rows": [f.x for f in p.rowFields],
                "columns": [f.x for f in p.colFields],
                "data": [[d.name, d.fld, d.subtotal] for d in p.dataFields],
                "refresh_on_load": bool(p.cache.refreshOnLoad),
                "source": [p.cache.cacheSource.worksheetSource.sheet, p.cache.cacheSource.worksheetSource.ref],
                "items": [[i.x for i in f.items] if f.items else None for f in p.pivotFields],
            } for p in getattr(ws, "_pivots", [])],
        })
    print(json.dumps({"sheets": sheets}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
