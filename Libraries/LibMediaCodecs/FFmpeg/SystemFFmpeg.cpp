/*
 * Picks at most one libavcodec of the system and keeps it until the process ends. load_for_process
 * gathers the override and the sonames, choose_library tries them, and the result lands in a
 * static pointer that library() hands out. Without an override, a candidate has to decode
 * something the linked FFmpeg cannot, or it is closed again.
 */
#include <AK/Format.h>
#include <LibCore/System.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>

namespace Media::FFmpeg::SystemFFmpeg {

// Deliberately never destroyed: decoder threads may still call into the
// library while the process exits.
static bool s_loaded = false;
// Null both before loading and when nothing was kept, so s_loaded, not this pointer, tells whether
// the choice has been made.
static SystemFFmpegLibrary* s_library = nullptr;

void load_for_process()
{
    if (s_loaded)
        return;
    auto const override_path = Core::System::getenv(override_variable, true);
    auto const sonames = default_sonames();
    s_library = choose_library(override_path, FFmpegFunctions::linked(), sonames.span()).leak_ptr();
    s_loaded = true;
}

SystemFFmpegLibrary* library()
{
    return s_library;
}

bool adds_codec(SystemFFmpegLibrary const& library, FFmpegFunctions const& base)
{
    auto const& functions = library.functions();
    for (size_t index = 1; index < FFmpegFunctions::codec_count; ++index) {
        auto const codec = static_cast<CodecID>(index);
        // Each table is asked with the id from its own codec_id, so an id of one library is never
        // passed to the other.
        if (base.avcodec_find_decoder(base.codec_id(codec)))
            continue;
        if (functions.avcodec_find_decoder(functions.codec_id(codec)))
            return true;
    }
    return false;
}

Vector<ByteString> default_sonames()
{
    Vector<ByteString> sonames;
    for (int major = SystemFFmpegLibrary::newest_supported_libavcodec_major; major >= SystemFFmpegLibrary::oldest_supported_libavcodec_major; --major)
        sonames.append(ByteString::formatted("libavcodec.so.{}", major));
    return sonames;
}

static OwnPtr<SystemFFmpegLibrary> load_override(StringView path)
{
    // A relative name would be looked up in the library search path or the
    // working directory, neither of which the person setting it chose.
    if (!path.starts_with('/')) {
        dbgln("SystemFFmpeg: {} must be an absolute path", override_variable);
        return nullptr;
    }
    auto library_or_error = SystemFFmpegLibrary::try_load(ByteString(path));
    if (library_or_error.is_error()) {
        dbgln("SystemFFmpeg: {}", library_or_error.error().message());
        return nullptr;
    }
    return library_or_error.release_value();
}

OwnPtr<SystemFFmpegLibrary> choose_library(Optional<StringView> override_path, FFmpegFunctions const& base, Span<ByteString const> candidates)
{
    // A failed override returns null here and does not fall back to the candidates.
    if (override_path.has_value())
        return load_override(*override_path);

    for (auto const& candidate : candidates) {
        auto library_or_error = SystemFFmpegLibrary::try_load(candidate);
        if (library_or_error.is_error())
            continue;
        auto library = library_or_error.release_value();
        // A library that adds nothing is destroyed at the end of this pass, which closes it before
        // the next candidate is loaded.
        if (adds_codec(*library, base))
            return library;
    }
    return nullptr;
}

}
