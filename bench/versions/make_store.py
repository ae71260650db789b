#!/usr/bin/env python3
"""Writes a version store of real sizes for the version-resolution benchmark:
a vanilla record (~150 libraries, a fifth of them with rules, some with native
archives, ~60 KB), a loader record inheriting from it, and a modpack record
inheriting from the loader with 64 patches. Deterministic: same store every run.

    make_store.py <root>
"""
import json
import os
import sys

VANILLA = "1.20.1"
LOADER = "fabric-loader-0.15.11-1.20.1"
PACK = "bench-pack"


def sha1_for(i):
    return ("%08x" % (i * 2654435761 % (1 << 32))) * 5


def artifact(path, i):
    return {"path": path, "sha1": sha1_for(i), "size": 1000 + i * 37,
            "url": "https://libraries.minecraft.net/" + path}


def vanilla_record():
    libraries = []
    groups = ["com.mojang", "org.lwjgl", "io.netty", "com.google.guava", "org.apache.logging.log4j",
              "it.unimi.dsi", "net.java.dev.jna", "org.slf4j", "com.github.oshi", "commons-io"]
    for i in range(150):
        group = groups[i % len(groups)]
        artifact_id = "lib%03d" % i
        version = "%d.%d.%d" % (1 + i % 4, i % 10, i % 7)
        path = "%s/%s/%s/%s-%s.jar" % (group.replace(".", "/"), artifact_id, version, artifact_id, version)
        library = {"downloads": {"artifact": artifact(path, i)}, "name": "%s:%s:%s" % (group, artifact_id, version)}
        if i % 5 == 0:  # a fifth carry rules
            name = ["linux", "windows", "osx"][i // 5 % 3]
            rules = [{"action": "allow", "os": {"name": name}}]
            if i % 15 == 0:
                rules = [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}]
            library["rules"] = rules
        if i % 25 == 3:  # some old-style native archives
            classifiers = {}
            for system in ("linux", "windows", "osx"):
                native_path = path.replace(".jar", "-natives-%s.jar" % system)
                classifiers["natives-%s" % system] = artifact(native_path, i + 1000)
            library["downloads"]["classifiers"] = classifiers
            library["natives"] = {"linux": "natives-linux", "windows": "natives-windows", "osx": "natives-osx"}
        libraries.append(library)
    game = ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
            "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
            "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
            {"rules": [{"action": "allow", "features": {"is_demo_user": True}}], "value": "--demo"},
            {"rules": [{"action": "allow", "features": {"has_custom_resolution": True}}],
             "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}]
    jvm = [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
           {"rules": [{"action": "allow", "os": {"name": "windows"}}],
            "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
           {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
           "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
    return {
        "arguments": {"game": game, "jvm": jvm},
        "assetIndex": {"id": "5", "sha1": sha1_for(9999), "size": 413100, "totalSize": 619460108,
                       "url": "https://piston-meta.mojang.com/v1/packages/%s/5.json" % sha1_for(9999)},
        "assets": "5",
        "complianceLevel": 1,
        "downloads": {
            "client": {"sha1": sha1_for(1), "size": 23028853,
                       "url": "https://piston-data.mojang.com/v1/objects/%s/client.jar" % sha1_for(1)},
            "server": {"sha1": sha1_for(2), "size": 51627615,
                       "url": "https://piston-data.mojang.com/v1/objects/%s/server.jar" % sha1_for(2)}},
        "id": VANILLA,
        "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
        "libraries": libraries,
        "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                               "file": {"id": "client-1.12.xml", "sha1": sha1_for(3), "size": 888,
                                        "url": "https://piston-data.mojang.com/v1/objects/%s/client-1.12.xml" % sha1_for(3)},
                               "type": "log4j2-xml"}},
        "mainClass": "net.minecraft.client.main.Main",
        "minimumLauncherVersion": 21,
        "releaseTime": "2023-06-12T13:25:51+00:00",
        "time": "2023-06-12T13:25:51+00:00",
        "type": "release",
    }


def loader_record():
    libraries = [{"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.fabricmc.net/"},
                 {"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/"}]
    for i in range(8):
        libraries.append({"name": "org.ow2.asm:asm-part%d:9.6" % i, "url": "https://maven.fabricmc.net/"})
    # Replaces a vanilla library (same group and artifact, newer version).
    libraries.append({"name": "com.mojang:lib000:9.9.9", "url": "https://maven.fabricmc.net/"})
    return {"arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
            "id": LOADER, "inheritsFrom": VANILLA, "libraries": libraries,
            "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
            "releaseTime": "2024-05-06T20:41:25+0000", "time": "2024-05-06T20:41:25+0000", "type": "release"}


def pack_record():
    patches = []
    for i in range(64):
        patch = {"id": "patch-%02d" % i, "version": "1.%d" % i, "priority": (i * 7919) % 97 - 48,
                 "libraries": [{"name": "org.pack:extra%02d:1.%d" % (i, i), "url": "https://repo1.maven.org/maven2/"}]}
        if i % 8 == 0:
            patch["arguments"] = {"game": ["--pack-option-%d" % i]}
        patches.append(patch)
    return {"id": PACK, "inheritsFrom": LOADER, "patches": patches}


def write(root, version_id, record):
    folder = os.path.join(root, "versions", version_id)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, version_id + ".json"), "w", encoding="utf-8") as out:
        json.dump(record, out, indent=1)


def main():
    root = sys.argv[1]
    write(root, VANILLA, vanilla_record())
    write(root, LOADER, loader_record())
    write(root, PACK, pack_record())
    print(PACK)


if __name__ == "__main__":
    main()
