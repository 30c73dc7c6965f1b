#!/usr/bin/env python3
"""Reads ZIP packages with Python's zipfile and xml.etree, apart from our own
ZIP reader: per file, the text of every entry as UTF-8 with each invalid
sequence read as U+FFFD, and the strings of a workbook's shared string table
(the runs of each <si> joined, its phonetic readings left out). Prints one JSON object per file, as a list."""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET


def local(tag):
    return tag.rsplit("}", 1)[-1]


def string_text(si):
    # The string's own text and its runs' text; a phonetic reading (rPh) has
    # runs of its own, which are no text of the string.
    parts = []
    for child in si:
        if local(child.tag) == "t":
            parts.append(child.text or "")
        elif local(child.tag) == "r":
            parts.extend(t.text or "" for t in child if local(t.tag) == "t")
    return "".join(parts)


def shared_strings(data):
    root = ET.fromstring(data)
    return [string_text(si) for si in root.iter() if local(si.tag) == "si"]


def read(path):
    with zipfile.ZipFile(path) as z:
        entries = {name: z.read(name) for name in z.namelist()}
    shared = entries.get("xl/sharedStrings.xml")
    return {
        "entries": {name: data.decode("utf-8", errors="replace") for name, data in entries.items()},
        "shared": shared_strings(shared) if shared is not None else None,
    }


print(json.dumps([read(path) for path in sys.argv[1:]]))
