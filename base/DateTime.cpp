#include "base/DateTime.h"

#include "base/Exceptions.h"
#include "base/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace pw {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 to the date (proleptic Gregorian), as civil-day arithmetic.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468; // days since 1970-01-01
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

const long long kEpochOffset = DaysFromCivil(1899, 12, 30); // 1899-12-30 relative to 1970-01-01

long long DatePart(TDateTime dt) { return static_cast<long long>(std::trunc(dt)); }

// Milliseconds of the day, rounded, as the original platform decodes times.
long long TimeMs(TDateTime dt) {
    double frac = std::fabs(dt - std::trunc(dt));
    long long ms = std::llround(frac * 86400000.0);
    return ms >= 86400000 ? 86399999 : ms;
}

std::string Pad(int v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

} // namespace

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<TDateTime>(DaysFromCivil(year, unsigned(month), unsigned(day)) - kEpochOffset);
}

TDateTime EncodeDate(int year, int month, int day) {
    auto d = TryEncodeDate(year, month, day);
    if (!d) throw Exception("Invalid argument to date encode");
    return *d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw Exception("Invalid argument to time encode");
    return (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    CivilFromDays(DatePart(dt) + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    long long ms = TimeMs(dt);
    hour = int(ms / 3600000);
    min = int(ms / 60000 % 60);
    sec = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
    long long days = DatePart(dt) + kEpochOffset; // days since 1970-01-01, a Thursday
    long long w = (days % 7 + 7 + 4) % 7;          // 0 = Sunday
    return int(w) + 1;
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    const std::string up = UpperCase(pattern);
    const bool twelveHour = up.find("AM/PM") != std::string::npos || up.find("A/P") != std::string::npos ||
                            up.find("AMPM") != std::string::npos;

    std::string out;
    bool lastWasHour = false;
    std::size_t i = 0;
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < up.size() && up[i + n] == c) ++n;
        return n;
    };
    while (i < pattern.size()) {
        char c = up[i];
        if (c == '"' || c == '\'') {
            std::size_t end = pattern.find(pattern[i], i + 1);
            if (end == std::string_view::npos) end = pattern.size();
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (up.compare(i, 5, "AM/PM") == 0) {
            out += h < 12 ? std::string(pattern.substr(i, 2)) : std::string(pattern.substr(i + 3, 2));
            i += 5;
            continue;
        }
        if (up.compare(i, 3, "A/P") == 0) {
            out += h < 12 ? pattern[i] : pattern[i + 2];
            i += 3;
            continue;
        }
        if (up.compare(i, 4, "AMPM") == 0) {
            out += h < 12 ? "am" : "pm";
            i += 4;
            continue;
        }
        switch (c) {
        case 'C': {
            out += FormatDateTime(fs.ShortDateFormat, dt, fs);
            if (TimeMs(dt) != 0) out += " " + FormatDateTime(fs.LongTimeFormat, dt, fs);
            ++i;
            lastWasHour = false;
            continue;
        }
        case 'D': {
            std::size_t n = run('D');
            if (n == 1) out += std::to_string(d);
            else if (n == 2) out += Pad(d, 2);
            else if (n == 3) out += fs.ShortDayNames[DayOfWeek(dt) - 1];
            else if (n == 4) out += fs.LongDayNames[DayOfWeek(dt) - 1];
            else if (n == 5) out += FormatDateTime(fs.ShortDateFormat, dt, fs);
            else out += FormatDateTime(fs.LongDateFormat, dt, fs);
            i += n;
            lastWasHour = false;
            continue;
        }
        case 'M': {
            std::size_t n = run('M');
            if (lastWasHour && n <= 2) out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
            else if (n == 1) out += std::to_string(mo);
            else if (n == 2) out += Pad(mo, 2);
            else if (n == 3) out += fs.ShortMonthNames[mo - 1];
            else out += fs.LongMonthNames[mo - 1];
            i += n;
            lastWasHour = false;
            continue;
        }
        case 'Y': {
            std::size_t n = run('Y');
            out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
            i += n;
            lastWasHour = false;
            continue;
        }
        case 'H': {
            std::size_t n = run('H');
            int hh = h;
            if (twelveHour) hh = h % 12 == 0 ? 12 : h % 12;
            out += n == 1 ? std::to_string(hh) : Pad(hh, 2);
            i += n;
            lastWasHour = true;
            continue;
        }
        case 'N': {
            std::size_t n = run('N');
            out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
            i += n;
            lastWasHour = false;
            continue;
        }
        case 'S': {
            std::size_t n = run('S');
            out += n == 1 ? std::to_string(s) : Pad(s, 2);
            i += n;
            lastWasHour = false;
            continue;
        }
        case 'Z': {
            std::size_t n = run('Z');
            out += n >= 3 ? Pad(ms, 3) : std::to_string(ms);
            i += n;
            continue;
        }
        case 'T': {
            std::size_t n = run('T');
            out += FormatDateTime(fs.LongTimeFormat, dt, fs);
            i += n;
            continue;
        }
        case '/':
            out += fs.DateSeparator;
            ++i;
            continue;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            continue;
        default:
            out += pattern[i];
            ++i;
            continue;
        }
    }
    return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
    std::string out = FormatDateTime(fs.ShortDateFormat, dt, fs);
    if (TimeMs(dt) != 0) out += " " + FormatDateTime(fs.LongTimeFormat, dt, fs);
    return out;
}

namespace {

// Numbers of a text in order; names of months are read as their number.
struct Token {
    int value;
    bool isMonthName;
};

std::vector<Token> NumbersOf(std::string_view s, const TFormatSettings& fs) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            long long v = 0;
            std::size_t n = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                if (++n > 9) return {};
                v = v * 10 + (s[i++] - '0');
            }
            out.push_back({int(v), false});
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            std::size_t b = i;
            while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
            std::string_view word = s.substr(b, i - b);
            for (int m = 0; m < 12; ++m)
                if (SameText(word, fs.LongMonthNames[m]) || SameText(word, fs.ShortMonthNames[m]))
                    out.push_back({m + 1, true});
        } else {
            ++i;
        }
    }
    return out;
}

