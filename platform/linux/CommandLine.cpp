/*
 * Splits a command line into a program path and its arguments. The program comes first under its
 * own rules, and the index left behind it is where the argument loop starts. That loop builds one
 * argument per round, with a flag for whether blanks are inside quotes.
 */
#include "platform/linux/CommandLine.h"

namespace pw::platform::linux_backend {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

std::size_t tokenEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && !isBlank(s[i]))
        ++i;
    return i;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view s,
                                          const std::function<bool(const std::string&)>& isProgram) {
    std::vector<std::string> out;
    std::size_t i = skipBlanks(s, 0);
    if (i >= s.size()) return out;

    if (s[i] == '"') {
        auto close = s.find('"', i + 1);
        // Without a closing quote the rest of the line is the program.
        if (close == std::string_view::npos) close = s.size();
        out.emplace_back(s.substr(i + 1, close - i - 1));
        i = close < s.size() ? close + 1 : close;
    } else {
        const std::size_t start = i;
        std::size_t end = tokenEnd(s, i);
        if (isProgram && !isProgram(std::string(s.substr(start, end - start)))) {
            // For "/opt/my app/run x" the token "/opt/my" is rejected and "/opt/my app/run" tried
            // next. If no prefix is accepted, the program ends at the first blank after all.
            for (std::size_t probe = end; probe < s.size();) {
                probe = tokenEnd(s, skipBlanks(s, probe));
                if (isProgram(std::string(s.substr(start, probe - start)))) {
                    end = probe;
                    break;
                }
            }
        }
        out.emplace_back(s.substr(start, end - start));
        i = end;
    }

    for (;;) {
        i = skipBlanks(s, i);
        if (i >= s.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !isBlank(s[i]))) {
            if (s[i] == '\\') {
                std::size_t j = i;
                while (j < s.size() && s[j] == '\\')
                    ++j;
                const std::size_t count = j - i;
                if (j < s.size() && s[j] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote. Two
                    // give one backslash and leave the quote for the next round, where it toggles
                    // grouping.
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++j;
                    }
                } else {
                    arg.append(count, '\\');
                }
                i = j;
            } else if (s[i] == '"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        // Pushed even when empty, so a bare "" counts as an argument.
        out.push_back(std::move(arg));
    }
    return out;
}

} // namespace pw::platform::linux_backend
