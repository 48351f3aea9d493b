/*
 * Feeds built HDR10+ payloads to hdr10plus_scene_peak and checks the scene peak it returns: first
 * for whole payloads that differ from the builder's defaults in a few fields, then for one payload
 * cut at rising lengths.
 */
#include "HDRMetadataBuilders.h"
#include <LibMediaCodecs/HDR10PlusMetadata.h>
#include <gtest/gtest.h>

using namespace Media;
using namespace TestSupport;

TEST(HDR10PlusMetadata, ScenePeakIsTheBrightestMaxsclOfTheFirstWindow)
{
    struct Case {
        char const* name;
        HDR10PlusFields fields;
        Optional<float> scene_peak;
    };
    // A peak is the largest of the three maxscl values divided by ten: 4000 gives 400.0 and 1
    // gives 0.1. The upper limit is 100000, so 100001 gives no value, and neither do three zeros.
    Case const cases[] = {
        {"maxscl 4000", {}, 400.0f},
        {"brightest component last", {.maxscl = {20, 1200, 4000}}, 400.0f},
        {"application version 0", {.application_version = 0}, 400.0f},
        {"three windows", {.num_windows = 3}, 400.0f},
        {"actual peak luminance matrix", {.actual_peak_luminance = true, .rows = 2, .columns = 3}, 400.0f},
        {"largest value", {.maxscl = {100000, 0, 0}}, 10000.0f},
        {"smallest value", {.maxscl = {0, 1, 0}}, 0.1f},
        {"application version 2", {.application_version = 2}, {}},
        {"no windows", {.num_windows = 0}, {}},
        {"all maxscl 0", {.maxscl = {0, 0, 0}}, {}},
        {"maxscl above the range", {.maxscl = {100001, 0, 0}}, {}},
        {"another country", {.country_code = 0x26}, {}},
        {"another provider", {.provider_code = 0x003B}, {}},
        {"another provider-oriented code", {.provider_oriented_code = 0x0002}, {}},
        {"another application", {.application_identifier = 1}, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(hdr10plus_scene_peak(span_of(hdr10plus_payload(test.fields))), test.scene_peak);
    }
}

TEST(HDR10PlusMetadata, TruncatedPayloadGivesNothing)
{
    auto const payload = hdr10plus_payload();
    // Cutting into the maxscl values (which end 137 bits in) leaves nothing.
    for (size_t size = 0; size < 18; ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(hdr10plus_scene_peak(span_of(payload).trim(size)).has_value());
    }
    // Seventeen bytes hold 136 bits, one short of the 137 needed, so 18 is the first length that
    // yields the peak.
    EXPECT_EQ(hdr10plus_scene_peak(span_of(payload).trim(18)), 400.0f);
}
