#!/usr/bin/env python3
"""The peer of the version-resolution benchmark: the same steps as the
launcher (find the record file with its path checks, read it with the size
limit, parse, follow inheritsFrom, merge, apply patches by priority, evaluate
rules, resolve libraries with confined paths) in plain Python, standard
library only (json, re).

    peer_resolve.py <root> <id> <N>

Prints the resolved library list once on stdout and, on stderr,
"<total ms> <parse ms>": N whole resolutions, and N reads and parses of the
chain's record files alone.
"""
import json
import os
import re
import stat
import sys
import time

MAX_BYTES = 16 * 1024 * 1024
MACHINE = {"name": "linux", "arch": "x86_64", "version": os.uname().release}


class Failure(Exception):
    pass


def is_valid_version_id(text):
    if not text.strip() or len(text.encode()) > 180 or text in (".", ".."):
        return False
    return not any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in '/\\:<>"|?*' for c in text)


def confine(base, rel):
    if not rel or any(c in rel for c in "\\:\0"):
        raise Failure("只允许工作目录内的相对路径。")
    if rel.startswith("/"):
        raise Failure("路径不能跳出工作目录。")
    names = []
    for i, name in enumerate(rel.split("/")):
        if name == ".." or (name == "." and i == 0):
            raise Failure("路径不能跳出工作目录。")
        if name and name != ".":
            names.append(name)
    real_base = os.path.realpath(base)
    current = real_base
    for name in names:
        current = os.path.join(current, name)
        try:
            own = os.lstat(current)
        except OSError:
            continue
        if stat.S_ISLNK(own.st_mode):
            raise Failure("自动化不允许跟随符号链接。")
        resolved = os.path.realpath(current)
        if resolved != real_base and not resolved.startswith(real_base + "/"):
            raise Failure("路径超出工作目录。")
    return current


def read_record(path):
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size > MAX_BYTES:
                return "too_large", None
            data = f.read(MAX_BYTES + 1)
    except FileNotFoundError:
        return "missing", None
    if len(data) > MAX_BYTES:
        return "too_large", None
    return "content", data


def parse_record(data):
    try:
        return json.loads(data)
    except (ValueError, RecursionError):
        raise Failure("版本元数据损坏")


def looks_like_record(value):
    return isinstance(value, dict) and (isinstance(value.get("mainClass"), str) or
                                        isinstance(value.get("libraries"), list) or
                                        isinstance(value.get("patches"), list))


def version_file_path(root, version_id, ext):
    if not is_valid_version_id(version_id):
        raise Failure("版本 ID 不合法。")
    expected = confine(root, "versions/%s/%s.%s" % (version_id, version_id, ext))
    try:
        if stat.S_ISREG(os.lstat(expected).st_mode):
            return expected
    except OSError:
        pass
    folder = confine(root, "versions/%s" % version_id)
    try:
        if not stat.S_ISDIR(os.lstat(folder).st_mode):
            return expected
    except OSError:
        return expected
    found = None
    with os.scandir(folder) as entries:
        for examined, entry in enumerate(entries):
            if examined >= 257:
                break
            if not entry.is_file(follow_symlinks=False) or not entry.name.endswith("." + ext):
                continue
            candidate = confine(root, "versions/%s/%s" % (version_id, entry.name))
            if ext == "json":
                kind, data = read_record(candidate)
                if kind != "content":
                    continue
                try:
                    if not looks_like_record(json.loads(data)):
                        continue
                except ValueError:
                    continue
            if found:
                raise Failure("版本「%s」有多个 %s 文件，无法确定核心文件，请在原启动器补全版本信息。" % (version_id, ext))
            found = candidate
    return found or expected


def pattern_finds(pattern, text):
    try:
        return re.search(pattern, text) is not None
    except re.error:
        return False


def rule_matches(rule):
    if not isinstance(rule, dict):
        return True
    matches = True
    os_ = rule.get("os")
    if isinstance(os_, dict):
        if isinstance(os_.get("name"), str):
            matches = os_["name"] == MACHINE["name"] and matches
        if isinstance(os_.get("arch"), str):
            matches = pattern_finds(os_["arch"], MACHINE["arch"]) and matches
        if isinstance(os_.get("version"), str):
            matches = pattern_finds(os_["version"], os.uname().release) and matches
    features = rule.get("features")
    if isinstance(features, dict):
        matches = all(v is False for v in features.values()) and matches
    return matches


def rules_allow(entry):
    if not isinstance(entry, dict) or not isinstance(entry.get("rules"), list):
        return True
    allowed = False
    for rule in entry["rules"]:
        if rule_matches(rule):
            allowed = isinstance(rule, dict) and rule.get("action") == "allow"
    return allowed


def library_key(library):
    name = library.get("name") if isinstance(library, dict) else None
    parts = name.split(":") if isinstance(name, str) else []
    parts += [""] * (4 - len(parts))
    return "%s:%s:%s" % (parts[0], parts[1], parts[3])


