#!/usr/bin/env python3
"""Writes COUNT Fabric mod jars of 50 KiB to 2 MiB (sizes spread evenly, seeded)
into FOLDER, each its own project, and prints "<sha1> <project id>" a line.

    make_jars.py FOLDER [COUNT]
"""
import hashlib
import json
import os
import random
import sys
import zipfile

folder = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 230
os.makedirs(folder, exist_ok=True)
rng = random.Random(0x5eed38)
for i in range(count):
    project = f"proj{i:03d}"
    path = os.path.join(folder, f"bench-mod-{i:03d}.jar")
    target = rng.randint(50 * 1024, 2 * 1024 * 1024)
    meta = json.dumps({"schemaVersion": 1, "id": f"benchmod{i:03d}", "version": "1.0.0", "name": f"Bench Mod {i}",
                       "depends": {"fabricloader": ">=0.15", "minecraft": "1.20.1"}})
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as jar:
        jar.writestr("fabric.mod.json", meta)
        # Incompressible payload; the archive's own records are a few hundred bytes.
        jar.writestr(f"bench/mod{i:03d}/Payload.class", rng.randbytes(max(0, target - 512)))
    with open(path, "rb") as f:
        print(hashlib.sha1(f.read()).hexdigest(), project)