// Order of day, month and year in the short date format, as 'D', 'M', 'Y'.
std::string DateOrder(const std::string& format) {
    std::string order;
    for (char c : UpperCase(format))
        if ((c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos) order += c;
    return order.size() == 3 ? order : "DMY";
}

} // namespace

namespace {

// Reads "date[ time]" with the numbers of the date in the given order ("DMY", "MDY", "YMD").
std::optional<TDateTime> ReadInOrder(const std::string& s, const std::string& order, const TFormatSettings& fs) {
    // The date is the part up to the first blank; the rest is the time.
    std::size_t blank = s.find(' ');
    std::string datePart = s.substr(0, blank);
    std::string timePart = blank == std::string::npos ? std::string() : Trim(s.substr(blank + 1));

    auto nums = NumbersOf(datePart, fs);
    if (nums.size() != 3) return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[k] == 'D') day = nums[k].value;
        else if (order[k] == 'M') month = nums[k].value;
        else year = nums[k].value;
    }
    if (year < 100) year += year < 50 ? 2000 : 1900; // two-digit years, as the locale may write them
    auto date = TryEncodeDate(year, month, day);
    if (!date) return std::nullopt;
    if (timePart.empty()) return date;

    std::string up = UpperCase(timePart);
    bool pm = up.find("PM") != std::string::npos, am = up.find("AM") != std::string::npos;
    auto t = NumbersOf(timePart, fs);
    if (t.empty() || t.size() > 4) return std::nullopt;
    int h = t[0].value, mi = t.size() > 1 ? t[1].value : 0, sec = t.size() > 2 ? t[2].value : 0,
        ms = t.size() > 3 ? t[3].value : 0;
    if (pm && h < 12) h += 12;
    if (am && h == 12) h = 0;
    if (h > 23 || mi > 59 || sec > 59 || ms > 999) return std::nullopt;
    double time = (h * 3600000.0 + mi * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
    return *date >= 0 ? *date + time : *date - time;
}

// "yyyy-mm-dd" with a four-digit year, optionally followed by a blank or "T" and the time.
bool LooksIso(const std::string& s) {
    const auto digits = [&s](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    return digits(0, 4) && s.size() > 4 && s[4] == '-';
}

} // namespace

std::optional<TDateTime> TryStrToDateTime(std::string_view text, const TFormatSettings& fs) {
    std::string s = Trim(text);
    if (s.empty()) return std::nullopt;
    return ReadInOrder(s, DateOrder(fs.ShortDateFormat), fs);
}

std::string FormatStoredDateTime(TDateTime dt) {
    std::string out = FormatDateTime("yyyy'-'mm'-'dd", dt);
    if (TimeMs(dt) != 0) out += FormatDateTime("' 'hh':'nn':'ss", dt);
    return out;
}

std::optional<TDateTime> ReadStoredDateTime(std::string_view text, const TFormatSettings& fs) {
    std::string s = Trim(text);
    if (s.empty()) return std::nullopt;
    if (LooksIso(s)) {
        if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
        return ReadInOrder(s, "YMD", fs);
    }
    const std::string regional = DateOrder(fs.ShortDateFormat);
    for (const std::string& order : {regional, std::string("DMY"), std::string("MDY"), std::string("YMD")})
        if (auto dt = ReadInOrder(s, order, fs)) return dt;
    return std::nullopt;
}

TSpanParts SplitSpan(std::uint32_t ms) {
    return {ms / 86400000u, ms % 86400000u / 3600000u, ms % 3600000u / 60000u, ms % 60000u / 1000u};
}

} // namespace pw