def merge(base, child, is_patch):
    if not isinstance(child, dict):
        raise Failure("版本结构无效")
    merged = list(base.get("libraries")) if isinstance(base.get("libraries"), list) else []
    keys = [library_key(l) for l in merged]
    for library in child.get("libraries") if isinstance(child.get("libraries"), list) else []:
        if not rules_allow(library):
            continue
        key = library_key(library)
        kept = [(k, l) for k, l in zip(keys, merged) if k != key]
        keys = [k for k, _ in kept] + [key]
        merged = [l for _, l in kept] + [library]
    for key, value in child.items():
        if value is None or key in ("libraries", "patches"):
            continue
        if is_patch and key in ("id", "jar", "inheritsFrom"):
            continue
        if key == "arguments":
            if not isinstance(base.get("arguments"), dict):
                base["arguments"] = {}
            for name in ("jvm", "game"):
                joined = list(base["arguments"].get(name)) if isinstance(base["arguments"].get(name), list) else []
                if isinstance(value, dict) and isinstance(value.get(name), list):
                    joined += value[name]
                base["arguments"][name] = joined
        else:
            base[key] = value
    base["libraries"] = merged


def priority(patch):
    value = patch.get("priority") if isinstance(patch, dict) else None
    if isinstance(value, int) and not isinstance(value, bool) and -2**63 <= value < 2**63:
        return value
    return 0


def resolve(root, version_id, depth=0):
    if depth > 8:
        raise Failure("版本继承层数过多。")
    path = version_file_path(root, version_id, "json")
    kind, data = read_record(path)
    if kind == "missing":
        raise Failure("缺少版本 %s 的元数据。请在原启动器补全。" % version_id)
    if kind == "too_large":
        raise Failure("版本元数据过大。")
    record = parse_record(data)
    base, jar = {}, version_id
    if isinstance(record, dict) and isinstance(record.get("inheritsFrom"), str):
        base, jar = resolve(root, record["inheritsFrom"], depth + 1)
    merge(base, record, False)
    if isinstance(record.get("patches"), list):
        patches = record["patches"]
        if len(patches) > 64:
            raise Failure("版本补丁数量过多。")
        for patch in sorted(patches, key=priority):
            if isinstance(patch, dict) and (isinstance(patch.get("patches"), list) or
                                            isinstance(patch.get("inheritsFrom"), str)):
                raise Failure("这个整合包使用嵌套补丁，请先在原启动器导出完整版本。")
            merge(base, patch, True)
    base["id"] = version_id
    jar = record["jar"] if isinstance(record.get("jar"), str) else jar
    if not is_valid_version_id(jar):
        raise Failure("版本的核心 JAR 标识不合法。")
    return base, jar


def coordinate_path(name):
    parts = name.split(":")
    if len(parts) not in (3, 4) or any(not p or "/" in p or "\\" in p for p in parts):
        raise Failure("依赖坐标错误。")
    path = "%s/%s/%s/%s-%s" % (parts[0].replace(".", "/"), parts[1], parts[2], parts[1], parts[2])
    if len(parts) == 4:
        path += "-" + parts[3]
    return path + ".jar"


def resolve_libraries(root, record):
    libraries = record.get("libraries")
    if not isinstance(libraries, list):
        raise Failure("版本缺少依赖列表")
    downloads, classpath, natives = [], [], []
    for library in libraries:
        if not rules_allow(library):
            continue
        d = library.get("downloads") if isinstance(library, dict) else None
        a = d.get("artifact") if isinstance(d, dict) else None
        if isinstance(a, dict) and isinstance(a.get("path"), str):
            dest = confine(root, "libraries/" + a["path"])
            classpath.append(dest)
            if not isinstance(a.get("url"), str):
                raise Failure("依赖地址缺失")
            downloads.append((a["url"], dest, a.get("sha1") if isinstance(a.get("sha1"), str) else None))
        elif isinstance(library.get("name"), str) and "downloads" not in library:
            rel = coordinate_path(library["name"])
            dest = confine(root, "libraries/" + rel)
            classpath.append(dest)
            base = library["url"] if isinstance(library.get("url"), str) else "https://libraries.minecraft.net"
            downloads.append((base.rstrip("/") + "/" + rel, dest, None))
        n = library.get("natives")
        classifier = n.get(MACHINE["name"]) if isinstance(n, dict) else None
        if isinstance(classifier, str):
            classifier = classifier.replace("${arch}", "64")
            c = d.get("classifiers") if isinstance(d, dict) else None
            entry = c.get(classifier) if isinstance(c, dict) else None
            if isinstance(entry, dict) and isinstance(entry.get("path"), str):
                dest = confine(root, "libraries/" + entry["path"])
                natives.append(dest)
                if not isinstance(entry.get("url"), str):
                    raise Failure("原生依赖地址缺失")
                downloads.append((entry["url"], dest, entry.get("sha1") if isinstance(entry.get("sha1"), str) else None))
    return downloads, classpath, natives


def main():
    root, version_id, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    start = time.perf_counter()
    for _ in range(count):
        resolved, _jar = resolve(root, version_id)
        result = resolve_libraries(root, resolved)
    total = time.perf_counter() - start

    files = []
    current = version_id
    while current:
        files.append(version_file_path(root, current, "json"))
        current = parse_record(read_record(files[-1])[1]).get("inheritsFrom")
    start = time.perf_counter()
    for _ in range(count):
        for path in files:
            parse_record(read_record(path)[1])
    parse = time.perf_counter() - start

    real_root = os.path.realpath(root) + "/"
    downloads, classpath, natives = result
    out = []
    for url, dest, sha1 in downloads:
        out.append("D %s %s %s" % (url, dest[len(real_root):], sha1 or "-"))
    out += ["C " + p[len(real_root):] for p in classpath]
    out += ["N " + p[len(real_root):] for p in natives]
    sys.stdout.write("\n".join(out) + "\n")
    sys.stderr.write("%.3f %.3f\n" % (total * 1000, parse * 1000))


if __name__ == "__main__":
    main()
