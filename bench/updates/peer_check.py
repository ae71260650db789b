#!/usr/bin/env python3
"""The peer of the update check, with the standard library only: hashes every
jar of FOLDER, then asks the Modrinth stand-in one mod at a time on one
keep-alive connection: /version_files and /version_files/update with one hash
each, then /projects with the one project.

    peer_check.py FOLDER PORT CA GAME_VERSION LOADER

Prints "<total ms> <hashing ms> <requests> <mods with a project> <updates>".
"""
import hashlib
import http.client
import json
import os
import socket
import ssl
import sys
import time
import urllib.parse

folder, port, ca, game_version, loader = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
HOST = "api.modrinth.com"


class Loopback(http.client.HTTPSConnection):
    """api.modrinth.com, reached at the stand-in's loopback port."""

    def connect(self):
        raw = socket.create_connection(("127.0.0.1", port))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = self._context.wrap_socket(raw, server_hostname=HOST)


start = time.monotonic()
hashes = []
for name in sorted(os.listdir(folder)):
    if not name.endswith(".jar"):
        continue
    digest = hashlib.sha1()
    with open(os.path.join(folder, name), "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    hashes.append(digest.hexdigest())
hashed = time.monotonic()

conn = Loopback(HOST, 443, context=ssl.create_default_context(cafile=ca))
requests = 0


def ask(method, path, body=None):
    global requests
    requests += 1
    data = json.dumps(body).encode() if body is not None else None
    headers = {"Content-Type": "application/json"} if data else {}
    conn.request(method, path, body=data, headers=headers)
    reply = conn.getresponse()
    return json.loads(reply.read() or b"null")


known = updates = 0
for h in hashes:
    version = ask("POST", "/v2/version_files", {"hashes": [h], "algorithm": "sha1"}).get(h)
    newest = ask("POST", "/v2/version_files/update", {"hashes": [h], "algorithm": "sha1", "loaders": [loader],
                                                      "game_versions": [game_version]}).get(h)
    if not version:
        continue
    known += 1
    if newest and newest.get("id") != version.get("id"):
        updates += 1
    ask("GET", "/v2/projects?ids=" + urllib.parse.quote_plus(json.dumps([version["project_id"]])))
end = time.monotonic()
print(f"{(end - start) * 1000:.1f} {(hashed - start) * 1000:.1f} {requests} {known} {updates}")
