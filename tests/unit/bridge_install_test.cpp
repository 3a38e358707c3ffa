// `popwarden --install-browser-bridge`, the built program run with a home folder of the test's.
#include "base/SafeFile.h"
#include "platform/linux/XdgPaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace pw;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Found from the test's own executable: two folders up, then "bin". The tests therefore do not
// depend on the working directory.
std::string BuiltFolder() {
    using namespace platform::linux_backend;
    return ParentFolder(ParentFolder(ExecutablePath())) + "/bin";
}

// Takes off only newlines and spaces at the end, so that a file's last line break does not count
// towards the 32 letters of the id.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A status of -1 means that the command could not be started or did not exit normally.
struct Ran {
    int Status = -1;
    std::string Out, Err;
};

// The program with only the environment given (and PATH), from the root folder.
Ran RunProgram(const std::string& program, const std::string& environment, const std::string& errFile) {
    // env -i keeps the HOME and XDG folders of whoever runs the tests out of it, so nothing is
    // written to their real configuration. popen() carries only standard output, hence the file
    // for the errors. The paths stand in single quotes and must not contain one.
    const std::string command = "cd / && env -i PATH=/usr/bin:/bin " + environment + " '" + program +
                                "' --install-browser-bridge 2>'" + errFile + "'";
    Ran run;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    char buffer[4096];
    // Output is read to its end before pclose(), as a program blocked on a full pipe would never
    // finish.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        run.Out.append(buffer, n);
    const int st = ::pclose(p);
    run.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Read only after the program has ended, when its error text is complete.
    run.Err = ReadFileBytes(errFile).value_or("");
    return run;
}

json ReadJson(const std::string& path) {
    // A missing file gives null and a malformed one a discarded value. Neither throws, and neither
    // equals an expected manifest, so the comparison reports the failure.
    return json::parse(ReadFileBytes(path).value_or("null"), nullptr, false);
}

} // namespace

// XDG_CONFIG_HOME moves only Chromium's manifest; Firefox's stays under the home folder in both
// cases.
TEST(BridgeInstall, WritesBothHostManifestsNamingTheHostBesideTheProgram) {
    const std::string id = Trimmed(ReadFileBytes(PW_SOURCE_DIR "/bridge/extension/chromium/ID").value_or(""));
    // A missing ID file reads as an empty string and stops the test here.
    ASSERT_EQ(id.size(), 32u);
    // The manifest must hold the resolved path, without symbolic links. canonical() throws if the
    // host has not been built.
    const std::string host = fs::canonical(BuiltFolder() + "/popwarden-bridge").string();
    test::TempDir dir;
    const std::string home = dir.file("home"), config = dir.file("config");
    const struct Case {
        const char* what;
        std::string environment;
        std::string chromium; // where its manifest goes
    } cases[] = {
        {"the default folders", "HOME='" + home + "'", home + "/.config/chromium/NativeMessagingHosts"},
        {"a configuration folder of one's own", "HOME='" + home + "' XDG_CONFIG_HOME='" + config + "'",
         config + "/chromium/NativeMessagingHosts"},
    };
    const std::string firefox = home + "/.mozilla/native-messaging-hosts/org.popwarden.bridge.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string chromium = c.chromium + "/org.popwarden.bridge.json";
        // A manifest of an older copy elsewhere is replaced.
        fs::create_directories(fs::path(firefox).parent_path());
        // Written again in every round, so the second run also starts from an outdated manifest
        // and not from the first run's result.
        WriteFileAtomic(firefox, R"({"name":"org.popwarden.bridge","path":"/old/popwarden-bridge"})");

        const Ran run = RunProgram(BuiltFolder() + "/popwarden", c.environment, dir.file("err"));
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_NE(run.Out.find(chromium), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(firefox), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("Load unpacked"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(BuiltFolder() + "/bridge/chromium"), std::string::npos) << run.Out;

        const json expectChromium{{"name", "org.popwarden.bridge"},
                                  {"description", "Popwarden browser bridge"},
                                  {"path", host},
                                  {"type", "stdio"},
                                  {"allowed_origins", {"chrome-extension://" + id + "/"}}};
        // The two manifests differ only in the member that says who may call the host: origins for
        // Chromium, add-on ids for Firefox. The braces around the single string make it a JSON
        // array.
        json expectFirefox = expectChromium;
        expectFirefox.erase("allowed_origins");
        expectFirefox["allowed_extensions"] = {"popwarden-bridge@popwarden.org"};
        EXPECT_EQ(ReadJson(chromium), expectChromium);
        EXPECT_EQ(ReadJson(firefox), expectFirefox);
        // Nothing half-written left beside them.
        for (const auto& folder : {fs::path(chromium).parent_path(), fs::path(firefox).parent_path()})
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << folder;
    }
}

// Either failure must give exit code 1, nothing on standard output, and an error text that names
// the folder concerned.
TEST(BridgeInstall, SaysWhyWhenItCannot) {
    test::TempDir dir;
    const std::string home = dir.file("home");
    // A copy of the program alone, without its host.
    const std::string alone = dir.file("alone");
    fs::create_directories(alone);
    fs::copy_file(BuiltFolder() + "/popwarden", alone + "/popwarden");
    // A home where Firefox's folder cannot be made.
    const std::string blocked = dir.file("blocked");
    fs::create_directories(blocked);
    // A regular file of that name stops any folder from being made beneath it, even for root, whom
    // mere permissions would not stop.
    WriteFileAtomic(blocked + "/.mozilla", "a file, not a folder");
    const struct Case {
        const char* what;
        std::string program, home, says;
    } cases[] = {
        {"no host beside the program", alone + "/popwarden", home, "not beside the program: " + alone},
        {"a folder that cannot be made", BuiltFolder() + "/popwarden", blocked, blocked + "/.mozilla"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran run = RunProgram(c.program, "HOME='" + c.home + "'", dir.file("err"));
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("could not set up the browser bridge"), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
    }
    // Only the first case used this home: with the host missing, the program must stop before it
    // creates any folder.
    EXPECT_FALSE(fs::exists(home + "/.mozilla"));
    EXPECT_FALSE(fs::exists(home + "/.config"));
}

// The id the manifests allow is the one Chromium gives the extension for the key it carries:
// the first 32 hex digits of SHA-256 of the key (DER), written with the letters a-p.
TEST(BridgeInstall, TheChromiumIdBelongsToTheExtensionsKey) {
    const std::string id = Trimmed(ReadFileBytes(PW_SOURCE_DIR "/bridge/extension/chromium/ID").value_or(""));
    const std::string command =
        "base64 -d '" PW_SOURCE_DIR "/bridge/extension/chromium/key.txt' | openssl dgst -sha256 -r 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // The last byte is never filled, so the text stays terminated.
    char digest[128] = {};
    const std::size_t n = std::fread(digest, 1, sizeof digest - 1, p);
    ::pclose(p);
    // Too little output means that no digest was made, and the test is skipped instead of failed.
    if (n < 32) GTEST_SKIP() << "no openssl to hash the key";
    std::string derived;
    for (int i = 0; i < 32; ++i) {
        const char h = digest[i];
        // Shifts each hex digit into the letters from "a": 0 becomes a, 9 becomes j, a becomes k
        // and f becomes p.
        derived += char('a' + (h >= 'a' ? h - 'a' + 10 : h - '0'));
    }
    EXPECT_EQ(id, derived);
}
