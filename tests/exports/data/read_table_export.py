#!/usr/bin/env python3
"""Reads an HTML, JSON or XML table export with Python's own parsers and prints
{"title", "tables": [{"name", "columns", "rows": [[cell text, ...]]}]} as JSON.
Cells are the texts a reader of that format sees; JSON null is ""."""
import html.parser
import json
import sys
import xml.etree.ElementTree as ET


class TableParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.title = None
        self.tables = []
        self.text = None
        self.row = None
        self.heading = None  # a table's name stands in the h2 before it, when it differs from the title

    def handle_starttag(self, tag, attrs):
        if tag in ("h1", "h2", "th", "td"):
            self.text = ""
        if tag == "table":
            # A lone table named like the page has no heading of its own.
            name = self.heading if self.heading is not None else self.title
            self.tables.append({"name": name, "columns": [], "rows": []})
            self.heading = None
        if tag == "tr":
            self.row = []

    def handle_endtag(self, tag):
        if tag == "h1":
            self.title = self.text
        elif tag == "h2":
            self.heading = self.text
        elif tag == "th":
            self.tables[-1]["columns"].append(self.text)
        elif tag == "td":
            self.row.append(self.text)
        elif tag == "tr" and self.row:
            self.tables[-1]["rows"].append(self.row)
        if tag in ("h1", "h2", "th", "td"):
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def json_text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v)


def read_html(path):
    p = TableParser()
    with open(path, encoding="utf-8-sig") as f:
        p.feed(f.read())
    return {"title": p.title, "tables": p.tables}


def read_json(path):
    with open(path, encoding="utf-8-sig") as f:
        doc = json.load(f)
    tables = []
    for t in doc["tables"]:
        rows = [[json_text(v) for v in r.values()] for r in t["rows"]]
        tables.append({"name": t["name"], "columns": t["columns"], "rows": rows, "row_count": t["row_count"]})
    return {"title": doc["title"], "tables": tables}


def read_xml(path):
    root = ET.parse(path).getroot()
    tables = []
    for t in root.findall("table"):
        rows = t.findall("row")
        columns = [c.get("name", c.tag) for c in rows[0]] if rows else []
        tables.append({"name": t.get("name"), "columns": columns,
                       "rows": [[c.text or "" for c in r] for r in rows]})
    return {"title": root.get("title"), "tables": tables}


if __name__ == "__main__":
    path = sys.argv[1]
    reader = {"html": read_html, "json": read_json, "xml": read_xml}[path.rsplit(".", 1)[-1]]
    print(json.dumps(reader(path), ensure_ascii=False))
