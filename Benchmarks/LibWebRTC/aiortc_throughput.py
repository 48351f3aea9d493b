"""Data-channel throughput between two aiortc peers in one process: each
round sends 4 MiB as 64 KiB messages, keeping at most 4 MiB in flight, and
the seconds each round took are printed as one JSON list."""

import asyncio
import json
import sys
import time

from aiortc import RTCPeerConnection

MESSAGE = 65536
ROUND = 4 * 1024 * 1024
IN_FLIGHT = 4 * 1024 * 1024


async def main(rounds):
    first = RTCPeerConnection()
    second = RTCPeerConnection()
    channel = first.createDataChannel("bench")
    received = asyncio.Queue()
    opened = asyncio.Event()

    @second.on("datachannel")
    def on_datachannel(remote):
        @remote.on("message")
        def on_message(message):
            received.put_nowait(len(message))

    @channel.on("open")
    def on_open():
        opened.set()

    await first.setLocalDescription(await first.createOffer())
    await second.setRemoteDescription(first.localDescription)
    await second.setLocalDescription(await second.createAnswer())
    await first.setRemoteDescription(second.localDescription)
    await opened.wait()

    low = asyncio.Event()
    channel.bufferedAmountLowThreshold = IN_FLIGHT // 2

    @channel.on("bufferedamountlow")
    def on_low():
        low.set()

    payload = b"\x5a" * MESSAGE
    durations = []
    for _ in range(rounds):
        start = time.perf_counter()
        sent = 0
        while sent < ROUND:
            while channel.bufferedAmount + MESSAGE > IN_FLIGHT:
                low.clear()
                await low.wait()
            channel.send(payload)
            sent += MESSAGE
        got = 0
        while got < ROUND:
            got += await received.get()
        durations.append(time.perf_counter() - start)
    print(json.dumps(durations))
    await first.close()
    await second.close()


asyncio.run(main(int(sys.argv[1])))
