"""What every end-to-end check of the real program shares: the stand-in
desktop's control channel, polling for a state, and the skip a build without
the channel answers with."""

import json
import socket
import time

# ctest's SKIP_RETURN_CODE: the build's desktop has no control channel (yet).
SKIP = 77


class Skip(Exception):
    pass


class Channel:
    """One connection to the control channel: a JSON request per line, a JSON
    answer per line; an answer that is not ok fails the step with its error."""

    def __init__(self, path, timeout_s=30):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout_s)
        self.sock.connect(path)
        self.buffer = b""

    def call(self, op, **arguments):
        self.sock.sendall(json.dumps(dict(arguments, op=op)).encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise AssertionError(f"the control channel closed during {op}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise AssertionError(f"{op} failed: {answer.get('error')}")
        return answer

    def eval(self, script, label="main"):
        return self.call("page.eval", label=label, script=script)["value"]

    def close(self):
        self.sock.close()


def wait_until(what, probe, timeout_s=20, tolerate=(), interval_s=0.05):
    """probe's first truthy answer; the errors in tolerate count as not yet."""
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            value = probe()
        except tolerate:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval_s)
