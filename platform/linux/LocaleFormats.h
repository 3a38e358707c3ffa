#pragma once
// The user's regional date and time formats, from the locale's strftime formats.

#include "platform/System.h"

#include <optional>
#include <string>
#include <string_view>

namespace pw::platform::linux_backend {

struct ConvertedFormat {
    std::string Pattern;
    char Separator;
};

// Converts a strftime date format (the locale's D_FMT) into the program's pattern language:
// the first separator character becomes "/" and is returned as the date separator, other
// literal text is quoted. nullopt for conversions the pattern language cannot show.
std::optional<ConvertedFormat> ConvertDateFormat(std::string_view strftimeFormat);
// The same for a time format (T_FMT); `ampmFormat` (T_FMT_AMPM) is what %r stands for.
std::optional<ConvertedFormat> ConvertTimeFormat(std::string_view strftimeFormat,
                                                 std::string_view ampmFormat = "%I:%M:%S %p");

// The formats of the user's LC_TIME locale; the defaults of RegionalFormats for the C locale
// or a format that does not convert.
RegionalFormats ReadRegionalFormats();

} // namespace pw::platform::linux_backend
