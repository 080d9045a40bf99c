"""A session bus proxy for the tests of a window that closes or moves while
frontly runs: it passes every byte between frontly and the bus, but holds
the first method call named hold until the test has acted, so that the
window has changed between frontly's list and its activation at a moment
the test chooses; or drops that call, as a Shell that loses a call leaves
it unanswered, or every call of that name for drop_for seconds from the
first, as GNOME Shell 43 does while its garbage collector sweeps. It keeps
the name of every method call that frontly made, in order, in calls."""

import os
import socket
import struct
import threading
import time

METHOD_CALL = 1
MEMBER_FIELD = 3


def _member(header_fields, little_endian):
    """The MEMBER header field of a message, or None. Each field is a code
    byte and a variant, aligned to 8 bytes; MEMBER's variant is a string."""
    order = "<" if little_endian else ">"
    at = 0
    while at < len(header_fields):
        at = (at + 7) & ~7
        code, signature_length = header_fields[at], header_fields[at + 1]
        signature = header_fields[at + 2:at + 2 + signature_length]
        at += 3 + signature_length
        if signature in (b"s", b"o"):
            at = (at + 3) & ~3
            (length,) = struct.unpack_from(order + "I", header_fields, at)
            value = header_fields[at + 4:at + 4 + length]
            at += 5 + length
            if code == MEMBER_FIELD:
                return value.decode()
        elif signature == b"u":
            at = ((at + 3) & ~3) + 4
        elif signature == b"g":
            at += 2 + header_fields[at]
        elif signature == b"y":
            at += 1
        else:
            return None
    return None


class BusProxy:
    """Listens at a socket of its own; address is its D-Bus address."""

    def __init__(self, directory, bus_address, hold=None, action=None, drop=False, drop_for=None):
        self.path = os.path.join(directory, "proxy_bus")
        self.bus_path = bus_address.split("unix:path=", 1)[1].split(",", 1)[0]
        self.address = f"unix:path={self.path}"
        self.hold, self.action, self.drop = hold, action, drop
        self.drop_for, self.dropping_until = drop_for, None
        self.held = threading.Event()
        self.failure = None  # what the action raised
        self.calls = []
        self.connections = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(1)
        threading.Thread(target=self._serve, daemon=True).start()

    def close(self):
        self.listener.close()
        os.unlink(self.path)
        for connection in self.connections:
            connection.close()

    def _serve(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        bus.connect(self.bus_path)
        self.connections += [client, bus]
        threading.Thread(target=self._pass, args=(bus, client), daemon=True).start()
        self._pass_from_client(client, bus)

    @staticmethod
    def _pass(source, destination):
        while data := source.recv(65536):
            destination.sendall(data)
        destination.shutdown(socket.SHUT_WR)

    def _pass_from_client(self, client, bus):
        # The authentication is lines of text, passed on as they come, up to
        # BEGIN; messages follow, perhaps in the same read.
        seen = b""
        while b"BEGIN\r\n" not in seen:
            data = client.recv(65536)
            if not data:
                return
            start = len(seen)
            seen += data
            end = seen.find(b"BEGIN\r\n")
            end = len(seen) if end < 0 else end + len(b"BEGIN\r\n")
            bus.sendall(seen[start:end])
        pending = seen[end:]
        while True:
            while len(pending) >= 16:
                little_endian = pending[0:1] == b"l"
                body_length, _, fields_length = struct.unpack_from("<III" if little_endian else ">III", pending, 4)
                size = 16 + ((fields_length + 7) & ~7) + body_length
                if len(pending) < size:
                    break
                message, pending = pending[:size], pending[size:]
                member = _member(message[16:16 + fields_length], little_endian) if message[1] == METHOD_CALL else None
                if member:
                    self.calls.append(member)
                if member and self.drop_for is not None and member == self.hold:
                    if self.dropping_until is None:
                        self.dropping_until = time.monotonic() + self.drop_for
                    if time.monotonic() < self.dropping_until:
                        continue
                if member and not self.held.is_set() and member == self.hold:
                    self.held.set()
                    try:
                        if self.action:
                            self.action()
                    except Exception as error:  # reported by the test
                        self.failure = error
                    if self.drop:
                        continue
                bus.sendall(message)
            data = client.recv(65536)
            if not data:
                bus.shutdown(socket.SHUT_WR)
                return
            pending += data
