"""Reads a workbook with openpyxl (read-only) or a document with python-docx,
as far as our extraction reads it, and prints seconds and peak memory as JSON."""
import json
import resource
import sys
import time

kind, path = sys.argv[1], sys.argv[2]
max_rows = int(sys.argv[3]) if len(sys.argv) > 3 else 0
start = time.perf_counter()
chars = 0
if kind == "xlsx":
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    for sheet in book.worksheets:
        for n, row in enumerate(sheet.iter_rows(values_only=True)):
            if max_rows and n >= max_rows:
                break
            chars += len("\t".join("" if v is None else str(v) for v in row))
    book.close()
else:
    import docx
    document = docx.Document(path)
    for p in document.paragraphs:
        chars += len(p.text)
    for table in document.tables:
        for row in table.rows:
            chars += len("\t".join(cell.text for cell in row.cells))
seconds = time.perf_counter() - start
peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peak_kb": peak_kb, "chars": chars}))
