#!/usr/bin/env python3
"""Writes a .minecraft folder of about 100,000 files and 2 GiB for the import
benchmark: asset objects of 1-64 KiB, libraries, a 20 MiB core JAR, saves with
region files of 1-8 MiB and mods. The same tree for one seed.

    make_tree.py <folder> [scale]   (scale 1.0 = the full tree)
"""
import json
import math
import os
import random
import sys

root = sys.argv[1]
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
rng = random.Random(50)
# One random block, sliced at random offsets: writing is the cost, not making bytes.
pool = os.urandom(16 << 20)


def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(left, 8 << 20)
            start = rng.randrange(0, len(pool) - n + 1)
            out.write(pool[start:start + n])
            left -= n


def log_uniform(low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


KiB, MiB = 1024, 1024 * 1024
count = lambda n: max(1, int(n * scale))

objects = {}
for i in range(count(99_000)):
    digest = "%040x" % rng.getrandbits(160)
    size = log_uniform(1 * KiB, 64 * KiB)
    write(os.path.join(root, "assets", "objects", digest[:2], digest), size)
    objects["a/%d" % i] = {"hash": digest, "size": size}
os.makedirs(os.path.join(root, "assets", "indexes"), exist_ok=True)
with open(os.path.join(root, "assets", "indexes", "17.json"), "w") as out:
    json.dump({"objects": objects}, out)

libraries = []
for i in range(count(250)):
    name = "org/example/lib%d/1.0/lib%d-1.0.jar" % (i, i)
    write(os.path.join(root, "libraries", name), log_uniform(20 * KiB, 3 * MiB))
    libraries.append({"name": "org.example:lib%d:1.0" % i})

version = os.path.join(root, "versions", "1.21.1")
os.makedirs(version, exist_ok=True)
with open(os.path.join(version, "1.21.1.json"), "w") as out:
    json.dump({"id": "1.21.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
               "assetIndex": {"id": "17"}, "libraries": libraries}, out)
write(os.path.join(version, "1.21.1.jar"), 20 * MiB)

for world in range(2):
    base = os.path.join(root, "saves", "World %d" % world)
    write(os.path.join(base, "level.dat"), 4 * KiB)
    write(os.path.join(base, "session.lock"), 3)
    for i in range(count(40)):
        write(os.path.join(base, "region", "r.%d.0.mca" % i), log_uniform(1 * MiB, 8 * MiB))

for i in range(count(100)):
    write(os.path.join(root, "mods", "mod%d.jar" % i), log_uniform(10 * KiB, 2 * MiB))
write(os.path.join(root, "options.txt"), 3 * KiB)
write(os.path.join(root, "servers.dat"), 200)
