#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Platform.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>

namespace Media::FFmpeg {

// A libavcodec of the system, loaded at run time and vetted so that reading
// its records with the linked headers' layouts is safe. It stays loaded
// exactly as long as this record exists.
class SystemFFmpegLibrary {
    AK_MAKE_NONCOPYABLE(SystemFFmpegLibrary);
    AK_MAKE_NONMOVABLE(SystemFFmpegLibrary);

public:
    // Libraries newer than the linked headers may lay their records out
    // differently, so the linked major is the newest one accepted.
    static constexpr int newest_supported_libavcodec_major = LIBAVCODEC_VERSION_MAJOR;
    static constexpr int oldest_supported_libavcodec_major = LIBAVCODEC_VERSION_MAJOR - 3;

    // A path or a soname, as dlopen takes it. Nothing stays loaded on failure.
    static ErrorOr<NonnullOwnPtr<SystemFFmpegLibrary>, DecoderError> try_load(ByteString const& path);

    ~SystemFFmpegLibrary();

    FFmpegFunctions const& functions() const { return *m_functions; }
    int libavcodec_major() const { return m_libavcodec_major; }

    // Whether both libavcodec and libavutil have the linked majors, so that
    // every record the GPU decoder shares with the library matches.
    bool has_vulkan_decoder_versions() const;

private:
    SystemFFmpegLibrary(void* handle, NonnullOwnPtr<FFmpegFunctions> functions, int libavcodec_major)
        : m_handle(handle)
        , m_functions(move(functions))
        , m_libavcodec_major(libavcodec_major)
    {
    }

    void* m_handle{nullptr};
    NonnullOwnPtr<FFmpegFunctions> m_functions;
    int m_libavcodec_major{0};
};

}
