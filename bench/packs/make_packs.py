#!/usr/bin/env python3
"""Generates the modpack benchmark's inputs (deterministic):

  make_packs.py download <srv> <out> <files> <port> <hosts...>
      <files> pack files of 1-64 KiB under <srv>/packfiles/, spread over the
      given hosts; <out>/download.mrpack (index with SHA-1 and SHA-512, a few
      overrides) and the peers' lists: curl.cfg, aria.txt (one checksum=sha-512
      per file, addresses with <port>), sha1.txt, sha512.txt
  make_packs.py extract <out> <entries> <mib>
      <out>/extract.mrpack: an index without files and <entries> override
      entries of about <mib> MiB in all, half text that deflates, half random
"""
import hashlib
import json
import os
import random
import sys
import zipfile


def index(name, files):
    return json.dumps({"formatVersion": 1, "game": "minecraft", "versionId": "1", "name": name,
                       "dependencies": {"minecraft": "bench"}, "files": files})


def download(srv, out, count, port, hosts):
    rng = random.Random(0x5eed51)
    os.makedirs(os.path.join(srv, "packfiles"), exist_ok=True)
    files = []
    with open(os.path.join(out, "curl.cfg"), "w") as curl, open(os.path.join(out, "aria.txt"), "w") as aria, \
            open(os.path.join(out, "sha1.txt"), "w") as sha1s, open(os.path.join(out, "sha512.txt"), "w") as sha512s:
        for i in range(count):
            body = rng.randbytes(rng.randint(1024, 64 * 1024))
            name = f"packfiles/f{i:05d}.bin"
            with open(os.path.join(srv, name), "wb") as f:
                f.write(body)
            host = hosts[i % len(hosts)]
            path = f"mods/f{i:05d}.jar" if i % 3 else f"config/c{i:05d}.dat"
            sha1 = hashlib.sha1(body).hexdigest()
            sha512 = hashlib.sha512(body).hexdigest()
            files.append({"path": path, "hashes": {"sha1": sha1, "sha512": sha512},
                          "downloads": [f"https://{host}/{name}"], "fileSize": len(body)})
            curl.write(f'url = "https://{host}/{name}"\noutput = "{path}"\n')
            aria.write(f"https://{host}:{port}/{name}\n  out={path}\n  checksum=sha-512={sha512}\n")
            sha1s.write(f"{sha1}  {path}\n")
            sha512s.write(f"{sha512}  {path}\n")
    with zipfile.ZipFile(os.path.join(out, "download.mrpack"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("modrinth.index.json", index("下载基准", files))
        z.writestr("overrides/options.txt", "lang:zh_cn\n")
        z.writestr("overrides/config/bench.toml", "bench = true\n")


def extract(out, count, mib):
    rng = random.Random(0xe7ac7)
    average = mib * 1024 * 1024 // count
    words = [b"block", b"entity", b"render", b"chunk", b"biome", b"= true\n", b"= 0.75\n", b"[section]\n"]
    with zipfile.ZipFile(os.path.join(out, "extract.mrpack"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("modrinth.index.json", index("解压基准", []))
        for i in range(count):
            size = rng.randint(average // 2, average * 3 // 2)
            if i % 2:
                body = rng.randbytes(size)
                name = f"overrides/resourcepacks/pack{i // 500}/assets/a{i:05d}.png"
            else:
                parts = []
                length = 0
                while length < size:
                    word = rng.choice(words)
                    parts.append(word)
                    length += len(word)
                body = b"".join(parts)[:size]
                name = f"overrides/config/mod{i // 200}/c{i:05d}.toml"
            z.writestr(name, body)


def main():
    if sys.argv[1] == "download":
        download(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6:])
    elif sys.argv[1] == "extract":
        extract(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
