/*
 * Reads length-prefixed fields from a text and turns their values into numbers and dates. The
 * reader keeps a view of the unread rest and cuts each piece off its front, so the caller's text
 * must outlive it. Bad count or length fields throw, while bad values fall back to a default.
 */
#include "core/FieldText.h"

#include "base/TextUtil.h"

#include <charconv>
#include <cmath>

namespace pw {

namespace {
constexpr std::size_t kCountWidth = 4;
constexpr std::size_t kLengthWidth = 5;

// Clamping n makes a short text yield a short or empty piece instead of an out-of-range error.
std::string_view Take(std::string_view& rest, std::size_t n) {
    n = std::min(n, rest.size());
    std::string_view head = rest.substr(0, n);
    rest.remove_prefix(n);
    return head;
}

std::int32_t RequireInt(std::string_view field, const char* what) {
    auto v = TryStrToInt(field);
    if (!v) throw EFieldFormat("'" + std::string(field) + "' is not a valid integer value (" + what + ")");
    return *v;
}
} // namespace

TFieldReader::TFieldReader(std::string_view text) : rest_(text) {
    fields_ = RequireInt(Take(rest_, kCountWidth), "field count");
    if (fields_ < 1 && !rest_.empty())
        throw EFieldFormat("'" + IntToStr(fields_) + "' fields per record cannot hold any data");
}

std::string TFieldReader::Next() {
    const std::int32_t length = RequireInt(Take(rest_, kLengthWidth), "field length");
    return std::string(Take(rest_, length > 0 ? static_cast<std::size_t>(length) : 0));
}

std::int32_t FieldInt(std::string_view value, std::int32_t def) {
    return StrToIntDef(value, def);
}

double FieldReal(std::string_view value, double def) {
    std::string plain;
    plain.reserve(value.size());
    // Commas are dropped wherever they stand: "1,234.5" becomes 1234.5.
    for (char c : value)
        if (c != ',') plain += c;
    std::string_view s = plain;
    // from_chars accepts a minus sign but no leading plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return def;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Text left over after the number, as in "12x", also gives def.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return def;
    return v;
}

} // namespace pw

namespace pw {
double FieldDate(std::string_view value, double def) {
    constexpr double kFirstDay = -693593.0; // 1 January 0001
    constexpr double kPastLastDay = 2958466.0; // 1 January 10000
    const double v = FieldReal(value, def);
    // The upper bound is exclusive, so times during the last day of 9999 still pass.
    return v >= kFirstDay && v < kPastLastDay ? v : def;
}
} // namespace pw
