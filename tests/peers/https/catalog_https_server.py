#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1:443 for the catalog transport's peer tests.

Usage: catalog_https_server.py CERT KEY LOG [ROOT]

Every request's Host header and path are appended to LOG, one line each,
before it is answered, so a test can tell which URLs were contacted. Prints
"ready" once it listens. Answers:

  /api/v1/lut/catalog/current   200 '{"published":true}' for Host localhost,
                                503 for any other host
  /lut/bytes/N                  200, N bytes, Content-Length N
  /lut/stream/N                 200, N bytes, no Content-Length (ends at close)
  /lut/empty                    200, no body
  /lut/moved                    301 to https://localhost/lut/moved-target
  /lut/unavailable              503
  /lut/drip                     200, Content-Length 64, one byte every 0.5 s
  anything else                 404

With ROOT, a path naming a regular file below ROOT is answered first: 200
with the file's bytes, Content-Length its size.
"""

import functools
import http.server
import os
import ssl
import sys
import threading
import time

CERT, KEY, LOG = sys.argv[1:4]
ROOT = os.path.realpath(sys.argv[4]) if len(sys.argv) > 4 else None
log_lock = threading.Lock()


@functools.lru_cache(maxsize=8)
def body_of(size):
    pattern = bytes(range(251))
    return (pattern * (size // 251 + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with log_lock, open(LOG, "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (self.headers.get("Host", ""), self.path))

    def answer(self, status, body=b"", length=True, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def served_file(self, path):
        if ROOT is None:
            return None
        local = os.path.realpath(os.path.join(ROOT, path.lstrip("/")))
        if not local.startswith(ROOT + os.sep) or not os.path.isfile(local):
            return None
        with open(local, "rb") as served:
            return served.read()

    def do_GET(self):
        self.record()
        path = self.path
        host = self.headers.get("Host", "")
        served = self.served_file(path)
        if served is not None:
            self.answer(200, served)
        elif path == "/api/v1/lut/catalog/current":
            if host == "localhost":
                self.answer(200, b'{"published":true}')
            else:
                self.answer(503, b"not published")
        elif path.startswith("/lut/bytes/"):
            self.answer(200, body_of(int(path.rsplit("/", 1)[1])))
        elif path.startswith("/lut/stream/"):
            self.answer(200, body_of(int(path.rsplit("/", 1)[1])), length=False)
        elif path == "/lut/empty":
            self.answer(200)
        elif path == "/lut/moved":
            self.answer(301, b"moved", extra=[("Location", "https://localhost/lut/moved-target")])
        elif path == "/lut/unavailable":
            self.answer(503, b"unavailable")
        elif path == "/lut/drip":
            self.send_response(200)
            self.send_header("Content-Length", "64")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for _ in range(64):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
        else:
            self.answer(404, b"not found")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # failed handshakes and dropped connections are expected


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server = Server(("127.0.0.1", 443), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
