// The update check: version comparison, manual and automatic checks against a scripted
// server, the check timer's schedule and the update information page.

#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/UpdateCheck.h"
#include "support/NetFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;
using pw::test::ScriptedReply;
using pw::test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const RecordedNotice kNoUpdate{"No update available",
                               "Popwarden succesfully checked for a new version and concluded that you are using the "
                               "most up to date version (version 1.50)!",
                               NoticeIcon::Information};

RecordedNotice UpdateNotice(const std::string& version) {
    return {"Update information",
            "There is a new version of Popwarden available! You are using version 1.50 and version " + version +
                " is available for download... Click 'Update information' in the 'View' menu for more update "
                "information!",
            NoticeIcon::Information};
}

} // namespace

// The digits are read as one number, with zeros added on the right up to three: "1.5" gives 15,
// then 150, and so equals "1.50". Text without a digit gives 0, which is no update, and a longer
// run such as "12345" stays whole.
TEST(VersionNumber, KeepsDigitsAndPadsToThree) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {{"1.50", 150},  {"1.5", 150},  {"1.6", 160}, {"1.60", 160},   {"2", 200},
                 {"1.5.1", 151}, {"FAILED", 0}, {"", 0},      {"v1.51b", 151}, {"12345", 12345}};
    for (const auto& c : cases)
        EXPECT_EQ(VersionNumber(c.text), c.value) << c.text;
    // Eleven nines do not fit the 32-bit result, and the overflow ends in an exception rather than
    // in a wrapped number that could pass for some other version.
    EXPECT_THROW(VersionNumber("99999999999"), EVersionError);
}

class UpdateCheckTest : public ::testing::Test, public NetFixture {
  protected:
    // Starts a fresh script and with it an empty request list. The replies are used in order, one
    // for each connection, and UseServer has to follow because the new server has its own port.
    void Serve(std::vector<ScriptedReply> replies) {
        server = std::make_unique<ScriptedServer>(std::move(replies));
        UseServer(server->port());
    }
    // Runs one check to its end, so that notices, files and requests can be tested on return. AUTO
    // marks an automatic check, an empty parameter a manual one. A failed assertion here leaves
    // only this helper, and the calling test goes on.
    void Check(const std::string& parameter) {
        ASSERT_TRUE(StartConnectionThread(ctx, kKindUpdateInfo, parameter));
        ASSERT_TRUE(window.PumpUntilIdle());
    }
    bool InfoFileExists() { return std::filesystem::exists(dir.path() / kVersionInfoFile); }

    std::unique_ptr<ScriptedServer> server;
};

TEST_F(UpdateCheckTest, ManualCheckAnswers) {
    // The first line of a reply counts the lines after it. Against the running 150, 1.51 gives 151
    // and " 2 " gives 200, both newer; FAILED gives 0 and counts as no update. The file gets the
    // reply without its count line, spaces included.
    struct Case {
        const char* reply;
        std::vector<RecordedNotice> shown;
        const char* info; // versioninfo.dat afterwards, or none
    } cases[] = {
        {"2\r\n1.50\r\n<html>\r\n", {kNoUpdate}, nullptr},
        {"1\r\n1.5\r\n", {kNoUpdate}, nullptr},
        {"1\r\nFAILED\r\n", {kNoUpdate}, nullptr},
        {"2\r\n1.51\r\n<html>\r\n", {UpdateNotice("1.51")}, "1.51\r\n<html>\r\n"},
        {"1\r\n 2 \r\n", {UpdateNotice(" 2 ")}, " 2 \r\n"},
        {"1\r\n1.49\r\n", {kNoUpdate}, nullptr},
    };
    for (const auto& c : cases) {
        // The cases share one folder and one window, so a file or notice left from the case before
        // would be taken for the result of this one.
        std::filesystem::remove(dir.path() / kVersionInfoFile);
        window.Shown.clear();
        Serve({{c.reply}});
        Check("");
        EXPECT_THAT(server->requests(), ElementsAre("1\r\nUPDATE INFO\r\n"));
        EXPECT_EQ(window.Shown, c.shown) << c.reply;
        EXPECT_EQ(InfoFileExists(), c.info != nullptr) << c.reply;
        if (c.info) {
            EXPECT_EQ(dir.read(kVersionInfoFile), c.info);
        }
    }
}

