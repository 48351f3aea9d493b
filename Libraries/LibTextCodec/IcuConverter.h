#pragma once

#include <AK/NonnullOwnPtr.h>
#include <LibTextCodec/Decoder.h>
#include <LibTextCodec/Encoder.h>

namespace TextCodec {

// The encodings of several bytes per character, read and written through
// ICU's converters.
NonnullOwnPtr<Decoder> create_icu_decoder(Encoding const&);
NonnullOwnPtr<Encoder> create_icu_encoder(Encoding const&);

}
