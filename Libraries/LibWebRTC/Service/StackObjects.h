/*
 * Binds the registry template to the stack's classes through a struct of type aliases, and gives
 * its entry types short names. Aliases need no complete types, so forward declarations are enough
 * here; code that uses the objects' members needs their full definitions.
 */
#pragma once

#include <LibWebRTC/Service/PeerConnectionRegistry.h>

namespace webrtc::stack {

class PeerConnection;
class DataChannel;
class RtpSender;
class LocalSampleTrack;
class RtpTransceiver;

}

namespace webrtc {

// The stack's objects that the service names by the browser's identifiers.
struct StackObjects {
    using PeerConnection = stack::PeerConnection;
    using DataChannel = stack::DataChannel;
    using RtpSender = stack::RtpSender;
    using LocalTrack = stack::LocalSampleTrack;
    using Transceiver = stack::RtpTransceiver;
};

using PeerConnectionRegistry = BasicPeerConnectionRegistry<StackObjects>;
using AudioSenderEntry = PeerConnectionRegistry::AudioSenderEntry;
using TransceiverEntry = PeerConnectionRegistry::TransceiverEntry;

}
