#!/usr/bin/env python3
"""run_mode_parent.py <port file> <record file> <token> ready|prepare

Plays the running program's side of a run-mode transition for a transition
child started by scripts/test-windows: listens on 127.0.0.1, writes its port
to <port file>, takes the child's connection and writes each line the child
sends to <record file>, one a line. With "prepare" it answers a ready message
without a failure with prepare_takeover and, once the child has said it
prepared and then acquired the takeover, gives the transition up with abort.
Either way it then reads until the child closes the connection. Ends 0 once
the child has closed it, 1 otherwise.
"""
import json
import os
import socket
import sys

LINE_LIMIT = 16384
CONNECT_WAIT_S = 120
READ_WAIT_S = 60


def read_line(connection, pending):
    """One line without its line feed, or None once the peer closed."""
    while b"\n" not in pending[0]:
        if len(pending[0]) > LINE_LIMIT:
            raise ValueError("the child sent a line over the limit")
        chunk = connection.recv(4096)
        if not chunk:
            return None
        pending[0] += chunk
    line, _, rest = pending[0].partition(b"\n")
    pending[0] = rest
    return line.decode("utf-8")


def send(connection, message):
    connection.sendall(json.dumps(message).encode("utf-8") + b"\n")


def main():
    port_file, record_file, token, mode = sys.argv[1:5]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(CONNECT_WAIT_S)
    with open(port_file + ".part", "w") as out:
        out.write(str(listener.getsockname()[1]))
    # Renamed into place, so a reader never sees half a number.
    os.replace(port_file + ".part", port_file)
    connection, _ = listener.accept()
    connection.settimeout(READ_WAIT_S)
    pending = [b""]
    with open(record_file, "w") as record:
        ready = read_line(connection, pending)
        if ready is None:
            return 1
        record.write(ready + "\n")
        record.flush()
        preparing = mode == "prepare" and json.loads(ready).get("failure") is None
        if preparing:
            send(connection, {"action": "prepare_takeover", "token": token})
        token_messages = 0
        while True:
            line = read_line(connection, pending)
            if line is None:
                return 0
            record.write(line + "\n")
            record.flush()
            token_messages += 1
            # Prepared, then acquired: the child holds the mutex as a lease now.
            if preparing and token_messages == 2:
                send(connection, {"action": "abort", "token": token})


if __name__ == "__main__":
    sys.exit(main())
