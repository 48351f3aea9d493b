#pragma once

#include <AK/ByteString.h>
#include <AK/Optional.h>
#include <AK/OwnPtr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpegLibrary.h>

// The process's choice of a system libavcodec, made once on the main thread
// before any decoder exists and before the file system is restricted; read
// without locking afterwards.
namespace Media::FFmpeg::SystemFFmpeg {

// Names the one library to load, as an absolute path. Not honoured in a
// process that gained privileges when it started.
constexpr StringView override_variable = "TARNWICK_SYSTEM_FFMPEG_LIBAVCODEC"sv;

// Later calls return at once.
void load_for_process();

// Null when there is none, or before load_for_process.
SystemFFmpegLibrary* library();

// Whether the library decodes a codec that the base library cannot.
bool adds_codec(SystemFFmpegLibrary const&, FFmpegFunctions const& base);

// "libavcodec.so.N" for each supported major, newest first.
Vector<ByteString> default_sonames();

// The choice load_for_process makes, over any base table and candidates: an
// override is loaded alone and kept whatever it decodes (its failure is the
// one debug line written); otherwise the first candidate that loads and adds
// a codec to the base is kept.
OwnPtr<SystemFFmpegLibrary> choose_library(Optional<StringView> override_path, FFmpegFunctions const& base, Span<ByteString const> candidates);

}