// The number overflows in VersionNumber. The automatic check has to run first, because the manual
// one writes exceptions.log and the test for its absence would then fail.
TEST_F(UpdateCheckTest, AVersionTooLargeIsLoggedAndReportedOnlyWhenManual) {
    Serve({{"1\r\n99999999999\r\n"}, {"1\r\n99999999999\r\n"}});
    Check("AUTO");
    EXPECT_THAT(window.Shown, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "exceptions.log"));
    Check("");
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0].Title, "Retrieval of version information failed!");
    EXPECT_NE(dir.read("exceptions.log").find("Class: EVersionError"), std::string::npos);
}

TEST_F(UpdateCheckTest, AnUnreachableServerIsSilentForTheAutomaticCheckOnly) {
    const int port = ScriptedServer::ClosedPort();
    UseServer(port);
    Check("AUTO");
    EXPECT_THAT(window.Shown, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "exceptions.log"));

    Check("");
    EXPECT_THAT(window.Shown,
                ElementsAre(RecordedNotice{
                    "Connection failed!",
                    "Popwarden could not connect to the Popwarden server at 127.0.0.1:" + std::to_string(port) +
                        ". Maybe the Popwarden server is off-line for a while, please try "
                        "again... If you still can't connect, please check your server "
                        "settings...",
                    NoticeIcon::Error}));
    EXPECT_NE(dir.read("exceptions.log").find("Class: ESocketError"), std::string::npos);
    EXPECT_EQ(window.Tray.back(), "off");
}

TEST_F(UpdateCheckTest, AnAutomaticCheckWhileAwayQueuesAndLaterAutomaticChecksSendNothing) {
    away = true;
    // The empty reply belongs to the second automatic check, which still connects but sends no
    // request. Without it that connection would use up the reply meant for the manual check.
    Serve({{"2\r\n1.60\r\n<html>\r\n"}, {""}, {"1\r\n1.60\r\n"}});
    Check("AUTO");
    EXPECT_TRUE(UpdateNoticeQueued);
    EXPECT_THAT(window.Shown, ElementsAre(UpdateNotice("1.60")));
    EXPECT_EQ(dir.read(kVersionInfoFile), "1.60\r\n<html>\r\n");

    Check("AUTO");
    EXPECT_EQ(server->requests().back(), "");
    EXPECT_EQ(window.Shown.size(), 1u);

    // A manual check still asks.
    Check("");
    EXPECT_EQ(server->requests().back(), "1\r\nUPDATE INFO\r\n");
    EXPECT_EQ(window.Shown.size(), 2u);
}

TEST_F(UpdateCheckTest, AnAutomaticCheckWhilePresentDoesNotQueue) {
    Serve({{"1\r\n1.60\r\n"}, {"1\r\n1.50\r\n"}});
    Check("auto");
    EXPECT_FALSE(UpdateNoticeQueued);
    EXPECT_THAT(window.Shown, ElementsAre(UpdateNotice("1.60")));
    Check("AUTO");
    EXPECT_EQ(window.Shown.size(), 1u); // no "No update available" for automatic checks
}

