#!/usr/bin/env python3
"""Writes COUNT mod jars of a few hundred KiB into FOLDER with mixed metadata:
Fabric, Quilt, Forge (META-INF/mods.toml), NeoForge and legacy mcmod.info, each
beside a realistic number of class entries.

    make_jars.py FOLDER [COUNT]
"""
import json
import os
import random
import sys
import zipfile


def metadata(i):
    kind = i % 5
    mod_id = f"mod{i:04d}"
    if kind == 0:
        return {"fabric.mod.json": json.dumps({"schemaVersion": 1, "id": mod_id, "version": f"1.{i}.0",
                                               "name": f"Fabric Mod {i}", "depends": {"fabricloader": ">=0.15"}})}
    if kind == 1:
        return {"quilt.mod.json": json.dumps({"schema_version": 1, "quilt_loader": {
            "id": mod_id, "version": f"2.{i}", "metadata": {"name": f"Quilt Mod {i}"}}})}
    if kind == 2:
        return {"META-INF/mods.toml": f'modLoader="javafml"\nloaderVersion="[47,)"\n[[mods]]\nmodId="{mod_id}"\n'
                                      f'version="3.{i}"\ndisplayName="Forge Mod {i}"\n'
                                      f'[[dependencies.{mod_id}]]\n    modId="forge"\n    mandatory=true\n'}
    if kind == 3:
        return {"META-INF/neoforge.mods.toml": f'[[mods]]\nmodId = "{mod_id}"\ndisplayName = \'Neo Mod {i}\'\n',
                "fabric.mod.json": json.dumps({"id": mod_id + "_fabric", "version": f"4.{i}"})}
    return {"mcmod.info": json.dumps([{"modid": mod_id, "name": f"Legacy Mod {i}", "version": f"5.{i}"},
                                      {"modid": mod_id + "core", "version": f"5.{i}.1"}])}


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    for i in range(count):
        with zipfile.ZipFile(os.path.join(folder, f"mod-{i:04d}.jar"), "w", zipfile.ZIP_DEFLATED) as jar:
            jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
            for name, text in metadata(i).items():
                jar.writestr(name, text)
            # 40-120 classes, 200-400 KiB in all, half of it compressible.
            classes = rng.randint(40, 120)
            size = rng.randint(200, 400) * 1024 // classes
            for c in range(classes):
                body = rng.randbytes(size // 2) + bytes(size - size // 2)
                jar.writestr(f"com/example/mod{i}/C{c}.class", body)
    print(count)


if __name__ == "__main__":
    main()
