"""An independent WebRTC peer for the stack's tests. Reads one JSON command
per line on standard input and writes one JSON event per line on standard
output. Every data channel echoes what it receives."""

import asyncio
import json
import sys

from aiortc import RTCPeerConnection, RTCSessionDescription

channels = {}


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def describe(channel):
    return {
        "label": channel.label,
        "ordered": channel.ordered,
        "maxRetransmits": channel.maxRetransmits,
        "maxPacketLifeTime": channel.maxPacketLifeTime,
        "protocol": channel.protocol,
        "negotiated": channel.negotiated,
        "id": channel.id,
    }


def watch(channel):
    channels[channel.label] = channel

    @channel.on("message")
    def on_message(message):
        channel.send(message)

    @channel.on("close")
    def on_close():
        emit({"event": "close", "label": channel.label})


async def main():
    pc = RTCPeerConnection()

    @pc.on("datachannel")
    def on_datachannel(channel):
        watch(channel)
        emit(dict(event="datachannel", **describe(channel)))

    @pc.on("connectionstatechange")
    async def on_state():
        emit({"event": "connection", "state": pc.connectionState})

    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        command = json.loads(line)
        name = command["cmd"]
        if name == "channel":
            watch(pc.createDataChannel(command["label"], **command.get("options", {})))
        elif name == "offer":
            await pc.setLocalDescription(await pc.createOffer())
            emit({"event": "description", "type": "offer", "sdp": pc.localDescription.sdp})
        elif name == "answer":
            await pc.setRemoteDescription(RTCSessionDescription(command["sdp"], "offer"))
            await pc.setLocalDescription(await pc.createAnswer())
            emit({"event": "description", "type": "answer", "sdp": pc.localDescription.sdp})
        elif name == "remote":
            await pc.setRemoteDescription(RTCSessionDescription(command["sdp"], command["type"]))
        elif name == "send":
            # Messages numbered by their first byte, so the receiver can check
            # order and content.
            for index in range(command["count"]):
                channels[command["label"]].send(bytes([index % 256]) * command["size"])
        elif name == "close_channel":
            channels[command["label"]].close()
        elif name == "close":
            break
    await pc.close()
    emit({"event": "closed"})


asyncio.run(main())
