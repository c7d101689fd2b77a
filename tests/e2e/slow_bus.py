#!/usr/bin/python3
"""A slow session bus: a real dbus-daemon behind a proxy that holds everything the bus sends back
(the authentication's answers, then every reply, signal and call) for a fixed delay before the
client gets it, in the order it came. What the client sends goes through at once. Descriptor
passing is refused during authentication, as a bus that cannot pass them does.

    slow_bus.py <listen socket> <real bus address unix:path=...> <delay seconds> <count file>
                [<slow for seconds> [<log file>]]

With <slow for seconds> (a busy login), only what the bus sends in that many seconds from the
start is held; after that it answers at once. With <log file>, each method call a client makes is
written there as "<seconds since start> <connection> <member> <destination>", and each answer as
"<seconds> <connection> answer <serial it answers>" when the client gets it.

Prints "slow bus up" once it listens; writes the number of connections taken so far to <count file>."""
import asyncio
import os
import struct
import sys
import time

LISTEN, UPSTREAM, DELAY, COUNT = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
SLOW_FOR = float(sys.argv[5]) if len(sys.argv) > 5 else None
LOG = open(sys.argv[6], "a", buffering=1) if len(sys.argv) > 6 else None
STARTED = time.monotonic()
came = 0


def delay_now():
    if SLOW_FOR is not None and time.monotonic() - STARTED >= SLOW_FOR:
        return 0.0
    return DELAY


def header_fields(message):
    """The header fields of a whole message: {code: value} for the string-like ones and serials."""
    order = "<" if message[0:1] == b"l" else ">"
    kind = message[1]
    serial, = struct.unpack_from(order + "I", message, 8)
    size, = struct.unpack_from(order + "I", message, 12)
    fields, at, end = {}, 16, 16 + size
    try:
        while at < end:
            at = (at + 7) & ~7
            code = message[at]
            sig_len = message[at + 1]
            sig = message[at + 2:at + 2 + sig_len].decode()
            at += 3 + sig_len
            if sig in ("s", "o"):
                at = (at + 3) & ~3
                length, = struct.unpack_from(order + "I", message, at)
                fields[code] = message[at + 4:at + 4 + length].decode(errors="replace")
                at += 5 + length
            elif sig == "g":
                length = message[at]
                fields[code] = message[at + 1:at + 1 + length].decode()
                at += 2 + length
            elif sig == "u":
                at = (at + 3) & ~3
                fields[code], = struct.unpack_from(order + "I", message, at)
                at += 4
            else:
                break
    except (IndexError, struct.error):
        pass
    return kind, serial, fields


def log(line):
    if LOG:
        LOG.write("%.3f %s\n" % (time.monotonic() - STARTED, line))


def message_length(buffer):
    """Length of the first whole D-Bus message in buffer, or None while it is incomplete."""
    if len(buffer) < 16:
        return None
    order = "<" if buffer[0:1] == b"l" else ">"
    body, = struct.unpack_from(order + "I", buffer, 4)
    fields, = struct.unpack_from(order + "I", buffer, 12)
    total = 16 + ((fields + 7) & ~7) + body
    return total if len(buffer) >= total else None


class Link:
    def __init__(self, client_writer, number):
        self.client = client_writer
        self.number = number
        self.queue = asyncio.Queue()
        self.binary = False  # the client said BEGIN: the bus's answers are messages from now on

    def hold(self, data):
        self.queue.put_nowait((asyncio.get_running_loop().time() + delay_now(), data))

    async def deliver(self):
        while True:
            when, data = await self.queue.get()
            if data is None:
                break
            await asyncio.sleep(max(0.0, when - asyncio.get_running_loop().time()))
            if LOG and self.binary and data[:1] in (b"l", b"B") and len(data) >= 16:
                kind, _, fields = header_fields(data)
                if kind in (2, 3):  # a method's return or error: field 5 is the serial it answers
                    log("%d answer %s" % (self.number, fields.get(5)))
            self.client.write(data)
            await self.client.drain()
        self.client.close()


async def from_client(reader, upstream, link):
    pending = b""
    while not link.binary:
        chunk = await reader.read(4096)
        if not chunk:
            upstream.close()
            return
        pending += chunk
        while b"\r\n" in pending and not link.binary:
            line, pending = pending.split(b"\r\n", 1)
            if line == b"NEGOTIATE_UNIX_FD":
                link.hold(b"ERROR\r\n")
                continue
            upstream.write(line + b"\r\n")
            if line == b"BEGIN":
                link.binary = True
        await upstream.drain()
    buffered = b""
    while True:
        chunk = pending or await reader.read(65536)
        pending = b""
        if not chunk:
            break
        if LOG:
            buffered += chunk
            while (size := message_length(buffered)) is not None:
                kind, serial, fields = header_fields(buffered[:size])
                if kind == 1:
                    log("%d call %s %s serial %d" % (link.number, fields.get(3), fields.get(6), serial))
                buffered = buffered[size:]
        upstream.write(chunk)
        await upstream.drain()
    upstream.close()


async def from_bus(reader, link):
    pending = b""
    while True:
        chunk = await reader.read(65536)
        if not chunk:
            break
        pending += chunk
        while pending:
            if not link.binary:
                if b"\r\n" not in pending:
                    break
                line, pending = pending.split(b"\r\n", 1)
                link.hold(line + b"\r\n")
                continue
            size = message_length(pending)
            if size is None:
                break
            link.hold(pending[:size])
            pending = pending[size:]
    link.queue.put_nowait((0, None))


async def serve(client_reader, client_writer):
    global came
    came += 1
    with open(COUNT + ".tmp", "w") as out:
        out.write(str(came))
    os.replace(COUNT + ".tmp", COUNT)
    bus_reader, bus_writer = await asyncio.open_unix_connection(UPSTREAM.split("path=", 1)[1].split(",")[0])
    link = Link(client_writer, came)
    await asyncio.gather(from_client(client_reader, bus_writer, link), from_bus(bus_reader, link), link.deliver(),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_unix_server(serve, path=LISTEN)
    print("slow bus up", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
