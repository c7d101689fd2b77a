#!/usr/bin/python3
"""A slow session bus: a real dbus-daemon behind a proxy that holds everything the bus sends back
(the authentication's answers, then every reply, signal and call) for a fixed delay before the
client gets it, in the order it came. What the client sends goes through at once. Descriptor
passing is refused during authentication, as a bus that cannot pass them does.

    slow_bus.py <listen socket> <real bus address unix:path=...> <delay seconds> <count file>

Prints "slow bus up" once it listens; writes the number of connections taken so far to <count file>."""
import asyncio
import os
import struct
import sys

LISTEN, UPSTREAM, DELAY, COUNT = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
came = 0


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
    def __init__(self, client_writer):
        self.client = client_writer
        self.queue = asyncio.Queue()
        self.binary = False  # the client said BEGIN: the bus's answers are messages from now on

    def hold(self, data):
        self.queue.put_nowait((asyncio.get_running_loop().time() + DELAY, data))

    async def deliver(self):
        while True:
            when, data = await self.queue.get()
            if data is None:
                break
            await asyncio.sleep(max(0.0, when - asyncio.get_running_loop().time()))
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
    upstream.write(pending)
    while True:
        chunk = await reader.read(65536)
        if not chunk:
            break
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
    link = Link(client_writer)
    await asyncio.gather(from_client(client_reader, bus_writer, link), from_bus(bus_reader, link), link.deliver(),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_unix_server(serve, path=LISTEN)
    print("slow bus up", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
