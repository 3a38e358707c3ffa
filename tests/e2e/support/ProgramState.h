/*
 * Reads the state file back into a ProgramState so that tests can poll it. ReadProgramState takes
 * the file line by line, SplitFields cuts a line and undoes its escapes, and the first field
 * decides which member the rest fills. The result is a snapshot: a later tick shows only after
 * reading the file again.
 */
#pragma once
// What the running program writes after every tick to POPWARDEN_TEST_STATE (trash list, open
// windows, boss mode, away), read back by the end-to-end tests.

#include "platform/Types.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pw::test {

struct TrashLine {
    std::string Engine, Caption, URL, Detail;
};
struct OpenLine {
    Hwnd Handle = 0;
    std::string Caption, URL;
    int Age = 0;
};
struct ProgramState {
    // The -1 here and below means that no such line was read, which keeps it apart from a real 0.
    long Tick = -1;
    int Boss = -1, TrayVisible = -1, Away = -1;
    std::vector<TrashLine> Trash;
    std::vector<OpenLine> Open;

    // An empty `engine` accepts a kill by any engine; captions must match exactly.
    bool trashed(const std::string& caption, const std::string& engine = "") const {
        for (const auto& t : Trash)
            if (t.Caption == caption && (engine.empty() || t.Engine == engine)) return true;
        return false;
    }
    // Points into Open, so keep the ProgramState alive while using it.
    const OpenLine* open(const std::string& caption) const {
        for (const auto& o : Open)
            if (o.Caption == caption) return &o;
        return nullptr;
    }
};

// Fields are '|'-separated; "\p" is a '|' in a field, "\r" and "\n" line breaks.
inline std::vector<std::string> SplitFields(const std::string& line) {
    // Starting with one empty field keeps f[0] valid even for an empty line.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '|') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            // Other escaped characters stand for themselves, so a doubled backslash gives one.
            char n = line[++i];
            out.back() += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 'p' ? '|' : n;
        } else {
            out.back() += c;
        }
    }
    return out;
}

// A missing file gives the defaults, and lines with too few fields are skipped.
inline ProgramState ReadProgramState(const std::filesystem::path& file) {
    ProgramState s;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto f = SplitFields(line);
        if (f[0] == "TICK" && f.size() >= 2) s.Tick = std::atol(f[1].c_str());
        if (f[0] == "BOSS" && f.size() >= 3) {
            s.Boss = std::atoi(f[1].c_str());
            s.TrayVisible = std::atoi(f[2].c_str());
        }
        if (f[0] == "AWAY" && f.size() >= 2) s.Away = std::atoi(f[1].c_str());
        if (f[0] == "TRASH" && f.size() >= 5) s.Trash.push_back({f[1], f[2], f[3], f[4]});
        if (f[0] == "OPEN" && f.size() >= 5)
            s.Open.push_back({Hwnd(std::strtoull(f[1].c_str(), nullptr, 10)), f[2], f[3], std::atoi(f[4].c_str())});
    }
    return s;
}

} // namespace pw::test
