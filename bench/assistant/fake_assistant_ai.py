#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the AI service, api.modrinth.com and the
online-probe sites, for the assistant benchmark. Only the standard library.

  fake_assistant_ai.py <cert.pem> <key.pem> <bodies-log> <ai-host>

Prints its port on the first line once it listens, then answers at once:

  <ai-host> POST /v1/chat/completions
      a conversation of five requests: four rounds of tool calls
      (list_files, read_file of bench-notes.txt, search_modrinth,
      list_files), then a plan of eight actions. The round is the number
      of replies with tool calls the conversation already carries.
      Every body is appended to <bodies-log>, one line each.
  api.modrinth.com GET /v2/search   eight hits
  anything else                     200, an empty body
"""
import json
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, LOG, AI_HOST = sys.argv[1:5]
log_lock = threading.Lock()
log_file = open(LOG, "ab", buffering=0)

TOOL_ROUNDS = [
    ("list_files", {}),
    ("read_file", {"path": "bench-notes.txt"}),
    ("search_modrinth", {"query": "sodium", "kind": "mods"}),
    ("list_files", {}),
]

PLAN = {
    "message": "已准备好：安装新实例、调整基准实例1并打开相关页面。",
    "actions": [
        {"kind": "install", "name": "基准新实例", "version": "1.20.1", "loader": "fabric"},
        {"kind": "memory", "instance_id": "bench-1", "memory_mb": 6144},
        {"kind": "rename", "instance_id": "bench-1", "name": "基准生存服"},
        {"kind": "install_content", "instance_id": "bench-1", "content_kind": "mods", "name": "sodium"},
        {"kind": "open_folder", "instance_id": "bench-1"},
        {"kind": "diagnose_mods", "instance_id": "bench-1"},
        {"kind": "open_cloud"},
        {"kind": "launch", "instance_id": "bench-1"},
    ],
}


def chat_answer(message):
    return {"id": "bench-chat", "object": "chat.completion",
            "choices": [{"index": 0, "finish_reason": "stop", "message": message}]}


def completion(body):
    request = json.loads(body)
    rounds = sum(1 for m in request.get("messages", []) if m.get("role") == "assistant" and m.get("tool_calls"))
    if rounds < len(TOOL_ROUNDS):
        name, arguments = TOOL_ROUNDS[rounds]
        call = {"id": f"call_{rounds + 1}", "type": "function",
                "function": {"name": name, "arguments": json.dumps(arguments)}}
        return chat_answer({"role": "assistant", "content": None, "tool_calls": [call]})
    return chat_answer({"role": "assistant", "content": json.dumps(PLAN, ensure_ascii=False)})


def search():
    hits = [{"project_id": f"p{i}", "slug": f"bench-{i}", "title": f"Bench {i}", "description": "bench",
             "project_type": "mod", "downloads": 1000 - i, "follows": i, "categories": ["fabric"],
             "versions": ["1.20.1"], "icon_url": None, "author": "bench"} for i in range(8)]
    return {"hits": hits, "offset": 0, "limit": 8, "total_hits": 8}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # The head and the body go out as two writes: without this, Nagle's
        # algorithm holds the body until the client's delayed ACK.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def reply(self, status, payload):
        data = b"" if payload is None else json.dumps(payload, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        if host == "api.modrinth.com" and self.path.startswith("/v2/search"):
            self.reply(200, search())
        else:
            self.reply(200, None)

    def do_HEAD(self):
        self.reply(200, None)

    def do_POST(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if host == AI_HOST and self.path == "/v1/chat/completions":
            with log_lock:
                log_file.write(body.replace(b"\n", b" ") + b"\n")
            self.reply(200, completion(body))
        else:
            self.reply(404, {"error": "unknown"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
