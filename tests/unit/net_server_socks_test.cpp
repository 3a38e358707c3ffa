// Server requests and the server test through a real SOCKS server on loopback: SOCKS5 with a
// user name and password (microsocks), SOCKS4 (Dante), and the error path of a proxy that
// refuses, cannot be reached or says nothing.

#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/ServerTest.h"
#include "net/Sharing.h"
#include "net/TcpClient.h"
#include "support/NetFakes.h"
#include "support/ServerProcess.h"
#include "support/SocksServer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pw;
using pw::test::NetFixture;
using pw::test::ScriptedReply;
using pw::test::ScriptedServer;
using pw::test::SocksServer;
using Kind = pw::test::SocksServer::Kind;

namespace {

constexpr const char* kUser = "alice";
// The log checks search for this exact text, so it must not occur in any legitimate log line.
constexpr const char* kPass = "s3cret-Pa55";

// Answers Ok at once, so a run needs no user, and keeps each text so that the failure test can
// prove no box was shown.
struct NoBoxes : Dialogs {
    std::vector<std::string> texts;
    MsgResult messageBox(const std::string& text, const std::string&, MsgIcon, MsgButtons) override {
        texts.push_back(text);
        return MsgResult::Ok;
    }
};

// The whole server test runs inside the constructor. Once the object exists, message holds the
// result and log holds the lines, and the test only has to inspect them.
struct ServerTestRun {
    NoBoxes dialogs;
    std::vector<std::string> log;
    std::string message;

    ServerTestRun(int port, const TProxy& proxy) {
        TServerTestHooks hooks;
        hooks.Log = [this](const std::string& line) { log.push_back(line); };
        hooks.Now = [] { return 45000.5; };
        hooks.ConnectTimeoutMs = 3000;
        hooks.ReplyTimeoutMs = 3000;
        TServerTestTarget target{"127.0.0.1", port, proxy};
        message = TestServer(target, dialogs, hooks);
    }
    // Joins the lines with newlines so that one find covers the whole log, and so that a failed
    // check can print all of it.
    std::string All() const {
        std::string out;
        for (const auto& l : log)
            out += l + "\n";
        return out;
    }
};

// The user name is fixed and only the password can be replaced, which is how the failure test gets
// a refused login.
TProxy Socks5(int port, const std::string& pass = kPass) {
    return {TProxy::kSocks5, "127.0.0.1", port, kUser, pass};
}
// Name and password stay empty because SOCKS4 has no password field.
TProxy Socks4(int port) {
    return {TProxy::kSocks4, "127.0.0.1", port, "", ""};
}

class SocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // use server without a null check.
        if (!std::filesystem::exists(pw::test::ServerBinary())) GTEST_SKIP() << "popwarden-server is not built";
        database = serverDir.file("server.db");
        // The message is stored before the server process starts on the same database, so it is in
        // place for the first request.
        ASSERT_TRUE(pw::test::RunServerAdmin(database, {"set-message", "Hello through the proxy"}));
        server = std::make_unique<pw::test::ServerProcess>(database);
    }
    // A missing SOCKS program is a failure, whereas a missing popwarden-server only skips the
    // test.
    static void Need(Kind kind) {
        if (!SocksServer::Available(kind)) GTEST_FAIL() << "SOCKS server missing: run scripts/deps";
    }

    // Members are destroyed in reverse order, so the server process goes before the directory
    // object that holds its database. Keep server last.
    pw::test::TempDir serverDir;
    std::string database;
    std::unique_ptr<pw::test::ServerProcess> server;
};

} // namespace

TEST_F(SocksTest, TheServerTestGoesThroughBothKindsOfProxy) {
    struct Case {
        Kind kind;
        bool socks5;
    };
    for (const Case c : {Case{Kind::Microsocks, true}, Case{Kind::Dante, false}}) {
        SCOPED_TRACE(c.socks5 ? "SOCKS5" : "SOCKS4");
        Need(c.kind);
        SocksServer proxy(c.kind, c.socks5 ? kUser : "", c.socks5 ? kPass : "");
        // Both rounds ask the same server process; only the proxy in between changes.
        ServerTestRun run(server->Port(), c.socks5 ? Socks5(proxy.Port()) : Socks4(proxy.Port()));
        EXPECT_EQ(run.message, "Hello through the proxy") << run.All();
        EXPECT_NE(run.All().find("Using proxy ( 127.0.0.1:" + std::to_string(proxy.Port()) + ")..."),
                  std::string::npos);
        // A direct connection would fetch the same message, so the proxy's own log is what proves
        // that the traffic went through it.
        EXPECT_TRUE(proxy.LoggedConnectionTo(server->Port())) << proxy.Log();
        EXPECT_EQ(run.All().find(kPass), std::string::npos);
    }
}

