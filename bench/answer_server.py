#!/usr/bin/env python3
"""Answers every GET /rest/runner/<id> at once with one runner (the record of serve_runners.py),
on 127.0.0.1 and without the per-request work of http.server, so that a request's cost is the
client's. Prints the port on the first line of standard output and serves until killed.

Usage: answer_server.py
"""
import json
import selectors
import socket
import sys

from serve_runners import runner


def answer(path):
    prefix = "/rest/runner/"
    if not path.startswith(prefix) or not path[len(prefix):].isdigit():
        return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
    record = runner(0)
    record["runnerId"] = path[len(prefix):]
    body = json.dumps(record, separators=(",", ":")).encode()
    head = f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
    return head.encode() + body


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    listener.setblocking(False)
    print(listener.getsockname()[1], flush=True)
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ)
    pending = {}
    while True:
        for key, _ in sel.select():
            sock = key.fileobj
            if sock is listener:
                conn, _ = listener.accept()
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                pending[conn] = b""
                sel.register(conn, selectors.EVENT_READ)
                continue
            data = sock.recv(65536)
            if not data:
                sel.unregister(sock)
                sock.close()
                pending.pop(sock, None)
                continue
            pending[sock] += data
            while b"\r\n\r\n" in pending[sock]:
                request, pending[sock] = pending[sock].split(b"\r\n\r\n", 1)
                path = request.split(b" ", 2)[1].decode("latin-1").split("?")[0]
                sock.sendall(answer(path))


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    main()
