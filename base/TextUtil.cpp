/*
 * Compares, trims, converts and splits text byte by byte. Case folding touches ASCII letters
 * alone, so results do not depend on the locale and bytes above 127 must match exactly. The
 * searches and prefix tests all rest on SameText, and SplitLines collects what TLineReader yields.
 */
#include "base/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace pw {

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
static char LoCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpCase(c);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LoCase(c);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCase(a[i]) != UpCase(b[i])) return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

// Returns the first match at or after `from`, counted from the start of `hay`. An empty needle
// matches at `from` itself as long as that is not past the end.
std::size_t PosText(std::string_view needle, std::string_view hay, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (SameText(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// The cast matters where char is signed: without it, bytes above 127 would be negative and count
// as blanks.
static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string IntToStr(std::int64_t v) { return std::to_string(v); }

std::optional<std::int32_t> TryStrToInt(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Empty text and a lone sign are refused here.
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // The limit is one above the largest int32, so the digits of "-2147483648" pass before the
        // sign is applied. Testing after each digit also keeps v from overflowing on long input.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (neg) v = -v;
    // Refuses 2147483648 without a minus, which the loop lets through.
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) { return TryStrToInt(s).value_or(def); }

std::string FormatFixed(double v, int decimals, bool thousands) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    // A double can have 309 digits before the point, hence the large buffer.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (!thousands) return s;
    std::size_t start = (s[0] == '-') ? 1 : 0;
    std::size_t dot = s.find('.');
    std::size_t intEnd = dot == std::string::npos ? s.size() : dot;
    std::string out = s.substr(0, start);
    std::size_t digits = intEnd - start;
    for (std::size_t i = 0; i < digits; ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 has seven, so commas
        // precede the second and fifth, giving 1,234,567.
        if (i > 0 && (digits - i) % 3 == 0) out += ',';
        out += s[start + i];
    }
    out += s.substr(intEnd);
    return out;
}

bool TLineReader::Next(std::string_view& line) {
    // A final line break adds no empty line: "a\n" yields just "a".
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) {
        line = text_.substr(at_);
        at_ = text_.size();
        return true;
    }
    line = text_.substr(at_, end - at_);
    // CR LF is skipped as one break, a lone CR or LF likewise, so "a\r\n\nb" yields "a", "" and
    // "b".
    at_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    TLineReader reader(text);
    for (std::string_view line; reader.Next(line);)
        lines.emplace_back(line);
    return lines;
}

// The last line is terminated too, so SplitLines gives back the same list if no entry holds a line
// break.
std::string JoinLinesCRLF(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

} // namespace pw
