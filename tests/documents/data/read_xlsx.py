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


def series(ws):
    """Each chart series as openpyxl reads it: name (cell reference and text), category and value ranges."""
    out = []
    for chart in getattr(ws, "_charts", []):
        for s in chart.series:
            name_ref = name = None
            if s.tx is not None and s.tx.strRef is not None:
                name_ref = s.tx.strRef.f
                cache = s.tx.strRef.strCache
                name = cache.pt[0].v if cache is not None and cache.pt else None
            elif s.tx is not None:
                name = s.tx.v
            categories = None
            if s.cat is not None:
                ref = s.cat.strRef or s.cat.multiLvlStrRef or s.cat.numRef
                categories = ref.f if ref is not None else None
            values = s.val.numRef.f if s.val is not None and s.val.numRef is not None else None
            out.append({"name_ref": name_ref, "name": name, "categories": categories, "values": values})
    return out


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
            "series": series(ws),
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
