#pragma once
// What the tests of the real program against real Chromium and Firefox ESR share: they run
// inside tests/support/browsers.sh (Xvfb, openbox, the loopback page server, the browsers
// started once); each case runs its own copy of the program with its own settings and closes
// the browser windows it opened. Inside `browsers.sh run --sway` there is no X server: windows
// are sway's (by its container ids) and the program runs on its Wayland platform.

#include <gtest/gtest.h>

#include "platform/Types.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "support/ProgramRun.h"
#include "support/ProgramState.h"
#include "support/StandInProcess.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace pw::test {

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Percent-encoded for a query of the page server.
inline std::string Encoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/')
            out += static_cast<char>(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// Runs a program and gives what it wrote to its standard output.
inline std::string Output(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args) {
        command += " '";
        for (char c : a)
            command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Runs a program with these arguments and waits for it; its exit status.
inline int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside `browsers.sh run --sway`.
inline bool UnderSway() { return !Env("PW_SWAY").empty(); }

// A window as sway shows it (`browsers.sh windows`).
struct SwayView {
    Hwnd Id = 0;
    long Pid = 0;
    std::string App, Title;
    bool Visible = false;
};
inline std::vector<SwayView> SwayViews() {
    std::vector<SwayView> out;
    std::istringstream lines(Output({Env("PW_BROWSERS"), "windows"}));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f(1);
        for (char c : line)
            if (c == '\t' && f.size() < 5)
                f.emplace_back();
            else
                f.back().push_back(c);
        if (f.size() < 5) continue;
        out.push_back({Hwnd(std::strtoull(f[0].c_str(), nullptr, 10)), std::atol(f[1].c_str()), f[2], f[4], f[3] == "1"});
    }
    return out;
}

inline bool SwayViewShown(Hwnd id) {
    for (const auto& v : SwayViews())
        if (v.Id == id) return v.Visible;
    return false;
}

struct Browser {
    const char* Name;    // as the settings name it
    const char* Harness; // as browsers.sh names it
    const char* Suffix;
    const char* PidVariable;
};
inline const Browser kChromium{"Chromium", "chromium", " - Chromium", "PW_CHROMIUM_PID"};
inline const Browser kFirefox{"Firefox ESR", "firefox", " \xE2\x80\x94 Mozilla Firefox", "PW_FIREFOX_PID"};

class RealBrowserCase : public ::testing::TestWithParam<Browser> {
  protected:
    // A copy of the program and its files in a folder of the case's own, with the start-up
    // tips off and past the first launches.
    void PrepareProgram(const char* folderTemplate) {
        std::string name = folderTemplate;
        ASSERT_TRUE(mkdtemp(name.data()));
        root = name;
        program = root / "program";
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(std::filesystem::path(PW_PROGRAM_DIR) / "popwarden", program / "popwarden");
        std::filesystem::copy(PW_PROGRAM_FILES, program,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        Set("Show tips on startup=1", "Show tips on startup=0");
        Set("Launches=0", "Launches=5");
        statePath = root / "state";
        if (UnderSway()) return;
        std::string error;
        ws = platform::X11WindowSystem::create(nullptr, error);
        ASSERT_TRUE(ws) << error;
    }

    void Set(const std::string& from, const std::string& to, const char* file = "popwarden.ini") {
        ASSERT_TRUE(ReplaceInFile(program / file, from, to)) << from;
    }

    void StartProgram() {
        // The browsers' own windows before the case: left alone afterwards.
        for (const auto& [w, title] : windows())
            before.insert(w);
        const bool sway = UnderSway();
        pid = SpawnWithOutput((program / "popwarden").string(),
                              {sway ? "POPWARDEN_PLATFORM=wayland" : "POPWARDEN_PLATFORM=x11",
                               sway ? "QT_QPA_PLATFORM=wayland" : "QT_QPA_PLATFORM=xcb",
                               "POPWARDEN_TEST_STATE=" + statePath.string(),
                               "POPWARDEN_TEST_LOG=" + (root / "log").string()},
                              (root / "popwarden.out").string());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return read().Tick >= 1; }, 20000)) << "the program wrote no state";
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!waitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        // The windows the case opened go; the browsers stay for the next case.
        if (ws)
            for (Hwnd w : ws->topLevelWindows())
                if (before.count(w) == 0 && ws->isManagedClient(w) &&
                    (ws->className(w) == "Chromium" || ws->className(w) == "firefox-esr"))
                    ws->askToClose(w);
        if (UnderSway())
            for (const auto& v : SwayViews())
                if (before.count(v.Id) == 0 && (v.App == "chromium" || v.App == "firefox-esr"))
                    RunProgram({"swaymsg", "-q", "[con_id=" + std::to_string(v.Id) + "] kill"});
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

    ProgramState read() const { return ReadProgramState(statePath); }
    // What the program lists and has killed, for a failure's message.
    std::string dump() const {
        std::string out;
        const ProgramState s = read();
        for (const auto& o : s.Open)
            out += "open: " + o.Caption.substr(0, 200) + " | " + o.URL.substr(0, 200) + " | " + std::to_string(o.Age) +
                   "\n";
        for (const auto& t : s.Trash)
            out += "trash: " + t.Engine + " | " + t.Caption.substr(0, 200) + " | " + t.URL + "\n";
        return out;
    }
    bool ticks(int n) {
        const long start = read().Tick;
        return waitUntil([&] { return read().Tick >= start + n; }, 15000);
    }
    std::string url(const std::string& pathAndQuery) const { return Env("PW_HTTP_BASE") + pathAndQuery; }
    // The desktop's top-level windows and their titles (X11 or sway).
    std::vector<std::pair<Hwnd, std::string>> windows() const {
        std::vector<std::pair<Hwnd, std::string>> out;
        if (ws)
            for (Hwnd w : ws->topLevelWindows())
                out.emplace_back(w, ws->windowText(w));
        else
            for (const auto& v : SwayViews())
                out.emplace_back(v.Id, v.Title);
        return out;
    }
    Hwnd windowTitled(const std::string& title) const {
        for (const auto& [w, text] : windows())
            if (text == title + GetParam().Suffix) return w;
        return 0;
    }
    // Brings the window forward and gives it the keyboard, once; false when it cannot (yet).
    bool focus(Hwnd w) const {
        if (UnderSway()) return RunProgram({"swaymsg", "-q", "[con_id=" + std::to_string(w) + "] focus"}) == 0;
        return RunProgram({"xdotool", "windowactivate", "--sync", std::to_string(w)}) == 0;
    }

    // The browser's windows and their tabs, as its accessibility tree counts them.
    struct TabbedWindow {
        TRect place;
        int tabs = 0;
        std::string title;
    };
    std::vector<TabbedWindow> tabbedWindows() const {
        std::vector<TabbedWindow> out;
        std::istringstream lines(Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness}));
        for (std::string line; std::getline(lines, line);) {
            TabbedWindow w;
            int x = 0, y = 0, width = 0, height = 0;
            std::istringstream fields(line);
            fields >> x >> y >> width >> height >> w.tabs;
            w.place = {x, y, x + width, y + height};
            if (const auto tab = line.find('\t', line.find('\t') + 1); tab != std::string::npos)
                w.title = line.substr(tab + 1);
            out.push_back(w);
        }
        return out;
    }
    // The tabs of the browser window whose title is `title` (with the browser's suffix), -1 when
    // there is no such window.
    int tabsOf(const std::string& title) const {
        for (const auto& w : tabbedWindows())
            if (w.title == title + GetParam().Suffix) return w.tabs;
        return -1;
    }

    std::filesystem::path root, program, statePath;
    std::unique_ptr<platform::X11WindowSystem> ws;
    std::set<Hwnd> before;
    pid_t pid = -1;
};

} // namespace pw::test
