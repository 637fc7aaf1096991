#!/usr/bin/env python3
"""Builds a ZIP archive for the tests.

Usage: make_zip.py OUT.zip MEMBERS.json

MEMBERS is a list of {"name": text, then one of "text": text, "file": path to copy, "zeros": byte count,
"symlink": target, "folder": true; optional "mode": permission bits, with a file type or a regular file; optional
"repeat": n (names are formatted with the index, e.g. "f{}.txt")}.
"""
import io
import json
import sys
import zipfile

members = json.load(open(sys.argv[2], encoding="utf-8"))
buffer = io.BytesIO()  # many small members: far faster built in memory
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
    for member in members:
        for index in range(member.get("repeat", 1)):
            name = member["name"].format(index) if "repeat" in member else member["name"]
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            if "symlink" in member:
                info.create_system = 3
                info.external_attr = (0o120777 << 16)
                archive.writestr(info, member["symlink"])
                continue
            if member.get("folder"):
                info.create_system = 3
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            if "mode" in member:
                info.create_system = 3
                mode = member["mode"]
                if not mode & 0o170000:  # no file type given: a regular file
                    mode |= 0o100000
                info.external_attr = mode << 16
            if "file" in member:
                with open(member["file"], "rb") as source:
                    data = source.read()
            elif "zeros" in member:
                data = b"\0" * member["zeros"]
            else:
                data = member.get("text", "").encode("utf-8")
            archive.writestr(info, data)
with open(sys.argv[1], "wb") as out:
    out.write(buffer.getvalue())