TEST_F(UpdateCheckTest, TheClockChecksAtTheSecondTickAndDailyAndRetriesWhenBusy) {
    UseServer(ScriptedServer::ClosedPort());
    TUpdateCheckClock clock;
    std::vector<int> started;
    // The range ends one tick after the second daily check, so a check that came a tick late or
    // twice would show in the list.
    for (int tick = 1; tick <= 2 * TUpdateCheckClock::kTicksPerDay + 1; ++tick) {
        if (clock.tmrCheckTimer(ctx)) {
            started.push_back(clock.Tag());
            // The request must finish before the next tick, as a clock that finds one running
            // starts nothing.
            ASSERT_TRUE(window.PumpUntilIdle());
        }
    }
    EXPECT_THAT(started, ElementsAre(2, 17280, 34560));

    // Busy at the second tick: the check moves to the next tick.
    Serve({{"2\r\nSTORE MESSAGE\r\nOK\r\n", 0}});
    TUpdateCheckClock busy;
    EXPECT_FALSE(busy.tmrCheckTimer(ctx));
    ASSERT_TRUE(StartConnectionThread(ctx, kKindStoreMessage, "STORE MESSAGE"));
    EXPECT_FALSE(busy.tmrCheckTimer(ctx));
    // A refused tick is not counted: the tag stays at 1, so the next call is the second tick again
    // and starts the check with tag 2.
    EXPECT_EQ(busy.Tag(), 1);
    ASSERT_TRUE(window.PumpUntilIdle());
    UseServer(ScriptedServer::ClosedPort());
    EXPECT_TRUE(busy.tmrCheckTimer(ctx));
    EXPECT_EQ(busy.Tag(), 2);
    ASSERT_TRUE(window.PumpUntilIdle());

    settings.SetAutoUpdateCheck(false);
    TUpdateCheckClock off;
    // The first tick starts nothing in any case; the second is the one at which an enabled clock
    // would check.
    off.tmrCheckTimer(ctx);
    EXPECT_FALSE(off.tmrCheckTimer(ctx));
}

TEST_F(UpdateCheckTest, TheCheckCommandDoesNothingWhileARequestRuns) {
    Serve({{"2\r\nSTORE MESSAGE\r\nOK\r\n", 0}, {"1\r\n1.50\r\n"}});
    ASSERT_TRUE(StartConnectionThread(ctx, kKindStoreMessage, "STORE MESSAGE"));
    // This call is dropped, not put off: the list at the end holds a single UPDATE INFO request,
    // from the second call, made after the store has finished.
    actnCheckUpdatesExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    actnCheckUpdatesExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_THAT(server->requests(), ElementsAre("1\r\nSTORE MESSAGE\r\n", "1\r\nUPDATE INFO\r\n"));
}

TEST_F(UpdateCheckTest, TheUpdateInformationPage) {
    using S = TUpdateInfoPage::TStatus;
    EXPECT_EQ(PrepareUpdateInfo(ProgramFolder()).Status, S::NoInformation);

    // The first line gives the version for the caption. Blank lines after it are skipped up to the
    // first line with content, and later blank ones stay. If only blank lines follow, the last is
    // kept, so two of them give a page of one line break. A bare LF is written as CRLF.
    struct Case {
        const char* file;
        const char* caption;
        const char* page;
    } cases[] = {
        {"1.60\r\n\r\n  \r\n\t\r\n<html>\r\n\r\n</html>\r\n", "Popwarden [Update information for version 1.60]",
         "<html>\r\n\r\n</html>\r\n"},
        {"1.60\r\n", "Popwarden [Update information for version 1.60]", ""},
        {"2.0\r\n\r\n\r\n", "Popwarden [Update information for version 2.0]", "\r\n"},
        {"1.7\n<p>\n", "Popwarden [Update information for version 1.7]", "<p>\r\n"},
    };
    for (const auto& c : cases) {
        dir.write(kVersionInfoFile, c.file);
        auto page = PrepareUpdateInfo(ProgramFolder());
        ASSERT_EQ(page.Status, S::Ready) << c.file;
        EXPECT_EQ(page.Caption, c.caption);
        EXPECT_EQ(page.PagePath, dir.file(kVersionInfoPageFile));
        EXPECT_EQ(dir.read(kVersionInfoPageFile), c.page) << c.file;
        FinishUpdateInfo(ProgramFolder());
        EXPECT_FALSE(std::filesystem::exists(page.PagePath));
    }
    // An empty file has no version line to read, and is told apart from a file that does not
    // exist, which gave NoInformation above.
    dir.write(kVersionInfoFile, "");
    EXPECT_EQ(PrepareUpdateInfo(ProgramFolder()).Status, S::ReadFailed);
}
