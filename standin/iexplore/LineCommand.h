#pragma once
// One line of the control protocol: a verb, positional words and key=value pairs.
// Values may be quoted ("Buy now"), with \" and \\ inside quotes.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace iexplore {

struct LineCommand {
    std::string Verb;
    std::vector<std::string> Words;
    std::map<std::string, std::string> Values;

    // The id: the value of id= or else the first positional word.
    std::string id() const;
    std::string value(const std::string& key, const std::string& fallback = {}) const;
    bool has(const std::string& key) const { return Values.count(key) != 0; }
};

// nullopt with `error` set when the line cannot be read (an unclosed quote).
std::optional<LineCommand> parseLine(const std::string& line, std::string& error);

// Quotes a text for an event line when it holds blanks, quotes or backslashes.
std::string quoteValue(const std::string& s);

} // namespace iexplore