TEST_F(SocksTest, ProxyFailuresTakeTheErrorPathAndNameTheProxy) {
    Need(Kind::Microsocks);
    SocksServer socks5(Kind::Microsocks, kUser, kPass);
    ScriptedServer mute({{"", 3000}}); // accepts and never answers the greeting
    struct Case {
        const char* what;
        TProxy proxy;
        int target;
        std::string expected;
    };
    // One closed port serves two cases: as the proxy's port, where the proxy itself cannot be
    // reached, and as the target port, where a working proxy fails to reach the server.
    const int closed = ScriptedServer::ClosedPort();
    // Each expected text is a fragment of the last log line. The ones that contain a port are
    // built at run time because the ports differ from run to run.
    const Case cases[] = {
        {"wrong password", Socks5(socks5.Port(), "wrong"), server->Port(),
         "SOCKS5 proxy 127.0.0.1:" + std::to_string(socks5.Port()) + ": the proxy refused the user name or password"},
        {"no user name",
         {TProxy::kSocks5, "127.0.0.1", socks5.Port(), "", ""},
         server->Port(),
         "the proxy wants a user name and password"},
        {"unreachable proxy", Socks5(closed), server->Port(),
         "Cannot reach the SOCKS5 proxy 127.0.0.1:" + std::to_string(closed)},
        {"server behind the proxy is down", Socks5(socks5.Port()), closed, "the proxy could not reach 127.0.0.1:"},
        {"mute proxy", Socks4(mute.port()), server->Port(),
         "SOCKS4 proxy 127.0.0.1:" + std::to_string(mute.port()) + ": no answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerTestRun run(c.target, c.proxy);
        EXPECT_EQ(run.message, "");
        // back() on an empty vector is undefined, so an empty log has to end the test here.
        ASSERT_FALSE(run.log.empty());
        EXPECT_NE(run.log.back().find("Server connection failed! (Description: "), std::string::npos) << run.All();
        EXPECT_NE(run.log.back().find(c.expected), std::string::npos) << run.All();
        // "wrong" is the password of the first case, yet every case is searched for it, so no
        // error text in this table may use that word.
        EXPECT_EQ(run.All().find("wrong"), std::string::npos) << "a password reached the log";
        EXPECT_EQ(run.All().find(kPass), std::string::npos) << "a password reached the log";
        EXPECT_TRUE(run.dialogs.texts.empty());
    }
}

// SocksTest brings the real server and NetFixture the settings, lists and window. The server's
// directory is named serverDir, so dir here is the fixture's own, where exceptions.log is read.
class SocksSharing : public SocksTest, public NetFixture {};

TEST_F(SocksSharing, BlacklistsGoUpAndComeBackThroughTheProxy) {
    for (const Kind kind : {Kind::Microsocks, Kind::Dante}) {
        const bool socks5 = kind == Kind::Microsocks;
        SCOPED_TRACE(socks5 ? "SOCKS5" : "SOCKS4");
        Need(kind);
        SocksServer proxy(kind, socks5 ? kUser : "", socks5 ? kPass : "");
        UseServer(server->Port());
        // The settings store the proxy kind as a number: 2 selects SOCKS5 and 1 selects SOCKS4.
        settings.SetProxyType(socks5 ? 2 : 1);
        settings.SetProxyHost("127.0.0.1");
        settings.SetProxyPort(proxy.Port());
        settings.SetProxyUser(socks5 ? kUser : "");
        settings.SetProxyPass(socks5 ? kPass : "");
        // Marks the first upload as done, which keeps the first-time questions from coming up.
        settings.SetUploadedOnce(true);

        captions.Clear();
        urls.Clear();
        // The server keeps its database between rounds. A caption of its own per round means that
        // the second download cannot pass on what the first round stored.
        const std::string caption = std::string("Prize via ") + (socks5 ? "five" : "four");
        captions.Add(caption, 0, 1.0, true, false);
        actnUploadBlacklistExecute(ctx);
        ASSERT_TRUE(window.PumpUntilIdle());
        EXPECT_TRUE(captions.Items(0).Uploaded());

        // With the local list emptied, the caption can only come back from the server.
        captions.Clear();
        actnDownloadBlackListExecute(ctx);
        ASSERT_TRUE(window.PumpUntilIdle());
        EXPECT_NE(FindListItem(caption, captions), -1);
        EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
        EXPECT_TRUE(proxy.LoggedConnectionTo(server->Port())) << proxy.Log();
    }
}

TEST_F(SocksSharing, AWrongPasswordEndsTheRequestWithTheConnectionNotice) {
    Need(Kind::Microsocks);
    SocksServer proxy(Kind::Microsocks, kUser, kPass);
    UseServer(server->Port());
    settings.SetProxyType(2);
    settings.SetProxyHost("127.0.0.1");
    settings.SetProxyPort(proxy.Port());
    settings.SetProxyUser(kUser);
    settings.SetProxyPass("not-it");
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    // The failure shows in three places: the flag, the notice and the exception log. The log is
    // where the cause is spelled out.
    EXPECT_FALSE(RequestSucceeded);
    ASSERT_FALSE(window.Shown.empty());
    EXPECT_EQ(window.Shown.back().Title, "Connection failed!");
    // The proxy logged no onward connection, so the login was refused before the server was
    // contacted.
    EXPECT_EQ(proxy.Log().find("connected to"), std::string::npos) << proxy.Log();
    const std::string logged = dir.read("exceptions.log");
    EXPECT_NE(logged.find("Class: ESocketError Message: SOCKS5 proxy 127.0.0.1:" + std::to_string(proxy.Port()) +
                          ": the proxy refused the user name or password"),
              std::string::npos)
        << logged;
    // The log names the proxy and the reason but must not contain the password that was tried.
    EXPECT_EQ(logged.find("not-it"), std::string::npos);
}
