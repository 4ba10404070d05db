#!/usr/bin/env python3
"""Asks a running browser, through its remote debugging port, for a value of one of its pages.

    page_text.py PORT URL_PART EXPRESSION

Prints the value of EXPRESSION (a script expression, evaluated in the first page whose address
holds URL_PART) as text and exits 0; exits 1 when there is no such page yet or the value is empty.
Standard library only: the list of pages over HTTP, then one evaluation over a WebSocket.
"""
import base64
import json
import os
import socket
import struct
import sys
import urllib.parse
import urllib.request


def ws_send(sock, text):
    data = text.encode()
    head = bytes([0x81])
    n = len(data)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    mask = os.urandom(4)
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def recv_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise OSError("closed")
        out += chunk
    return out


def ws_recv(sock):
    b0, b1 = recv_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", recv_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", recv_exact(sock, 8))[0]
    return b0 & 0x0F, recv_exact(sock, n)


def main():
    port, part, expression = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        pages = json.load(urllib.request.urlopen(
            "http://127.0.0.1:%s/json/list" % port, timeout=5))
    except (OSError, ValueError):
        return 1
    page = next((p for p in pages if part in p.get("url", "")), None)
    if not page or "webSocketDebuggerUrl" not in page:
        return 1
    target = urllib.parse.urlparse(page["webSocketDebuggerUrl"])
    sock = socket.create_connection((target.hostname, target.port), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n"
                  % (target.path, target.hostname, target.port, key)).encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        chunk = sock.recv(4096)
        if not chunk:
            return 1
        reply += chunk
    if b" 101 " not in reply.split(b"\r\n", 1)[0]:
        return 1
    ws_send(sock, json.dumps({"id": 1, "method": "Runtime.evaluate",
                              "params": {"expression": expression, "returnByValue": True}}))
    while True:
        opcode, data = ws_recv(sock)
        if opcode != 1:
            continue
        message = json.loads(data)
        if message.get("id") == 1:
            break
    value = message.get("result", {}).get("result", {}).get("value")
    if value in (None, ""):
        return 1
    print(value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
