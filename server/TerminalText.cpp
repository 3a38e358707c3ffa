/*
 * Escapes client text so that it stays on one line and holds nothing a terminal would act on.
 * TerminalText walks the input by single bytes or whole UTF-8 sequences; Utf8Length decides
 * whether a high byte starts a valid sequence, and Hex spells out the bytes that may not pass.
 */
#include "server/TerminalText.h"

#include <cstdio>

namespace pw::server {

namespace {

void Hex(std::string& out, unsigned char c) {
    // Four characters and the closing NUL: 0x1B becomes \x1B.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

// Length of the valid UTF-8 sequence starting at `i` (2 to 4), 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    // Range for the second byte, narrowed below to shut out overlong forms (E0, F0) and code
    // points above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

} // namespace

std::string TerminalText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(s, i);
            // U+0080 to U+009F are the C1 controls (a CSI among them) in UTF-8 terminals too.
            const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
            if (n == 0 || c1) {
                // An invalid byte goes out alone and the scan resumes at the next one; a C1 pair
                // goes out whole, C2 9B as \xC2\x9B.
                for (std::size_t k = 0; k < (n ? n : 1); ++k)
                    Hex(out, static_cast<unsigned char>(s[i + k]));
                i += n ? n : 1;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        // Doubled, so a client's own backslash and n cannot pass for an escaped LF.
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                Hex(out, c);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

} // namespace pw::server
