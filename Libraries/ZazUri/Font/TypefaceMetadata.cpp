/*
 * Fills a TypefaceMetadata from a harfbuzz face, reading some facts through harfbuzz and others
 * straight from the big tables' bytes. load_metadata runs the readers one after another on the
 * same struct, and each reader writes its own fields. apply_variation_values then combines the
 * static style with the variation axes, so it depends on both having been read. Values taken from
 * the tables are stored as found; weight and width are brought into range only when a FontStyle is
 * built.
 */
#include <AK/StdLibExtras.h>
#include <AK/Utf16View.h>
#include <ZazUri/Font/FontTable.h>
#include <ZazUri/Font/Rounding.h>
#include <ZazUri/Font/Typeface.h>
#include <ZazUri/Font/TypefaceMetadata.h>
#include <cmath>
#include <hb-ot.h>
#include <hb.h>
#include <iterator>

namespace Gfx {

namespace {

    // NaN has no weight and ends up at the lowest one.
    i32 rounded_weight(float value)
    {
        // Converting NaN or an out-of-range float to an integer is undefined in C++, so these
        // cases return before the cast. The 0 given for NaN becomes 1 in the clamp of
        // apply_variation_values.
        if (std::isnan(value))
            return 0;
        float const rounded = round_half_away_from_zero(value);
        // As a float this constant is 2147483648, one past the largest i32. The next smaller float
        // is 2147483520, which still fits, so whatever passes both tests can be cast.
        if (rounded >= 2147483647.0f)
            return 2147483647;
        if (rounded <= -2147483648.0f)
            return -2147483647 - 1;
        return static_cast<i32>(rounded);
    }

