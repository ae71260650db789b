"""Checks an exported archive with Python's zipfile, an independent reader.

    python3 zip_check.py <archive>

Prints one JSON object: the entry count, zipfile's testzip() answer (the
first entry whose CRC fails, or null), the first names, and the first
entries that break the export's fixed properties: deflated, dated
1980-01-01 00:00:00, made by Unix with mode 0o100644, the UTF-8 flag exactly on
non-ASCII names, and a ZIP64 field in the local header.
"""
import json
import struct
import sys
import zipfile


def local_has_zip64(f, offset):
    f.seek(offset)
    head = f.read(30)
    if head[:4] != b"PK\x03\x04":
        return False
    name_len, extra_len = struct.unpack("<HH", head[26:30])
    f.seek(offset + 30 + name_len)
    extra = f.read(extra_len)
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[at:at + 4])
        if tag == 0x0001:
            return True
        at += 4 + size
    return False


def main(path):
    violations = []
    with zipfile.ZipFile(path) as archive, open(path, "rb") as f:
        infos = archive.infolist()
        for info in infos:
            problems = []
            if info.compress_type != zipfile.ZIP_DEFLATED:
                problems.append("method")
            if info.date_time != (1980, 1, 1, 0, 0, 0):
                problems.append("date_time")
            if info.create_system != 3:
                problems.append("create_system")
            if info.external_attr >> 16 != 0o100644:
                problems.append("mode")
            if bool(info.flag_bits & 0x800) != (not info.filename.isascii()):
                problems.append("utf8 flag")
            if not local_has_zip64(f, info.header_offset):
                problems.append("local zip64")
            if problems and len(violations) < 5:
                violations.append({"name": info.filename, "problems": problems})
        bad = archive.testzip()
    print(json.dumps({"count": len(infos), "testzip": bad, "names": [i.filename for i in infos[:20]],
                      "sizes": [i.file_size for i in infos[:20]], "violations": violations}))


if __name__ == "__main__":
    main(sys.argv[1])
