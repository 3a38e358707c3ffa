/*
 * Converts the locale's strftime formats for date and time into patterns with fields such as dd,
 * mmm and nn. tokenize breaks a format into fields and literal text, convert picks the separator
 * from the literals and joins the pieces again, and appendLiteral quotes text that would otherwise
 * read as part of the pattern. ReadRegionalFormats takes the locale name from the environment and
 * leaves the defaults of RegionalFormats in place for what cannot be converted.
 */
#include "platform/linux/LocaleFormats.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <utility>
#include <vector>

namespace pw::platform::linux_backend {

namespace {

struct Piece {
    bool field;
    std::string text;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a strftime format into pattern fields and literal text; false for what the pattern
// language has no field for (eras, week numbers, time zones, ...).
bool tokenize(std::string_view f, std::string_view ampm, int depth, std::vector<Piece>& out) {
    // The twelve-hour format is supplied from outside and could contain %r itself; the limit ends
    // such a recursion.
    if (depth > 3) return false;
    auto literal = [&out](char c) {
        // Neighbouring literal characters share one piece, so a text such as ". " is later quoted
        // as a unit.
        if (out.empty() || out.back().field) out.push_back({false, {}});
        out.back().text += c;
    };
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            literal(f[i]);
            continue;
        }
        char pad = 0;
        // Of several flags the last one counts. A field width after them is skipped, as the
        // patterns have no use for it.
        while (++i < f.size() && (f[i] == '-' || f[i] == '_' || f[i] == '0' || f[i] == '^' || f[i] == '#'))
            pad = f[i];
        while (i < f.size() && isDigit(f[i]))
            ++i;
        if (i < f.size() && f[i] == 'E') return false;
        if (i < f.size() && f[i] == 'O') ++i; // alternative digits: ours are the usual ones
        if (i >= f.size()) return false;
        // Zero-padded fields lose their padding with "-" or "_"; blank-padded ones gain it with "0".
        const bool unpadded = pad == '-' || pad == '_';
        // padded says whether strftime pads the field with zeros by default. Thus %d gives "dd"
        // and %-d gives "d", while %e gives "d" and %0e gives "dd".
        auto num = [&](const char* two, const char* one, bool padded) {
            out.push_back({true, (padded ? !unpadded : pad == '0') ? two : one});
        };
        switch (f[i]) {
        case 'd':
            num("dd", "d", true);
            break;
        case 'e':
            num("dd", "d", false);
            break;
        case 'm':
            num("mm", "m", true);
            break;
        case 'y':
            out.push_back({true, "yy"});
            break;
        case 'Y':
            out.push_back({true, "yyyy"});
            break;
        case 'b':
        case 'h':
            out.push_back({true, "mmm"});
            break;
        case 'B':
            out.push_back({true, "mmmm"});
            break;
        case 'a':
            out.push_back({true, "ddd"});
            break;
        case 'A':
            out.push_back({true, "dddd"});
            break;
        // Both clocks give the same field; in the result just the AM/PM piece from %p tells the
        // twelve-hour form apart.
        case 'H':
        case 'I':
            num("hh", "h", true);
            break;
        case 'k':
        case 'l':
            num("hh", "h", false);
            break;
        case 'M':
            // Minutes are "nn" because "mm" is the month.
            num("nn", "n", true);
            break;
        case 'S':
            num("ss", "s", true);
            break;
        case 'p':
            out.push_back({true, "AM/PM"});
            break;
        case 'P':
            out.push_back({true, "am/pm"});
            break;
        case '%':
            literal('%');
            break;
        case 'D':
            if (!tokenize("%m/%d/%y", ampm, depth + 1, out)) return false;
            break;
        case 'F':
            if (!tokenize("%Y-%m-%d", ampm, depth + 1, out)) return false;
            break;
        case 'R':
            if (!tokenize("%H:%M", ampm, depth + 1, out)) return false;
            break;
        case 'T':
            if (!tokenize("%H:%M:%S", ampm, depth + 1, out)) return false;
            break;
        case 'r':
            // %r stands for the locale's own twelve-hour format, so that format is expanded in its
            // place.
            if (!tokenize(ampm, ampm, depth + 1, out)) return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// Writes literal text so the pattern language shows it as it is: the separator becomes its
// placeholder, letters, other placeholders and non-ASCII bytes are quoted.
void appendLiteral(std::string& out, const std::string& text, char separator, char placeholder) {
    char openQuote = 0;
    for (char c : text) {
        if (c == separator) {
            // An open quote has to be closed first, or the placeholder would be shown as plain
            // text.
            if (openQuote) out += std::exchange(openQuote, 0);
            out += placeholder;
            continue;
        }
        // The separator was dealt with above, so a "/" or ":" that gets here is ordinary text and
        // must not be read as a placeholder. The text " de " comes out as a blank, "de" in double
        // quotes and a blank.
        const bool needsQuote =
            isAsciiLetter(c) || c == '/' || c == ':' || c == '"' || c == '\'' || static_cast<unsigned char>(c) >= 0x80;
        if (!needsQuote) {
            if (openQuote) out += std::exchange(openQuote, 0);
            out += c;
            continue;
        }
        // A double quote cannot stand inside double quotes, so it is wrapped in single ones;
        // changing the kind closes the open run first.
        const char quote = c == '"' ? '\'' : '"';
        if (openQuote != quote) {
            if (openQuote) out += openQuote;
            out += quote;
            openQuote = quote;
        }
        out += c;
    }
    if (openQuote) out += openQuote;
}

std::optional<ConvertedFormat> convert(std::string_view format, std::string_view ampm, char placeholder) {
    std::vector<Piece> pieces;
    if (format.empty() || !tokenize(format, ampm, 0, pieces)) return std::nullopt;
    bool anyField = false;
    char separator = 0;
    for (const auto& p : pieces) {
        anyField = anyField || p.field;
        // The first suitable punctuation mark in the whole format becomes the separator.
        // "%d.%m.%Y" gives the pattern "dd/mm/yyyy" with separator ".".
        if (p.field || separator) continue;
        for (char c : p.text) {
            if (c > ' ' && c < 0x7f && !isAsciiLetter(c) && !isDigit(c) && c != '"' && c != '\'' && c != '%') {
                separator = c;
                break;
            }
        }
    }
    if (!anyField) return std::nullopt;
    // With no punctuation the placeholder doubles as separator: "%d %b %Y" as a date gives "dd mmm
    // yyyy" and "/".
    ConvertedFormat result{{}, separator ? separator : placeholder};
    for (const auto& p : pieces) {
        if (p.field)
            result.Pattern += p.text;
        else
            appendLiteral(result.Pattern, p.text, separator, placeholder);
    }
    return result;
}

// The LC_TIME locale the environment asks for, by the usual precedence.
std::string timeLocaleName() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one is asked.
        if (v && *v) return v;
    }
    return "C";
}

bool isPlainCLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

} // namespace

std::optional<ConvertedFormat> ConvertDateFormat(std::string_view strftimeFormat) {
    // A date format has no twelve-hour format of its own to pass on, so a fixed one serves in case
    // it contains %r.
    return convert(strftimeFormat, "%I:%M:%S %p", '/');
}

std::optional<ConvertedFormat> ConvertTimeFormat(std::string_view strftimeFormat, std::string_view ampmFormat) {
    return convert(strftimeFormat, ampmFormat, ':');
}

RegionalFormats ReadRegionalFormats() {
    RegionalFormats formats;
    const std::string name = timeLocaleName();
    if (isPlainCLocale(name)) return formats;
    // A separate locale object leaves the locale of the process untouched. Creation fails when the
    // named locale is not installed, and the defaults are returned.
    locale_t loc = ::newlocale(LC_TIME_MASK, name.c_str(), locale_t(0));
    if (loc == locale_t(0)) return formats;
    // Pattern and separator are replaced together, since the placeholders in the pattern stand for
    // that separator. Date and time are converted independently, so one can keep its default while
    // the other changes. The strings from nl_langinfo_l belong to loc and are used up before it is
    // freed.
    if (auto date = ConvertDateFormat(::nl_langinfo_l(D_FMT, loc))) {
        formats.ShortDateFormat = date->Pattern;
        formats.DateSeparator = date->Separator;
    }
    if (auto time = ConvertTimeFormat(::nl_langinfo_l(T_FMT, loc), ::nl_langinfo_l(T_FMT_AMPM, loc))) {
        formats.LongTimeFormat = time->Pattern;
        formats.TimeSeparator = time->Separator;
    }
    ::freelocale(loc);
    return formats;
}

} // namespace pw::platform::linux_backend
