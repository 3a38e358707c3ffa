/*
 * Splits a control line into a verb, words and key=value pairs, and quotes text so that it can
 * stand in such a line. parseLine finds where a token starts and whether it has a key; readToken
 * then reads the word or value, resolves quotes and escapes, and moves the shared index past it.
 */
#include "LineCommand.h"

namespace iexplore {

std::string LineCommand::id() const {
    auto it = Values.find("id");
    // An id= that is present but empty wins too; the words are not consulted then.
    if (it != Values.end()) return it->second;
    return Words.empty() ? std::string() : Words.front();
}

std::string LineCommand::value(const std::string& key, const std::string& fallback) const {
    auto it = Values.find(key);
    return it == Values.end() ? fallback : it->second;
}

namespace {

// Reads one token starting at i; a quoted part may appear anywhere in it.
bool readToken(const std::string& line, std::size_t& i, std::string& out, std::string& error) {
    // Quoted and bare parts join up: ab"c d"e gives abc de. On success i rests on the blank or at
    // the end of the line.
    out.clear();
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        char c = line[i];
        if (c != '"') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char q = line[i++];
            if (q == '"') {
                closed = true;
                break;
            }
            // Inside quotes a backslash makes the next character literal; outside them it is an
            // ordinary character.
            if (q == '\\' && i < line.size()) q = line[i++];
            out += q;
        }
        if (!closed) {
            error = "unclosed quote";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<LineCommand> parseLine(const std::string& line, std::string& error) {
    LineCommand cmd;
    std::size_t i = 0;
    bool first = true;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size()) break;
        // The key of key=value never holds quotes, so split before reading the value.
        std::size_t eq = line.find('=', i);
        std::size_t blank = line.find_first_of(" \t\"", i);
        std::string token;
        // The first token is the verb even when it holds =. After it, a pair needs its = before
        // any blank or quote: title="Buy now" is a pair, "a=b" is a word, and u=a=b splits at the
        // first =.
        if (!first && eq != std::string::npos && (blank == std::string::npos || eq < blank)) {
            std::string key = line.substr(i, eq - i);
            i = eq + 1;
            if (!readToken(line, i, token, error)) return std::nullopt;
            // A repeated key keeps its last value.
            cmd.Values[key] = token;
            continue;
        }
        if (!readToken(line, i, token, error)) return std::nullopt;
        if (first)
            cmd.Verb = token;
        else
            cmd.Words.push_back(token);
        first = false;
    }
    // A blank line is no error: it gives a command with an empty verb.
    return cmd;
}

std::string quoteValue(const std::string& s) {
    // Empty text is quoted as well, or it would leave no token.
    if (!s.empty() && s.find_first_of(" \t\"\\") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace iexplore
