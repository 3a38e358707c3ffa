// "Test server" of the settings dialog: hello, the server's one line, and the log.

#include "net/ServerTest.h"
#include "support/NetFakes.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pw;

namespace {

// Keeps the texts and answers Ok, so the box shown on success can be compared word for word.
struct RecordingDialogs : Dialogs {
    std::vector<std::string> texts;
    MsgResult messageBox(const std::string& text, const std::string&, MsgIcon, MsgButtons) override {
        texts.push_back(text);
        return MsgResult::Ok;
    }
};

struct TestRun {
    RecordingDialogs dialogs;
    std::vector<std::string> log;
    std::string message;

    explicit TestRun(int port, int proxyType = 0) {
        TServerTestHooks hooks;
        hooks.Log = [this](const std::string& line) { log.push_back(line); };
        hooks.Now = [] { return EncodeDate(2026, 12, 15) + EncodeTime(10, 20, 30, 0); };
        // Must stay below the 600 ms for which the silent server holds the connection, so that the
        // client's timeout ends the wait and not a closed socket.
        hooks.ReplyTimeoutMs = 300;
        hooks.ConnectTimeoutMs = 2000;
        TServerTestTarget target{"127.0.0.1", port, {}};
        target.Proxy = {proxyType, "proxy.example", 1080, "", ""};
        message = TestServer(target, dialogs, hooks);
    }
    // Compares whole lines, time stamp included. The fixed clock in the constructor gives 15
    // December 2026, 10:20:30, so each expected line starts with "[15-12-2026][10:20:30] - ".
    bool Logged(const std::string& text) const {
        for (const auto& l : log)
            if (l == "[15-12-2026][10:20:30] - " + text) return true;
        return false;
    }
};

} // namespace

TEST(ServerTest, TheRealServerSaysItsMessage) {
    if (!std::filesystem::exists(pw::test::ServerBinary())) GTEST_SKIP() << "popwarden-server is not built";
    pw::test::TempDir dir;
    const auto database = dir.file("server.db");
    ASSERT_TRUE(pw::test::RunServerAdmin(database, {"set-message", "Servers are up, have fun"}));
    pw::test::ServerProcess server(database);
    TestRun run(server.Port());
    EXPECT_EQ(run.message, "Servers are up, have fun");
    EXPECT_TRUE(run.Logged("Going to say hello to the server..."));
    EXPECT_TRUE(run.Logged("Response from server! The server wants to tell you the following:"));
    EXPECT_TRUE(run.Logged("Servers are up, have fun"));
    // The size is asserted first because the next line indexes the vector.
    ASSERT_EQ(run.dialogs.texts.size(), 1u);
    EXPECT_EQ(run.dialogs.texts[0], "Connection succeeded!\r\rYour message:\rServers are up, have fun");
}

TEST(ServerTest, SilenceAndFailuresAreLoggedNotShown) {
    {
        pw::test::ScriptedServer silent({{"", 600}}); // holds the connection, says nothing
        TestRun run(silent.port());
        EXPECT_EQ(run.message, "");
        EXPECT_TRUE(run.Logged("No response from server, terminating connection..."));
        EXPECT_TRUE(run.dialogs.texts.empty());
        ASSERT_EQ(silent.requests().size(), 1u);
        // The first line of a request counts the lines that follow, here one.
        EXPECT_EQ(silent.requests()[0], "1\r\nRETRIEVE MESSAGE\r\n");
    }
    {
        TestRun run(pw::test::ScriptedServer::ClosedPort());
        ASSERT_FALSE(run.log.empty());
        // rfind with position 0 returns 0 only when the line starts with the text, so this is a
        // prefix check; the rest of the description depends on the system.
        EXPECT_EQ(run.log.back().rfind("[15-12-2026][10:20:30] - Server connection failed! (Description: ", 0), 0u)
            << run.log.back();
        EXPECT_TRUE(run.dialogs.texts.empty());
    }
}
