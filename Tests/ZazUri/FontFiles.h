/*
 * Names font files by absolute path, loads one into shared immutable bytes and wraps those bytes
 * in a Gfx::Typeface that builds HarfBuzz faces on request. open() goes through read() and
 * create() to the private constructor, and create_harfbuzz_face() later passes the bytes on
 * through blob_over(). The typeface and each blob share ownership of the bytes, so a face's data
 * stays alive after its typeface is gone.
 */
#pragma once

// The installed font files the font tests read, and a typeface over a file's
// bytes as a program that uses the library would make one.

#include <AK/NonnullRefPtr.h>
#include <ZazUri/Font/Typeface.h>
#include <atomic>
#include <fstream>
#include <hb.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace FontFiles {

// Has to be defined before the paths built from it, because these strings are initialised at run
// time in order of definition.
inline std::string const dejavu = "/usr/share/fonts/truetype/dejavu/";
inline std::string const dejavu_sans = dejavu + "DejaVuSans.ttf";
inline std::string const dejavu_sans_bold = dejavu + "DejaVuSans-Bold.ttf";
inline std::string const dejavu_sans_oblique = dejavu + "DejaVuSans-Oblique.ttf";
inline std::string const dejavu_sans_condensed = dejavu + "DejaVuSansCondensed.ttf";
inline std::string const dejavu_serif_italic = dejavu + "DejaVuSerif-Italic.ttf";
inline std::string const dejavu_sans_mono = dejavu + "DejaVuSansMono.ttf";
inline std::string const dejavu_math = dejavu + "DejaVuMathTeXGyre.ttf";
inline std::string const inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
inline std::string const inter_italic = "/usr/share/fonts/truetype/inter-vf/Inter-italic.var.ttf";
inline std::string const noto_color_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Every file above; Meta/setup.sh installs them.
inline std::vector<std::string> const all = {
    dejavu_sans,
    dejavu_sans_bold,
    dejavu_sans_oblique,
    dejavu_sans_condensed,
    dejavu_serif_italic,
    dejavu_sans_mono,
    dejavu_math,
    inter,
    inter_italic,
    noto_color_emoji,
};

// Fonts of the scripts that the shaping tests compare with hb-shape.
inline std::string const noto = "/usr/share/fonts/truetype/noto/";
inline std::string const noto_sans = noto + "NotoSans-Regular.ttf";
inline std::string const noto_sans_arabic = noto + "NotoSansArabic-Regular.ttf";
inline std::string const noto_sans_hebrew = noto + "NotoSansHebrew-Regular.ttf";
inline std::string const noto_sans_devanagari = noto + "NotoSansDevanagari-Regular.ttf";
inline std::string const noto_sans_symbols2 = noto + "NotoSansSymbols2-Regular.ttf";
// Cubic (CFF) outlines.
inline std::string const cantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

using Bytes = std::vector<uint8_t>;

inline std::shared_ptr<Bytes const> read(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    // Without this check a missing file would come back as an empty vector and fail much later.
    if (!file)
        throw std::runtime_error("cannot read " + path + " (run Meta/setup.sh)");
    return std::make_shared<Bytes const>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A harfbuzz blob that keeps the bytes alive as long as harfbuzz needs them.
inline hb_blob_t* blob_over(std::shared_ptr<Bytes const> bytes)
{
    // HarfBuzz keeps only a plain pointer as user data, so a heap copy of the shared_ptr holds the
    // reference until the callback deletes it.
    auto* holder = new std::shared_ptr<Bytes const>(std::move(bytes));
    auto const& data = **holder;
    // HarfBuzz runs the callback even when it cannot make the blob, so holder must not be used or
    // deleted after this call.
    return hb_blob_create(reinterpret_cast<char const*>(data.data()), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, holder,
        [](void* user_data) { delete static_cast<std::shared_ptr<Bytes const>*>(user_data); });
}

enum class FaceSource {
    // hb_face_create over the whole file, as a typeface of font bytes.
    WholeFile,
    // A face that hands out single tables and has no file behind it.
    TableByTable,
};

// Declared outside TestTypeface because a nested struct's default member initialisers could not be
// used by the default argument of open().
struct TypefaceOptions {
    unsigned face_index{0};
    FaceSource source{FaceSource::WholeFile};
    uint8_t metrics_rounding_kind{0};
    AK::Optional<Gfx::FontStyle> fixed_style{};
};

class TestTypeface final : public Gfx::Typeface {
public:
    using Options = TypefaceOptions;

    static NonnullRefPtr<TestTypeface> create(std::shared_ptr<Bytes const> bytes, Options options)
    {
        return adopt_ref(*new TestTypeface(std::move(bytes), options));
    }
    static NonnullRefPtr<TestTypeface> create(std::shared_ptr<Bytes const> bytes) { return create(std::move(bytes), Options{}); }
    static NonnullRefPtr<TestTypeface> open(std::string const& path, Options options = {}) { return create(read(path), options); }

private:
    TestTypeface(std::shared_ptr<Bytes const> bytes, Options options)
        : Typeface(s_next_id++, options.metrics_rounding_kind)
        , m_bytes(std::move(bytes))
        , m_options(options)
    {
    }

    hb_face_t* create_harfbuzz_face() const override
    {
        hb_blob_t* blob = blob_over(m_bytes);
        hb_face_t* file_face = hb_face_create(blob, m_options.face_index);
        // The face took its own reference to the blob, so only the local one is dropped.
        hb_blob_destroy(blob);
        if (m_options.source == FaceSource::WholeFile)
            return file_face;
        // file_face becomes the table source and belongs to the new face, whose destroy callback
        // releases it.
        hb_face_t* face = hb_face_create_for_tables(
            [](hb_face_t*, hb_tag_t tag, void* user_data) { return hb_face_reference_table(static_cast<hb_face_t*>(user_data), tag); },
            file_face, [](void* user_data) { hb_face_destroy(static_cast<hb_face_t*>(user_data)); });
        // A face made over a table callback reports index 0 until told otherwise; file_face
        // already picked the tables, so this changes only the reported index.
        hb_face_set_index(face, m_options.face_index);
        return face;
    }

    AK::Optional<Gfx::FontStyle> fixed_style() const override { return m_options.fixed_style; }

    // Atomic so that typefaces created on several threads get different ids; counting starts at 1.
    static inline std::atomic<uint64_t> s_next_id{1};

    std::shared_ptr<Bytes const> m_bytes;
    Options m_options;
};

}
