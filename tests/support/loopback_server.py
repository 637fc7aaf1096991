#!/usr/bin/env python3
"""HTTP(S) server on 127.0.0.1 for the tests.

Usage: loopback_server.py CONFIG.json

CONFIG holds {"log": path, "errors": path, "tls": {"cert": path, "key": path} or null,
"routes": {"/path": route}}. A route is {"status": int, "body": text or "body_file": path,
"hang": seconds (accept the request, answer nothing), "delay": seconds (then answer), "truncate": true (announce more
bytes than are sent, then close), "location": url, "trickle": seconds (send the body one byte at a time, this long
apart), "trickle_headers": true (the status line and headers too), "endless": true (the body never ends: the given
bytes over and over, with no length announced)}. Unknown paths answer 404.

Prints "PORT <n>" once it listens. Every request is appended to the log as one JSON
line: {"method", "path", "headers": [[name, value], ...], "body": base64}.
"""
import base64
import itertools
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

config = json.load(open(sys.argv[1], encoding="utf-8"))
sys.stderr = open(config["errors"], "a", encoding="utf-8")
routes = config.get("routes", {})
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
        }
        with log_lock, open(config["log"], "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")

        route = routes.get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "body": "not found"}
        if route.get("delay"):
            time.sleep(route["delay"])
        if route.get("hang"):
            time.sleep(route["hang"])
            self.close_connection = True
            return
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                data = f.read()
        else:
            data = route.get("body", "").encode("utf-8")
        if route.get("trickle") or route.get("endless"):
            try:
                self.stream(route, data)
            except (OSError, ssl.SSLError):
                pass  # the client gave up, as it should
            self.close_connection = True
            return
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        declared = len(data) + 1000 if route.get("truncate") else len(data)
        self.send_header("Content-Length", str(declared))
        self.end_headers()
        self.wfile.write(data)
        if route.get("truncate"):
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def stream(self, route, data):
        """Answers slowly, endlessly, or both, until the client hangs up."""
        status = route.get("status", 200)
        reason = self.responses.get(status, ("",))[0]
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        if route.get("endless"):
            head += "Connection: close\r\n\r\n"
        else:
            head += "Content-Length: %d\r\n\r\n" % len(data)
        head = head.encode("latin-1")
        interval = route.get("trickle", 0)
        if interval and route.get("trickle_headers"):
            self.trickle(head, interval)
        else:
            self.wfile.write(head)
            self.wfile.flush()
        if route.get("endless"):
            if interval:
                self.trickle(itertools.cycle(data or b"x"), interval)
            chunk = (data or b"x") * max(1, 65536 // max(1, len(data)))
            while True:
                self.wfile.write(chunk)
        else:
            self.trickle(data, interval)

    def trickle(self, data, interval):
        for byte in data:
            self.wfile.write(bytes([byte]))
            self.wfile.flush()
            time.sleep(interval)

    do_GET = answer
    do_POST = answer


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
tls = config.get("tls")
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls["cert"], tls["key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
