#pragma once

#include <AK/ErrorOr.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>

namespace Orvendel {

// The decoders the service may use, in the order every decision asks them:
// the GPU decoder always, then the software decoder when the browser asked
// for it.
ErrorOr<Vector<Media::VideoDecoderRegistration>> decoder_registrations(bool host_software_decoders);

}
