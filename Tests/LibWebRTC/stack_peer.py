"""An independent WebRTC peer for the stack's tests. Reads one JSON command
per line on standard input and writes one JSON event per line on standard
output. Every data channel echoes what it receives; with "audio" it sends a
440 Hz tone and decodes what it receives."""

import asyncio
import fractions
import json
import math
import sys

from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.rtcdtlstransport import RTCDtlsTransport
from aiortc.rtcsctptransport import RTCSctpTransport
from aiortc.mediastreams import MediaStreamTrack, VideoStreamTrack
import av
import numpy

SAMPLE_RATE = 48000
FRAME_SAMPLES = 960


class ToneTrack(MediaStreamTrack):
    """20 ms frames of a 440 Hz tone, in real time."""

    kind = "audio"

    def __init__(self):
        super().__init__()
        self.samples = 0
        self.start = None

    async def recv(self):
        loop = asyncio.get_running_loop()
        if self.start is None:
            self.start = loop.time()
        wait = self.start + self.samples / SAMPLE_RATE - loop.time()
        if wait > 0:
            await asyncio.sleep(wait)
        t = (numpy.arange(FRAME_SAMPLES) + self.samples) / SAMPLE_RATE
        tone = (numpy.sin(2 * math.pi * 440 * t) * 8000).astype(numpy.int16)
        frame = av.AudioFrame.from_ndarray(tone.reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate = SAMPLE_RATE
        frame.pts = self.samples
        frame.time_base = fractions.Fraction(1, SAMPLE_RATE)
        self.samples += FRAME_SAMPLES
        return frame


last_protected = []
original_send_rtp = RTCDtlsTransport._send_rtp


async def recording_send_rtp(self, data):
    """Keeps the last protected RTP packet sent, for replaying it."""
    ice = self.transport
    if not getattr(ice, "recording", False):
        send = ice._send

        async def recording_send(packet):
            if len(packet) > 1 and 128 <= packet[0] < 192 and not 192 <= packet[1] <= 223:
                last_protected[:] = [(ice, packet)]
            await send(packet)

        ice._send = recording_send
        ice.recording = True
    await original_send_rtp(self, data)


RTCDtlsTransport._send_rtp = recording_send_rtp


class SmallVideoTrack(VideoStreamTrack):
    """Small grey frames, 30 a second: cheap to encode."""

    async def recv(self):
        pts, time_base = await self.next_timestamp()
        frame = av.VideoFrame.from_ndarray(numpy.full((48, 64, 3), 128, numpy.uint8), format="rgb24")
        frame.pts = pts
        frame.time_base = time_base
        return frame


last_plain = []


async def keeping_plain_send_rtp(self, data):
    """Keeps the last RTP packet before protection, for sending copies."""
    if len(data) > 1 and not 192 <= data[1] <= 223:
        last_plain[:] = [(self, data)]
    await recording_send_rtp(self, data)


RTCDtlsTransport._send_rtp = keeping_plain_send_rtp


async def send_copies(count, ssrc, step):
    """Sends copies of the last RTP packet, each protected in turn: copy i
    under SSRC ssrc + i * step with sequence number i, a few a millisecond."""
    transport, plain = last_plain[0]
    for index in range(count):
        packet = bytearray(plain)
        packet[2:4] = (index % 65536).to_bytes(2, "big")
        packet[8:12] = ((ssrc + index * step) % 2**32).to_bytes(4, "big")
        await original_send_rtp(transport, bytes(packet))
        if index % 20 == 19:
            await asyncio.sleep(0.001)
    emit({"event": "copies", "count": count})


async def inject():
    """Sends raw datagrams over the connected ICE pair: garbage, forged SRTP
    and SRTCP, and a replay of a protected packet. Reports how many."""
    ice, replay = last_protected[0]
    packets = [
        b"\x80\x60\x00",
        b"\x8f\x60" + bytes(10),
        b"\x90\x60" + bytes(10) + b"\xbe\xde\xff\xff",
        b"\x80\x60\x12\x34" + bytes([7] * 8) + bytes(range(40)),
        b"\x80\xc8\x00\x06" + bytes(range(24)) + b"\x80\x00\x00\x01" + bytes(10),
        replay,
    ]
    for packet in packets:
        await ice._send(packet)
    emit({"event": "injected", "count": len(packets)})


async def consume(track):
    """Decodes the peer's audio and reports the frames that hold sound."""
    frames = 0
    loud = 0
    while True:
        try:
            frame = await track.recv()
        except Exception:
            break
        frames += 1
        if numpy.abs(frame.to_ndarray()).max() > 1000:
            loud += 1
        emit({"event": "audio", "frames": frames, "loud": loud})

# After "stop_reading" the peer reads no message any more: what arrives stays
# counted against its receive window, as in an application that does not
# read, so the sender's data waits on its side.
reading = {"stopped": False}
original_sctp_receive = RTCSctpTransport._receive


async def receive_unless_stopped(self, stream_id, pp_id, data):
    if reading["stopped"]:
        self._advertised_rwnd -= len(data)
        return
    await original_sctp_receive(self, stream_id, pp_id, data)


RTCSctpTransport._receive = receive_unless_stopped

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


def open_and_send(pc, label, count):
    """Opens a channel that sends count numbered texts the moment it opens,
    waiting for nothing, and reports what it receives instead of echoing."""
    channel = pc.createDataChannel(label)
    channels[label] = channel

    @channel.on("open")
    def on_open():
        for index in range(count):
            channel.send(str(index))

    @channel.on("message")
    def on_message(message):
        text = message if isinstance(message, str) else message.hex()
        emit({"event": "channel_message", "label": label, "data": text})

    @channel.on("close")
    def on_close():
        emit({"event": "close", "label": label})


async def main():
    pc = RTCPeerConnection()

    @pc.on("datachannel")
    def on_datachannel(channel):
        watch(channel)
        emit(dict(event="datachannel", **describe(channel)))

    @pc.on("track")
    def on_track(track):
        emit({"event": "track", "kind": track.kind})
        if track.kind == "audio":
            asyncio.ensure_future(consume(track))

    @pc.on("connectionstatechange")
    async def on_state():
        emit({"event": "connection", "state": pc.connectionState})

    loop = asyncio.get_running_loop()
    send_audio = False
    send_video = False
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        command = json.loads(line)
        name = command["cmd"]
        if name == "channel":
            watch(pc.createDataChannel(command["label"], **command.get("options", {})))
        elif name == "open_and_send":
            open_and_send(pc, command["label"], command["count"])
        elif name == "audio":
            send_audio = True
        elif name == "video":
            send_video = True
        elif name == "offer":
            if send_audio:
                pc.addTrack(ToneTrack())
            if send_video:
                pc.addTrack(SmallVideoTrack())
            await pc.setLocalDescription(await pc.createOffer())
            emit({"event": "description", "type": "offer", "sdp": pc.localDescription.sdp})
        elif name == "answer":
            await pc.setRemoteDescription(RTCSessionDescription(command["sdp"], "offer"))
            if send_audio:
                pc.addTrack(ToneTrack())
            await pc.setLocalDescription(await pc.createAnswer())
            emit({"event": "description", "type": "answer", "sdp": pc.localDescription.sdp})
        elif name == "remote":
            await pc.setRemoteDescription(RTCSessionDescription(command["sdp"], command["type"]))
        elif name == "send":
            # Messages numbered by their first byte, so the receiver can check
            # order and content.
            for index in range(command["count"]):
                channels[command["label"]].send(bytes([index % 256]) * command["size"])
        elif name == "stop_reading":
            reading["stopped"] = True
            emit({"event": "reading_stopped"})
        elif name == "inject":
            await inject()
        elif name == "copies":
            await send_copies(command["count"], command["ssrc"], command.get("step", 0))
        elif name == "stats":
            report = await pc.getStats()
            emit({"event": "stats", "stats": [
                {key: value for key, value in vars(entry).items() if isinstance(value, (int, float, str, bool)) or value is None}
                for entry in report.values()
            ]})
        elif name == "close_channel":
            channels[command["label"]].close()
        elif name == "close":
            break
    await pc.close()
    emit({"event": "closed"})


asyncio.run(main())
