#pragma once

#include <string_view>

// Every calendar identifier the calendar entries accept, as a page names them.
inline constexpr std::string_view calendar_identifiers[] = {
    "buddhist",
    "chinese",
    "coptic",
    "dangi",
    "ethiopic",
    "ethioaa",
    "gregory",
    "hebrew",
    "indian",
    "islamic",
    "islamic-civil",
    "islamicc",
    "islamic-tbla",
    "islamic-umalqura",
    "iso8601",
    "japanese",
    "persian",
    "roc",
};