    // Turns a wdth axis value, a percentage of normal width, into the nearest width class from 1
    // to 9. For example, 106.25 lies 6.25 from both 100 and 112.5 and gets class 5, and 300 gets
    // class 9. NaN is never nearer to anything, so it stays at class 1.
    u16 width_class_for_percentage(float percentage)
    {
        static constexpr float class_percentages[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
        size_t best = 0;
        float best_distance = std::fabs(percentage - class_percentages[0]);
        // Only a strictly nearer class wins, so a tie keeps the narrower one.
        for (size_t index = 1; index < std::size(class_percentages); ++index) {
            float const distance = std::fabs(percentage - class_percentages[index]);
            if (distance < best_distance) {
                best = index;
                best_distance = distance;
            }
        }
        return static_cast<u16>(best + 1);
    }

    // Searches the name table by hand: a 6-byte header with the record count at 2 and the string
    // storage offset at 4, then records of 12 bytes. The loop ends at the first record that does
    // not fit, so a count larger than the table does no harm.
    Optional<String> name_from_raw_table(hb_face_t* face, u16 name_id)
    {
        FontTable const table(face, text_order_tag("name"));
        if (table.size() < 6)
            return {};
        u16 const count = table.read_u16(2);
        size_t const storage = table.read_u16(4);
        for (size_t record = 6, index = 0; index < count && table.contains(record, 12); ++index, record += 12) {
            // Only Unicode-platform records: harfbuzz already offered the others.
            if (table.read_u16(record) != 0 || table.read_u16(record + 6) != name_id)
                continue;
            size_t const length = table.read_u16(record + 8);
            // Both parts are 16-bit values added as size_t, so the sum cannot wrap before the
            // bounds check that follows.
            size_t const start = storage + table.read_u16(record + 10);
            if (length == 0 || !table.contains(start, length))
                continue;
            Vector<u16> units;
            // Lengths are in bytes. An odd last byte is dropped: a length of 5 yields two units,
            // at start and start + 2.
            for (size_t offset = start; offset + 1 < start + length; offset += 2) {
                u16 const unit = table.read_u16(offset);
                if (unit == 0)
                    break;
                units.append(unit);
            }
            // Text with an unpaired surrogate fails to convert, and the search goes on with the
            // next record.
            auto name = String::from_utf16_code_units(Utf16View{units.data(), units.size()}, String::AllowUnpairedSurrogates::No);
            if (!name.is_error())
                return name.release_value();
        }
        return {};
    }

    // Tries the name ids from the most specific family to the plain one, and uses up both sources
    // for one id before turning to the next. The raw table is read only when english_name gives
    // nothing; an empty name from either source moves on to the next id. The result is an empty
    // family when no id has a name.
    FlyString family_name(hb_face_t* face)
    {
        static constexpr u16 wws_family = 21;
        static constexpr u16 typographic_family = 16;
        static constexpr u16 family = 1;
        for (u16 name_id : {wws_family, typographic_family, family}) {
            auto name = english_name(face, name_id);
            if (!name.has_value())
                name = name_from_raw_table(face, name_id);
            if (name.has_value() && !name->is_empty())
                return FlyString{*name};
        }
        return {};
    }

    // Encoding records are 8 bytes each and start at offset 4, with the platform first and the
    // encoding after it.
    bool has_symbol_cmap(hb_face_t* face)
    {
        FontTable const cmap(face, text_order_tag("cmap"));
        if (cmap.size() < 4)
            return false;
        u16 const count = cmap.read_u16(2);
        for (size_t record = 4, index = 0; index < count && cmap.contains(record, 8); ++index, record += 8) {
            if (cmap.read_u16(record) == 3 && cmap.read_u16(record + 2) == 0)
                return true;
        }
        return false;
    }

    void read_static_style(hb_face_t* face, TypefaceMetadata& metadata)
    {
        static constexpr u8 mac_style_bold = 1 << 0;
        static constexpr u8 mac_style_italic = 1 << 1;
        static constexpr u16 fs_selection_italic = 1 << 0;
        static constexpr u16 fs_selection_oblique = 1 << 9;

        FontTable const head(face, text_order_tag("head"));
        // The style flags are a 16-bit big-endian field at offset 44, so the bold and italic bits
        // are in its second byte.
        u8 const mac_style = head.contains(45, 1) ? head.read_u8(45) : 0;
        FontTable const os2(face, text_order_tag("OS/2"));
        // The selection flags at 62 are the last field read here, so 64 bytes are enough. A
        // shorter or absent table leaves the decision to the head flags below.
        if (os2.size() >= 64) {
            metadata.static_weight = os2.read_u16(4);
            metadata.static_width = os2.read_u16(6);
            u16 const selection = os2.read_u16(62);
            // Oblique is tested first because a font may set both bits: 0x0201 gives oblique, not
            // italic. The head table's italic bit still counts here, while its bold bit does not,
            // as the weight comes from OS/2.
            if (selection & fs_selection_oblique)
                metadata.static_slope = FontStyle::oblique;
            else if ((selection & fs_selection_italic) || (mac_style & mac_style_italic))
                metadata.static_slope = FontStyle::italic;
            else
                metadata.static_slope = FontStyle::normal;
            return;
        }
        metadata.static_weight = (mac_style & mac_style_bold) ? 700 : 400;
        metadata.static_width = 5;
        metadata.static_slope = (mac_style & mac_style_italic) ? FontStyle::italic : FontStyle::normal;
    }

    void read_vertical_metrics(hb_face_t* face, TypefaceMetadata& metadata)
    {
        // A new harfbuzz font is scaled to the face's units per em, so the positions come out in
        // font units. It holds its own reference on the face, which the destroy call below gives
        // back.
        hb_font_t* font = hb_font_create(face);
        // Metrics of the default instance, whatever named instance the face selects.
        hb_font_set_var_coords_normalized(font, nullptr, 0);
        hb_position_t position = 0;
        hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &position);
        metadata.ascender = position;
        hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &position);
        metadata.descender = position;
        metadata.line_gap = hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &position) ? position : 0;
        metadata.x_height = hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_X_HEIGHT, &position) ? position : 0;
        hb_font_destroy(font);

        // Reached with both values zero, the code turns to the OS/2 table itself: first the
        // typographic ascender and descender, then the Windows ones. Each size check covers the
        // end of the last field read after it.
        if (metadata.ascender != 0 || metadata.descender != 0)
            return;
        FontTable const os2(face, text_order_tag("OS/2"));
        if (os2.size() < 72) {
            metadata.ascender = 0;
            metadata.descender = 0;
            return;
        }
        i16 const typo_ascender = os2.read_i16(68);
        i16 const typo_descender = os2.read_i16(70);
        if (typo_ascender != 0 || typo_descender != 0) {
            metadata.ascender = typo_ascender;
            metadata.descender = typo_descender;
            metadata.line_gap = os2.size() >= 74 ? os2.read_i16(72) : 0;
            return;
        }
        if (os2.size() >= 78) {
            metadata.ascender = os2.read_u16(74);
            // This field is unsigned and counts downwards, so it is negated to match the sign of
            // the other descenders: 300 is stored as -300.
            metadata.descender = -static_cast<i32>(os2.read_u16(76));
            metadata.line_gap = 0;
        }
    }

    void read_axes(hb_face_t* face, TypefaceMetadata& metadata)
    {
        unsigned axis_count = hb_ot_var_get_axis_count(face);
        if (axis_count == 0)
            return;
        Vector<hb_ot_var_axis_info_t> infos;
        infos.resize(axis_count);
        hb_ot_var_get_axis_infos(face, 0, &axis_count, infos.data());
        // harfbuzz writes back how many axes it filled in, which may be fewer than asked for.
        infos.shrink(min<size_t>(axis_count, infos.size()));

        // A face index above 0xFFFF selects named instance (index >> 16) - 1,
        // whose coordinates then stand for the defaults.
        Vector<float> instance_coordinates;
        // Index 0x20000, for example, selects instance 1, the second one.
        if (unsigned const index = hb_face_get_index(face); index > 0xFFFF) {
            instance_coordinates.resize(infos.size());
            unsigned coordinate_count = static_cast<unsigned>(infos.size());
            unsigned const total = hb_ot_var_named_instance_get_design_coords(face, (index >> 16) - 1, &coordinate_count, instance_coordinates.data());
            // An instance that does not exist returns a total of 0; clearing the coordinates then
            // brings back the axes' own defaults.
            if (total != infos.size())
                instance_coordinates.clear();
        }

        for (size_t index = 0; index < infos.size(); ++index) {
            auto const& info = infos[index];
            float const value = instance_coordinates.is_empty() ? info.default_value : instance_coordinates[index];
            metadata.axes.append(VariationAxis{info.tag, info.min_value, clamp(value, info.min_value, info.max_value), info.max_value});
        }
    }

}

