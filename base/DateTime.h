#pragma once
// TDateTime: days since 30 December 1899 with the time of day as the fraction.
// Formatting and parsing use the pattern language of the original platform:
// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm, "/" and ":" for the
// separators of the format settings, quoted literals in '...' or "...".

#include "base/FormatSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);           // throws pw::Exception on a bad date
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // throws pw::Exception on a bad time
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt); // 1 = Sunday .. 7 = Saturday

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Short date + " " + long time, as the list files write times.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
// Reads what DateTimeToStr wrote (date alone also accepted); nullopt when it is not a date.
std::optional<TDateTime> TryStrToDateTime(std::string_view s, const TFormatSettings& fs = FormatSettings());

// How the program's own files keep a date: "2024-12-25 13:45:00", the date alone at midnight;
// the same in every locale.
std::string FormatStoredDateTime(TDateTime dt);
// Reads a stored date: "yyyy-mm-dd[ hh:nn:ss]" first, then the regional short date order, then
// day-month-year, month-day-year and year-month-day, taking the first reading that is a valid
// date. Files written by older versions or under another locale keep their dates this way.
std::optional<TDateTime> ReadStoredDateTime(std::string_view s, const TFormatSettings& fs = FormatSettings());

// A time span in milliseconds (an uptime) as whole days, hours, minutes and seconds.
struct TSpanParts {
    std::uint32_t Days, Hours, Minutes, Seconds;
};
TSpanParts SplitSpan(std::uint32_t ms);

} // namespace pw
