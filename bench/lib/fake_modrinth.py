#!/usr/bin/env python3
"""A loopback HTTPS stand-in for api.modrinth.com (and the online-probe sites)
shared by the benchmark scripts. Only the standard library.

  fake_modrinth.py <cert.pem> <key.pem> <log> <delay-ms> [hashes.txt]

Prints its port on the first line once it listens. Every request to
api.modrinth.com waits <delay-ms> before its answer; every request is
appended to <log> as "<host> <method> <target>". Other hosts (the probe
sites) answer 200 at once.

  /v2/search                 16 hits whose project ids come from the query
                             ("<query>-p00" ... "-p15"), so a new query is
                             never in anybody's cache
  /v2/project/<id>/version   one version that fits any game version / loader
  /v2/version_files[/update] POST; the hashes of hashes.txt ("<sha1> <project>"
                             a line) are known, the others are left out
  /v2/projects?ids=[...]     one project with an icon per id
"""
import hashlib
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, LOG, DELAY_MS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
KNOWN = {}
if len(sys.argv) > 5:
    with open(sys.argv[5]) as f:
        for line in f:
            sha1, project = line.split()
            KNOWN[sha1] = project

log_lock = threading.Lock()
log_file = open(LOG, "a", buffering=1)
HITS = 16
GAME = "1.20.1"


def sha1_of(text):
    return hashlib.sha1(text.encode()).hexdigest()


def version_of(project, number, sha1):
    return {"id": f"{project}-v{number}", "project_id": project, "version_number": f"{number}.0.0",
            "name": f"{project} {number}.0.0", "game_versions": [GAME], "loaders": ["fabric", "quilt"],
            "version_type": "release", "dependencies": [],
            "files": [{"primary": True, "filename": f"{project}-{number}.0.0.jar", "size": 1024,
                       "url": f"https://cdn.modrinth.com/data/{project}/{project}-{number}.jar",
                       "hashes": {"sha1": sha1, "sha512": ""}}]}


def search(query):
    q = urllib.parse.parse_qs(query).get("query", [""])[0] or "all"
    hits = [{"project_id": f"{q}-p{i:02d}", "slug": f"{q}-p{i:02d}", "title": f"Bench {q} {i}",
             "description": "bench", "project_type": "mod", "downloads": 1000 - i, "follows": i,
             "categories": ["fabric"], "versions": [GAME], "icon_url": None, "author": "bench",
             "client_side": "required", "server_side": "optional"} for i in range(HITS)]
    return {"hits": hits, "offset": 0, "limit": 20, "total_hits": HITS}


def answer(method, path, query, body):
    if method == "GET" and path == "/v2/search":
        return search(query)
    if method == "GET" and path.startswith("/v2/project/") and path.endswith("/version"):
        project = urllib.parse.unquote(path[len("/v2/project/"):-len("/version")])
        return [version_of(project, 1, sha1_of(project))]
    if method == "POST" and path in ("/v2/version_files", "/v2/version_files/update"):
        asked = json.loads(body or b"{}").get("hashes", [])
        newer = path.endswith("/update")
        return {h: version_of(KNOWN[h], 2 if newer else 1, sha1_of(KNOWN[h] + "-new") if newer else h)
                for h in asked if h in KNOWN}
    if method == "GET" and path == "/v2/projects":
        ids = json.loads(urllib.parse.parse_qs(query).get("ids", ["[]"])[0])
        return [{"id": p, "slug": p, "title": p, "icon_url": f"https://cdn.modrinth.com/data/{p}/icon.png"}
                for p in ids]
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self, send_body):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").split(":")[0]
        with log_lock:
            log_file.write(f"{host} {self.command} {self.path}\n")
        payload = b""
        status = 200
        if host == "api.modrinth.com":
            time.sleep(DELAY_MS / 1000)
            path, _, query = self.path.partition("?")
            value = answer(self.command, path, query, body)
            if value is None:
                status, payload = 404, b'{"error":"not_found"}'
            else:
                payload = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if send_body:
            self.wfile.write(payload)

    def do_GET(self):
        self.handle_any(True)

    def do_POST(self):
        self.handle_any(True)

    def do_HEAD(self):
        self.handle_any(False)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    # The TLS handshake runs on the connection's own thread, not the listener's.
    def finish_request(self, request, client_address):
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    context.set_alpn_protocols(["http/1.1"])
    server = Server(("127.0.0.1", 0), Handler, context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