// Starts from the static style and lets each axis the face has replace its part. Settings for axes
// the face lacks have no effect, and an axis without a setting takes its default value, so an
// empty span describes the default instance.
FontStyle TypefaceMetadata::apply_variation_values(Span<FontVariation const> settings) const
{
    i32 weight = static_weight;
    i32 width = static_width;
    Optional<float> italic;
    Optional<float> slant;

    for (auto const& axis : axes) {
        float value = axis.default_value;
        for (auto const& setting : settings) {
            // Settings and axes store their tags in opposite byte orders, so one side is swapped
            // before they are compared.
            if (swap_tag_order(setting.tag) == axis.tag)
                value = clamp(setting.value, axis.minimum, axis.maximum);
        }
        if (axis.tag == HB_TAG('w', 'g', 'h', 't'))
            weight = rounded_weight(value);
        else if (axis.tag == HB_TAG('w', 'd', 't', 'h'))
            width = width_class_for_percentage(value);
        else if (axis.tag == HB_TAG('i', 't', 'a', 'l'))
            italic = value;
        else if (axis.tag == HB_TAG('s', 'l', 'n', 't'))
            slant = value;
    }

    // Decides between oblique and normal once italic is ruled out. A slnt axis has the last word,
    // even over a static oblique; without one the static slope decides.
    auto const slant_rule = [&]() -> u8 {
        if (slant.has_value())
            return *slant != 0 ? FontStyle::oblique : FontStyle::normal;
        return static_slope == FontStyle::oblique ? FontStyle::oblique : FontStyle::normal;
    };
    u8 slope;
    // An ital axis overrides a static italic slope. With ital at 0 and slnt at -10 the result is
    // oblique; with ital at 0 and no slnt axis, a face marked italic comes out normal.
    if (italic.has_value())
        slope = *italic >= 0.5f ? FontStyle::italic : slant_rule();
    else
        slope = static_slope == FontStyle::italic ? FontStyle::italic : slant_rule();

    // A static weight of 0 becomes 1 here and one of 1200 becomes 1000.
    return FontStyle{
        static_cast<u16>(clamp<i32>(weight, 1, 1000)),
        static_cast<u16>(clamp<i32>(width, 1, 9)),
        slope,
    };
}

TypefaceMetadata Typeface::load_metadata(hb_face_t* face)
{
    TypefaceMetadata metadata;
    metadata.family = family_name(face);
    metadata.is_symbol_font = has_symbol_cmap(face);
    read_static_style(face, metadata);
    read_vertical_metrics(face, metadata);
    read_axes(face, metadata);
    // Has to come last, as it reads the static style and the axes filled in above.
    metadata.default_instance_style = metadata.apply_variation_values({});
    return metadata;
}

}
