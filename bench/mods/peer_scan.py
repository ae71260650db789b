#!/usr/bin/env python3
"""The peer of the mod-scan benchmark: reads the same entries and fields as
the launcher's scan with the standard library's zipfile and json, then prints
the same listing. Times REPEAT passes after one warm-up pass.

    peer_scan.py MODS_FOLDER REPEAT   (listing on stdout, best ms on stderr)
"""
import json
import os
import stat
import sys
import time
import zipfile

JSON_ENTRIES = (("fabric.mod.json", "fabric"), ("quilt.mod.json", "quilt"), ("mcmod.info", "legacy"))
TOML_ENTRIES = ("META-INF/mods.toml", "META-INF/neoforge.mods.toml")
LIMIT = 131072


def read_text(jar, name):
    try:
        info = jar.getinfo(name)
    except KeyError:
        return None
    if info.file_size > LIMIT:
        return None
    try:
        return jar.read(info)[:LIMIT + 1].decode("utf-8")
    except Exception:
        return None


def examine(value, mod):
    if not isinstance(value, dict):
        return
    if isinstance(value.get("id"), str):
        mod["ids"].append(value["id"])
    elif isinstance(value.get("modid"), str):
        mod["ids"].append(value["modid"])
    if isinstance(value.get("name"), str):
        mod["names"].append(value["name"])
    elif isinstance(value.get("metadata"), dict) and isinstance(value["metadata"].get("name"), str):
        mod["names"].append(value["metadata"]["name"])
    if isinstance(value.get("version"), str):
        mod["version"] = value["version"][:100]


def read_jar(path, mod):
    try:
        jar = zipfile.ZipFile(path)
    except Exception:
        return
    with jar:
        for name, kind in JSON_ENTRIES:
            text = read_text(jar, name)
            if text is None:
                continue
            try:
                root = json.loads(text)
            except ValueError:
                continue
            if kind == "fabric":
                examine(root, mod)
            elif kind == "quilt":
                examine(root.get("quilt_loader") if isinstance(root, dict) else None, mod)
            elif isinstance(root, list):
                for element in root:
                    examine(element, mod)
        for name in TOML_ENTRIES:
            text = read_text(jar, name)
            if text is None:
                continue
            for line in text.split("\n"):
                line = line.rstrip("\r").strip()
                if "=" not in line:
                    continue
                key, value = line.split("=", 1)
                key = key.strip()
                value = value.strip().strip("\"'")[:120]
                if key == "modId":
                    mod["ids"].append(value)
                elif key == "displayName":
                    mod["names"].append(value)


def scan(folder):
    mods = []
    with os.scandir(folder) as entries:
        for seen, entry in enumerate(entries):
            if seen >= 1024:
                break
            name = entry.name
            if not (name.endswith(".jar") or name.endswith(".jar.disabled")):
                continue
            own = os.lstat(entry.path)
            if stat.S_ISDIR(own.st_mode) or stat.S_ISLNK(own.st_mode) or own.st_size > 536870912:
                continue
            mod = {"file": name, "ids": [], "names": [], "enabled": not name.endswith(".disabled"), "version": ""}
            if stat.S_ISREG(own.st_mode):
                read_jar(entry.path, mod)
            mods.append(mod)
    mods.sort(key=lambda m: m["file"].encode("utf-8"))
    return mods


def main():
    folder, repeat = sys.argv[1], int(sys.argv[2])
    scan(folder)
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        mods = scan(folder)
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    for m in mods:
        print("\t".join([m["file"], "1" if m["enabled"] else "0", ",".join(m["ids"]), ",".join(m["names"]),
                         m["version"]]))
    print(f"{best:.2f}", file=sys.stderr)


if __name__ == "__main__":
    main()
