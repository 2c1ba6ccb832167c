"""The program's pages reached as their own scripts are, through the browser's
DevTools endpoint (the program is started with the webview runtime's
additional-arguments variable asking for one): a script evaluated in a page
calls native commands exactly as the renderer does. A minimal WebSocket
client, so the tests need nothing beyond Python itself."""

import base64
import json
import os
import socket
import struct
import urllib.request


def devtools_port(folder):
    """The port the browser wrote into its user-data folder, or None yet."""
    for root, _dirs, files in os.walk(folder):
        if "DevToolsActivePort" in files:
            with open(os.path.join(root, "DevToolsActivePort")) as active:
                first = active.readline().strip()
            if first.isdigit():
                return int(first)
    return None


def page_targets(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
        return [t for t in json.load(answer) if t.get("type") == "page"]


class Page:
    """One page's DevTools session over a WebSocket."""

    def __init__(self, websocket_url, timeout_s=60):
        rest = websocket_url.split("://", 1)[1]
        host_port, path = rest.split("/", 1)
        host, port = host_port.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=timeout_s)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the DevTools endpoint closed during the handshake")
            response += chunk
        head, self.buffer = response.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise AssertionError(f"DevTools refused the page session: {head[:200]!r}")
        self.next_id = 0
        self.answers = {}

    def close(self):
        self.sock.close()

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(header + mask + masked)

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise AssertionError("the DevTools session closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def _receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise AssertionError("the DevTools session was closed by the browser")
            if opcode in (0x1, 0x0):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def send(self, method, params=None):
        """Sends a command and answers its id without waiting."""
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        return self.next_id

    def answer(self, command_id):
        while command_id not in self.answers:
            message = self._receive()
            if "id" in message:
                self.answers[message["id"]] = message
        message = self.answers.pop(command_id)
        if "error" in message:
            raise AssertionError(f"DevTools: {message['error']}")
        return message["result"]

    def evaluate_async(self, expression):
        """Starts an expression whose promise's value comes back as JSON text."""
        return self.send("Runtime.evaluate", {"expression": f"Promise.resolve({expression}).then(JSON.stringify)",
                                              "awaitPromise": True, "returnByValue": True})

    def result(self, command_id):
        """The value of an evaluate_async; a rejection raises with its text."""
        result = self.answer(command_id)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("value", details.get("text"))
            raise AssertionError(f"the page's call failed: {text}")
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def evaluate(self, expression):
        return self.result(self.evaluate_async(expression))

    def invoke(self, command, args=None):
        """A native command called as the renderer calls it."""
        return self.evaluate(f"window.__VELQUIST_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})")

    def invoke_async(self, command, args=None):
        return self.evaluate_async(
            f"window.__VELQUIST_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})")
