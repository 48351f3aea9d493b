/*
 * Loads a libavcodec with dlopen and accepts it only after a series of checks. try_load fills a
 * function table, checks the major version, probes the record layouts and then maps the codec ids,
 * and each step relies on the ones before it. Until the finished record exists, a local guard owns
 * the handle; from then on the record's destructor closes it.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpegLibrary.h>
#include <dlfcn.h>
#include <new>

namespace Media::FFmpeg {

namespace {

    // Closes the library on every way out of try_load unless the finished record
    // takes the handle over.
    class LoadedHandle {
        AK_MAKE_NONCOPYABLE(LoadedHandle);
        AK_MAKE_NONMOVABLE(LoadedHandle);

    public:
        explicit LoadedHandle(void* handle)
            : m_handle(handle)
        {
        }

        ~LoadedHandle()
        {
            if (m_handle)
                dlclose(m_handle);
        }

        void* get() const { return m_handle; }
        // Leaves null behind, so the destructor then closes nothing.
        void* release() { return exchange(m_handle, nullptr); }

    private:
        void* m_handle{nullptr};
    };

    // The objects the layout probes make, freed through the library's own table.
    struct ProbeObjects {
        AK_MAKE_NONCOPYABLE(ProbeObjects);
        AK_MAKE_NONMOVABLE(ProbeObjects);

    public:
        explicit ProbeObjects(FFmpegFunctions const& functions)
            : functions(functions)
        {
        }

        // A probe that fails early leaves the later pointers null, and those are skipped. The
        // function table must outlive this object, and the library must still be open when it is
        // destroyed.
        ~ProbeObjects()
        {
            if (context)
                functions.avcodec_free_context(&context);
            if (packet)
                functions.av_packet_free(&packet);
            if (frame)
                functions.av_frame_free(&frame);
        }

        FFmpegFunctions const& functions;
        AVFrame* frame{nullptr};
        AVPacket* packet{nullptr};
        AVCodecContext* context{nullptr};
    };

}

// FFmpeg packs a version as major, minor and micro, with the major above the low 16 bits: 0x050203
// gives 5.
static int major_of(unsigned version)
{
    return static_cast<int>(version >> 16);
}

// Stops at the first missing name, so on failure the table is only partly filled and must not be
// used. The libavutil functions are found through the same handle, because dlsym also searches the
// libraries that the opened one depends on.
static ErrorOr<void, DecoderError> resolve_functions(void* handle, ByteString const& path, FFmpegFunctions& functions)
{
#define __RESOLVE_FFMPEG_FUNCTION(name)                                                \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
    if (!functions.name)                                                               \
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "{} does not provide {}", path, #name);
    ENUMERATE_FFMPEG_FUNCTIONS(__RESOLVE_FFMPEG_FUNCTION)
#undef __RESOLVE_FFMPEG_FUNCTION
    return {};
}

// The decoders read these fields at the places the linked headers put them
// and set and read these options by name; a library that disagrees is never
// called.
static ErrorOr<void, DecoderError> check_layouts(FFmpegFunctions const& functions)
{
    ProbeObjects objects(functions);

    objects.frame = functions.av_frame_alloc();
    // A new frame has these two values set to something other than zero, so finding them at the
    // linked offsets shows that the fields are where the headers say.
    if (!objects.frame || objects.frame->pts != AV_NOPTS_VALUE || objects.frame->format != -1)
        return DecoderError{DecoderErrorCategory::NotSupported, "AVFrame is not laid out as expected"sv};

    DecoderError const packet_error{DecoderErrorCategory::NotSupported, "AVPacket is not laid out as expected"sv};
    objects.packet = functions.av_packet_alloc();
    if (!objects.packet || objects.packet->pts != AV_NOPTS_VALUE || objects.packet->dts != AV_NOPTS_VALUE || objects.packet->size != 0)
        return packet_error;
    // A new packet's size is zero, which unrelated memory could also hold. Asking for a
    // distinctive size shows that the library writes the field at the offset read here.
    constexpr int probe_packet_size = 1234;
    if (functions.av_new_packet(objects.packet, probe_packet_size) < 0 || objects.packet->size != probe_packet_size || !objects.packet->data)
        return packet_error;

    // No codec is needed: a generic context already carries the options looked up below.
    objects.context = functions.avcodec_alloc_context3(nullptr);
    if (!objects.context)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate an FFmpeg codec context"sv};

    // Only whether the lookup succeeds matters; the values are thrown away.
    for (char const* name : {"threads", "ar", "colorspace", "color_primaries", "color_trc", "color_range"}) {
        int64_t value = 0;
        if (functions.av_opt_get_int(objects.context, name, 0, &value) != 0)
            return DecoderError::formatted(DecoderErrorCategory::NotSupported, "AVCodecContext has no {} option", name);
    }

    AVChannelLayout layout{};
    if (functions.av_opt_get_chlayout(objects.context, "ch_layout", 0, &layout) != 0)
        return DecoderError{DecoderErrorCategory::NotSupported, "AVCodecContext has no ch_layout option"sv};
    // The getter stores a copy that may own memory, so it is released through the same library.
    functions.av_channel_layout_uninit(&layout);
    return {};
}

ErrorOr<NonnullOwnPtr<SystemFFmpegLibrary>, DecoderError> SystemFFmpegLibrary::try_load(ByteString const& path)
{
    // RTLD_NOW binds every symbol during the load, so a library with an unresolved function fails
    // here instead of at its first call.
    LoadedHandle handle(dlopen(path.characters(), RTLD_NOW));
    if (!handle.get())
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "Could not load {}: {}", path, static_cast<char const*>(dlerror()));

    auto* functions = new (std::nothrow) FFmpegFunctions;
    if (!functions)
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    // Declared after the handle, so on an early return the table is freed before the library is
    // closed.
    auto owned_functions = adopt_own(*functions);

    TRY(resolve_functions(handle.get(), path, *functions));

    // The version comes from the library itself, not from its file name. With a linked major of N,
    // the majors N - 3 to N pass.
    auto const major = major_of(functions->avcodec_version());
    if (major < oldest_supported_libavcodec_major || major > newest_supported_libavcodec_major)
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "libavcodec major {} provided by {} is outside the supported range", major, path);

    TRY(check_layouts(*functions));
    functions->map_codec_ids();

    auto* library = new (std::nothrow) SystemFFmpegLibrary(handle.get(), move(owned_functions), major);
    if (!library)
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    // The guard gives up the handle only once the record holds it. Releasing it before the
    // allocation check would leave the library open on failure.
    handle.release();
    return adopt_own(*library);
}

SystemFFmpegLibrary::~SystemFFmpegLibrary()
{
    dlclose(m_handle);
}

// Both are compared because frames belong to libavutil, whose major is numbered apart from
// libavcodec's. An older libavcodec that try_load accepts still gives false here.
bool SystemFFmpegLibrary::has_vulkan_decoder_versions() const
{
    return major_of(m_functions->avcodec_version()) == LIBAVCODEC_VERSION_MAJOR
        && major_of(m_functions->avutil_version()) == LIBAVUTIL_VERSION_MAJOR;
}

}
