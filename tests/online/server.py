#!/usr/bin/env python3
"""A stand-in for the game's server on the loopback interface, for the tests only.

Serves the /v1/ endpoints over plain HTTP and over HTTPS (with the certificate it is given) on free
ports, prints them as one JSON line, and ends when its standard input closes. Besides the
endpoints, control paths under /_ let a test queue canned replies, set the update and read back
every request it got.
"""
import base64
import datetime
import json
import os
import random
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
lock = threading.Lock()
state = {}


def reset():
    state.clear()
    state.update(log=[], next=[], players={}, backups={}, names={}, update=None, files={})


reset()


def code(n):
    return "".join(random.choice(ALPHABET) for _ in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", ctype="application/json", reason=None, headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status, reason)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def player(self):
        auth = self.headers.get("Authorization") or ""
        parts = auth.split(" ")
        if len(parts) == 3 and parts[0] == "Vtry" and state["players"].get(parts[1]) == parts[2]:
            return parts[1]
        return None

    def handle_any(self, method):
        data = self.body()
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/_"):
            return self.control(method, url, data)
        with lock:
            state["log"].append({"method": method, "path": self.path,
                                 "headers": {k: v for k, v in self.headers.items()},
                                 "body": base64.b64encode(data).decode()})
            canned = state["next"].pop(0) if state["next"] else None
        if canned:
            return self.canned(canned)
        return self.endpoint(method, url, data)

    def canned(self, c):
        if c.get("stall"):
            time.sleep(c["stall"])
        body = base64.b64decode(c.get("body64", "")) if "body64" in c else c.get("body", "")
        if c.get("cut"):
            # Promises more than it sends, then hangs up.
            raw = body.encode() if isinstance(body, str) else body
            self.send_response(c.get("status", 200))
            self.send_header("Content-Length", str(len(raw) + 1000))
            self.end_headers()
            self.wfile.write(raw)
            self.wfile.flush()
            self.close_connection = True
            return
        self.reply(c.get("status", 200), body, c.get("type", "application/json"), c.get("reason"),
                   c.get("headers", []))

    def control(self, method, url, data):
        with lock:
            if url.path == "/_reset":
                reset()
            elif url.path == "/_next":
                state["next"].append(json.loads(data))
            elif url.path == "/_update":
                state["update"] = data
            elif url.path.startswith("/_file/"):
                state["files"][urllib.parse.unquote(url.path[len("/_file/"):])] = data
            elif url.path == "/_log":
                return self.reply(200, state["log"])
            else:
                return self.reply(404, {"error": "no such control"})
        self.reply(200, {})

    def endpoint(self, method, url, data):
        path = url.path
        if method == "POST" and path == "/v1/players":
            pid, key = code(8), code(24)
            with lock:
                state["players"][pid] = key
            return self.reply(200, {"ID": pid, "Key": key})
        if path == "/v1/update" and method == "GET":
            if state["update"] is None:
                return self.reply(404, {"error": "no update"})
            return self.reply(200, state["update"])
        if path.startswith("/v1/update/") and method == "GET":
            name = urllib.parse.unquote(path[len("/v1/update/"):])
            if name not in state["files"]:
                return self.reply(404, {"error": "no such file"})
            return self.reply(200, state["files"][name], "application/octet-stream")
        if path in ("/v1/boards", "/v1/board") and method == "GET":
            if path == "/v1/boards":
                return self.reply(200, [{"key": "quarter/street", "title": "Quarter mile, street", "count": 2}])
            key = urllib.parse.parse_qs(url.query).get("key", [""])[0]
            return self.reply(200, {"key": key, "title": "Board " + key, "count": 1,
                                    "rows": [{"rank": 1, "name": "Ace", "you": True, "et": 9.5, "mph": 150.25}],
                                    "you": {"rank": 1, "name": "Ace", "you": True}})
        pid = self.player()
        if pid is None:
            return self.reply(401, {"error": "who are you"})
        if method == "POST" and path == "/v1/backups":
            when = datetime.datetime.now(datetime.timezone.utc)
            name = when.strftime("%Y-%m-%d %H.%M.%S.%f")
            summary = urllib.parse.unquote(self.headers.get("X-Vtry-Summary") or "")
            b = {"name": name, "when": when.isoformat().replace("+00:00", "Z"), "bytes": len(data),
                 "summary": summary}
            with lock:
                state["backups"].setdefault(pid, []).insert(0, (b, data))
            return self.reply(200, b)
        if method == "GET" and path == "/v1/backups":
            return self.reply(200, [b for b, _ in state["backups"].get(pid, [])])
        if method == "GET" and path.startswith("/v1/backups/"):
            name = urllib.parse.unquote(path[len("/v1/backups/"):])
            for b, d in state["backups"].get(pid, []):
                if name in (b["name"], "latest"):
                    return self.reply(200, d, "application/gzip")
            return self.reply(404, {"error": "no backup named " + name})
        if method == "POST" and path == "/v1/stats":
            return self.reply(200, {})
        if method == "POST" and path == "/v1/name":
            name = json.loads(data).get("name", "").strip()
            return self.reply(200, {"Name": name})
        if method == "POST" and path == "/v1/times":
            return self.reply(200, {"Improved": [{"key": "quarter/street", "title": "Quarter mile, street",
                                                  "rank": 1, "count": 2}]})
        return self.reply(404, {"error": "no such endpoint"})

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


def main():
    cert, key = sys.argv[1], sys.argv[2]
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
    for s in (plain, secure):
        s.daemon_threads = True
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(json.dumps({"http": plain.server_address[1], "https": secure.server_address[1]}), flush=True)
    # The tests hold the other end: when they end, so does the server.
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
