/*
 * Gives test runs a log file and a queue of scripted answers, both set through environment
 * variables. The two work independently: answers are handed out even when no log is named.
 */
#include "ui/TestLog.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace pw::app::TestLog {

namespace {

const char* LogPath() {
    const char* p = std::getenv("POPWARDEN_TEST_LOG");
    // A variable that is set but empty counts as unset.
    return (p && *p) ? p : nullptr;
}

std::vector<std::string>& Answers() {
    // Parsed once, on first use; later changes to the variable have no effect.
    static std::vector<std::string> answers = [] {
        std::vector<std::string> out;
        if (const char* a = std::getenv("POPWARDEN_TEST_ANSWERS")) {
            std::stringstream ss(a);
            std::string item;
            while (std::getline(ss, item, ','))
                out.push_back(LowerCase(Trim(item)));
        }
        return out;
    }();
    return answers;
}

} // namespace

bool Enabled() {
    return LogPath() != nullptr;
}

void Write(const std::string& line) {
    const char* path = LogPath();
    if (!path) return;
    std::string escaped;
    for (char c : line) {
        if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    escaped += '\n';
    AppendToFile(path, escaped);
}

std::string NextAnswer() {
    auto& answers = Answers();
    if (answers.empty()) return {};
    std::string a = answers.front();
    // Taking an answer removes it from the shared list, so each entry serves one call.
    answers.erase(answers.begin());
    return a;
}

} // namespace pw::app::TestLog
