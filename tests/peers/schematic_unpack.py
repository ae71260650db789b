"""Unpacks a gzip file with Python's gzip module, an independent reader.

    python3 schematic_unpack.py <file.schem> <out>
"""
import gzip
import sys

with gzip.open(sys.argv[1], "rb") as packed, open(sys.argv[2], "wb") as out:
    out.write(packed.read())
